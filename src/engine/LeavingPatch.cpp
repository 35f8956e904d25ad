#include "engine/LeavingPatch.h"

#include <algorithm>

namespace vtl {

void LeavingPatch::prepare(size_t count)
{
    module_.assign(count, 0.0f);
    control_.assign(count, 0.0f);
    clear();
}

void LeavingPatch::take(const VoiceContext& ctx, const std::vector<float>& module,
                        const std::vector<float>& control) noexcept
{
    const size_t m = std::min(module.size(), module_.size());
    const size_t c = std::min(control.size(), control_.size());
    std::copy_n(module.begin(), m, module_.begin());
    std::copy_n(control.begin(), c, control_.begin());
    context_ = ctx;
    context_.values = module_.data();
    context_.baseValues = control_.data();
    // The values stay as taken: voices derive their settings from them once.
    // The serial only has to be known (not 0); the values pointer already
    // tells these values from the engine's.
    context_.valuesSerial = ctx.valuesSerial != 0 ? ctx.valuesSerial : 1;
}

void LeavingPatch::follow(const VoiceContext& ctx) noexcept
{
    context_.subBlockOffset = ctx.subBlockOffset;
    context_.sampleCounter = ctx.sampleCounter;
    context_.hostTime = ctx.hostTime;
    context_.quality = ctx.quality;
}

} // namespace vtl
