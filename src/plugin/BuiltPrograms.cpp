/*
 * Finds a built program by library row, MIDI links and locked routes, or builds and keeps it. The
 * list runs from the longest unused to the latest used, so a hit moves to the back and eviction
 * takes the front. The mutex guards only the list; the build itself runs unlocked.
 */
#include "plugin/BuiltPrograms.h"

#include <algorithm>

namespace vtl::plugin {

bool BuiltPrograms::matches(const Kept& k, const PresetLibrary::Index* rows, int row, bool carriesMidiMap,
                            const PatchData& base)
{
    return k.rows.get() == rows && k.row == row && k.carriesMidiMap == carriesMidiMap
        && (carriesMidiMap || k.midiMap == base.midiMap) && k.locked == base.lockMatrix
        && (!base.lockMatrix || k.routes == base.routes);
}

std::shared_ptr<const BuiltProgram> BuiltPrograms::get(const std::shared_ptr<const PresetLibrary::Index>& rows, int row,
                                                       bool carriesMidiMap, const PatchData& base, const Build& build)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find_if(kept_.begin(), kept_.end(),
                                     [&](const Kept& k) { return matches(k, rows.get(), row, carriesMidiMap, base); });
        if (it != kept_.end()) {
            // Hitting B in A B C leaves A C B, so B is evicted last.
            std::rotate(it, it + 1, kept_.end());
            return kept_.back().program;
        }
    }
    std::shared_ptr<const BuiltProgram> program = build();
    if (program == nullptr)
        return nullptr;
    Kept k;
    // Holding the index keeps its address from being reused, which the pointer comparison in
    // matches() relies on.
    k.rows = rows;
    k.row = row;
    k.carriesMidiMap = carriesMidiMap;
    if (!carriesMidiMap)
        k.midiMap = base.midiMap;
    k.locked = base.lockMatrix;
    if (base.lockMatrix)
        k.routes = base.routes;
    k.program = program;
    // Declared outside the lock so that the evicted entry is destroyed after the mutex is
    // released.
    Kept dropped;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.size() >= kKept) {
            dropped = std::move(kept_.front());
            kept_.erase(kept_.begin());
        }
        kept_.push_back(std::move(k));
    }
    return program;
}

} // namespace vtl::plugin
