#include "engine/SnapshotExchange.h"

#include "engine/PatchSnapshot.h"

#include <algorithm>
#include <cstdint>

namespace vtl {

SnapshotExchange::SnapshotExchange() = default;
SnapshotExchange::~SnapshotExchange() = default;

void SnapshotExchange::publish(std::unique_ptr<PatchSnapshot> snapshot)
{
    if (!snapshot)
        return;
    {
        std::lock_guard lock(mutex_);
        snapshot->sequence = nextSequence_++;
        retained_.push_back(std::move(snapshot));
        current_.store(retained_.back().get(), std::memory_order_release);
    }
    collect();
}

const PatchSnapshot* SnapshotExchange::acquire() noexcept
{
    // Sequentially consistent throughout: raising the flag is ordered before
    // the load of current, and the announcements before lowering it.
    reading_.store(true);
    const PatchSnapshot* s = current_.load();
    if (s)
        readerSequence_.store(s->sequence);
    readerSnapshot_.store(s);
    reading_.store(false);
    return s;
}

template <typename Drop>
int SnapshotExchange::freeLocked(Drop drop)
{
    // Survivors keep their order; the freed ones are destroyed here, on the
    // calling (message) thread.
    auto keep = std::stable_partition(retained_.begin(), retained_.end(),
                                      [&](const std::unique_ptr<PatchSnapshot>& s) { return !drop(s.get()); });
    const int freed = int(retained_.end() - keep);
    retained_.erase(keep, retained_.end());
    return freed;
}

int SnapshotExchange::collect()
{
    std::lock_guard lock(mutex_);
    const PatchSnapshot* current = current_.load();
    // Loaded first: the reader only moves it forward, so an older value
    // keeps more than needed, never less.
    const uint64_t kept = keptFrom_.load();
    const auto keptByReader = [kept](const PatchSnapshot* s) { return kept != 0 && s->sequence >= kept; };
    if (!reading_.load()) {
        const PatchSnapshot* held = readerSnapshot_.load();
        if (!reading_.load()) {
            // What came after the held one and is no longer current was never
            // acquired and never will be, whatever the reader keeps.
            const uint64_t newest = held != nullptr ? held->sequence : UINT64_MAX;
            return freeLocked([&](const PatchSnapshot* s) {
                return s != current && s != held && !(keptByReader(s) && s->sequence <= newest);
            });
        }
    }
    // The reader is inside acquire: it may be taking any snapshot at least as
    // new as the one it last announced.
    const uint64_t oldest = readerSequence_.load();
    return freeLocked([&](const PatchSnapshot* s) { return s != current && s->sequence < oldest && !keptByReader(s); });
}

void SnapshotExchange::collectAll()
{
    std::lock_guard lock(mutex_);
    const PatchSnapshot* current = current_.load(std::memory_order_acquire);
    freeLocked([&](const PatchSnapshot* s) { return s != current; });
    keptFrom_.store(0);
    if (current)
        readerSequence_.store(current->sequence, std::memory_order_release);
    readerSnapshot_.store(current, std::memory_order_release);
}

size_t SnapshotExchange::retainedCount() const
{
    std::lock_guard lock(mutex_);
    return retained_.size();
}

std::vector<uint64_t> SnapshotExchange::retainedSequences() const
{
    std::lock_guard lock(mutex_);
    std::vector<uint64_t> out;
    for (const auto& s : retained_)
        out.push_back(s->sequence);
    return out;
}

} // namespace vtl
