#include "engine/PatchSnapshot.h"
#include "engine/SynthEngine.h"
#include "flow/FlowParams.h"
#include "patch/PatchData.h"

namespace vtl {

void SynthEngine::prepareGlitches()
{
    for (flow::Glitch& g : glitches_)
        g.prepare(sampleRate_, 4096, false);
}

void SynthEngine::resetGlitches() noexcept
{
    for (flow::Glitch& g : glitches_)
        g.reset();
}

void SynthEngine::runGlitch(int inst, float* left, float* right, int n) noexcept
{
    if (inst < 0 || inst >= kNumGlitches || snapshot_ == nullptr || !snapshot_->patch)
        return;
    const int32_t base = ids_.flowBase[size_t(flow::Card::Glitch)][size_t(inst)];
    if (base < 0 || size_t(base) + flow::Glitch::kParams > module_.size())
        return;
    glitches_[size_t(inst)].process(module_.data() + base, snapshot_->patch->glitch[size_t(inst)], left, right, n,
                                    subTime_);
}

void SynthEngine::publishGlitches() noexcept
{
    LiveState& L = *live_;
    for (int k = 0; k < kNumGlitches; ++k) {
        const flow::Glitch& g = glitches_[size_t(k)];
        const float shown[LiveState::kGlitchValues] = {float(g.playingEffect), float(g.loopStep), float(g.loopLength),
                                                       float(g.playingSlot), float(g.fireCount)};
        for (int v = 0; v < LiveState::kGlitchValues; ++v)
            put(L.glitchState[size_t(v)][size_t(k)], shown[v]);
    }
}

} // namespace vtl
