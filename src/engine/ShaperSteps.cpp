/*
 * Runs a graph's Shapers and reports their state. Each run combines the live parameter values with
 * the patch's own shaper data from the current snapshot. Note-ons go to the Shapers picked by a
 * bit mask, and publishing copies playing slots and lane positions into LiveState before the
 * glitches follow.
 */
#include "core/HostTime.h"
#include "engine/EngineIds.h"
#include "engine/GraphRunner.h"
#include "engine/LiveState.h"
#include "engine/PatchSnapshot.h"
#include "flow/FlowParams.h"
#include "patch/PatchData.h"

namespace vtl {

void GraphRunner::runShaper(int inst, float* left, float* right, int n) noexcept
{
    const PatchSnapshot* snapshot = graph_;
    if (inst < 0 || inst >= kNumShapers || snapshot == nullptr || snapshot->patch == nullptr)
        return;
    const int32_t base = in_.ids.flowBase[size_t(flow::Card::Shaper)][size_t(inst)];
    // The Shaper gets a bare pointer to kParams consecutive values, so the whole run must fit;
    // otherwise the buffers stay as they are.
    if (base < 0 || size_t(base) + flow::Shaper::kParams > values().size())
        return;
    shapers_[size_t(inst)].process(values().data() + base, snapshot->patch->shaper[size_t(inst)], left, right, n,
                                   in_.time, snapshot->sequence);
}

void GraphRunner::shaperNoteOn(int at) noexcept
{
    for (int k = 0; k < kNumShapers; ++k)
        if (shaperNoteMask_ & (1u << k))
            shapers_[size_t(k)].noteOn(at);
}

void GraphRunner::publish(LiveState& live) const noexcept
{
    for (int k = 0; k < kNumShapers; ++k) {
        const flow::Shaper& s = shapers_[size_t(k)];
        put(live.shaperState[size_t(k)], float(s.playingSlot));
        for (int lane = 0; lane < flow::Shaper::kLanes; ++lane) {
            put(live.shaperLaneHead[size_t(k)][size_t(lane)], s.laneHead(lane));
            put(live.shaperLaneValue[size_t(k)][size_t(lane)], s.laneValue(lane));
        }
    }
    publishGlitches(live);
}

} // namespace vtl
