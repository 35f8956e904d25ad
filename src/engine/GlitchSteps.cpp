/*
 * Runs a glitch module in place on a stereo pair for the graph's steps, and copies what each
 * module is playing into the LiveState.
 */
#include "core/HostTime.h"
#include "engine/EngineIds.h"
#include "engine/GraphRunner.h"
#include "engine/LiveState.h"
#include "engine/PatchSnapshot.h"
#include "flow/FlowParams.h"
#include "patch/PatchData.h"

namespace vtl {

void GraphRunner::runGlitch(int inst, float* left, float* right, int n) noexcept
{
    const PatchSnapshot* snapshot = graph_;
    if (inst < 0 || inst >= kNumGlitches || snapshot == nullptr || !snapshot->patch)
        return;
    const int32_t base = in_.ids.flowBase[size_t(flow::Card::Glitch)][size_t(inst)];
    // The module reads kParams values in a row from `base`, so the whole run must lie inside the
    // list; if not, the audio passes unchanged.
    if (base < 0 || size_t(base) + flow::Glitch::kParams > values().size())
        return;
    glitches_[size_t(inst)].process(values().data() + base, snapshot->patch->glitch[size_t(inst)], left, right, n,
                                    in_.time);
}

void GraphRunner::publishGlitches(LiveState& live) const noexcept
{
    for (int k = 0; k < kNumGlitches; ++k) {
        const flow::Glitch& g = glitches_[size_t(k)];
        // The order here is the first index of live.glitchState, so readers depend on it.
        const float shown[LiveState::kGlitchValues] = {float(g.playingEffect), float(g.loopStep), float(g.loopLength),
                                                       float(g.playingSlot), float(g.fireCount)};
        for (int v = 0; v < LiveState::kGlitchValues; ++v)
            put(live.glitchState[size_t(v)][size_t(k)], shown[v]);
    }
}

} // namespace vtl
