#include "engine/PatchSnapshot.h"
#include "engine/SynthEngine.h"
#include "flow/FlowParams.h"
#include "patch/PatchData.h"

namespace vtl {

void SynthEngine::runShaper(int inst, float* left, float* right, int n) noexcept
{
    if (inst < 0 || inst >= kNumShapers || snapshot_ == nullptr || snapshot_->patch == nullptr)
        return;
    const int32_t base = ids_.flowBase[size_t(flow::Card::Shaper)][size_t(inst)];
    if (base < 0 || size_t(base) + flow::Shaper::kParams > module_.size())
        return;
    shapers_[size_t(inst)].process(module_.data() + base, snapshot_->patch->shaper[size_t(inst)], left, right, n,
                                   subTime_, snapshot_->sequence);
}

void SynthEngine::shaperNoteStarts(int w, int end) noexcept
{
    if (shaperNoteMask_ == 0)
        return;
    for (int q = 0; q < queueCount_; ++q) {
        const Tagged& t = queue_[size_t(q)];
        const NoteEvent& e = t.event;
        if (t.lane == kHostLane || e.kind != NoteEvent::NoteOn || !(e.value > 0.0f) || e.sampleOffset < w
            || e.sampleOffset >= end)
            continue;
        for (int k = 0; k < kNumShapers; ++k)
            if (shaperNoteMask_ & (1u << k))
                shapers_[size_t(k)].noteOn(e.sampleOffset - w);
    }
}

} // namespace vtl
