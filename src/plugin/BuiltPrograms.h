#pragma once

#include "patch/PatchFile.h"
#include "plugin/PatchModel.h"
#include "plugin/PresetLibrary.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vtl::plugin {

// A library row as a host's choice loads it on top of a patch.
struct BuiltProgram {
    PatchFile file;                         // name, values; its own patch left empty
    std::shared_ptr<const PatchData> patch; // resolved
    std::shared_ptr<const PatchModel::HostValues> hostValues;
    juce::String name, key; // the row's
    bool fits = false;      // a saved state holds it
};

// The factory programs a host chose last, kept for its next choice of the
// same row on the same MIDI links and locked routes: building a program and
// measuring its saved state is most of a host's program call, which the host
// makes while its audio thread waits. Any thread but the audio thread.
class BuiltPrograms {
public:
    using Build = std::function<std::shared_ptr<const BuiltProgram>()>;

    // The program of `row` on `base`, built by `build` unless kept; null
    // when it cannot be built.
    std::shared_ptr<const BuiltProgram> get(const std::shared_ptr<const PresetLibrary::Index>& rows, int row,
                                            bool carriesMidiMap, const PatchData& base, const Build& build);

    static constexpr size_t kKept = 16;

private:
    struct Kept {
        std::shared_ptr<const PresetLibrary::Index> rows;
        int row = -1;
        bool carriesMidiMap = false;
        std::vector<MidiLink> midiMap; // the base's, unless presets carry theirs
        bool locked = false;
        std::vector<ModRoute> routes; // the base's, when its matrix is locked
        std::shared_ptr<const BuiltProgram> program;
    };
    static bool matches(const Kept& k, const PresetLibrary::Index* rows, int row, bool carriesMidiMap,
                        const PatchData& base);

    std::mutex mutex_;
    std::vector<Kept> kept_; // the latest last
};

} // namespace vtl::plugin
