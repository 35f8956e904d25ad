/*
 * Hands out zeroed stretches of a slot's per-channel delay pools, front to back, and records in
 * the slot how much is used.
 */
#include "mod/FilterDelay.h"

#include "mod/FilterSlot.h"

#include <algorithm>

namespace vtl::filter {

Delay carveLine(Slot& slot, int c, int wanted)
{
    const std::span<float> pool = slot.delay[c];
    const int total = int(pool.size());
    int& used = slot.st.poolUsed[c];
    const int remaining = total - used;
    wanted = std::max(wanted, 4);
    if (remaining < wanted)
        noteDelayOverrun();
    int start = used;
    int size = std::min(wanted, remaining);
    // With 100 samples in the pool and 98 used, the line becomes samples 96 to 99.
    if (size < 4) {
        size = std::min(4, total);
        start = total - size;
    }
    std::fill(pool.begin() + start, pool.begin() + start + size, 0.0f);
    used = std::max(used, start + size);
    return Delay{pool.data() + start, size, 0};
}

} // namespace vtl::filter
