// The shimmer: a pitch shifter of two crossfaded read heads in a feedback
// line, shared by the plate and the network.
#include "fx/ReverbEffect.h"

namespace vtl::fx::reverb {

void Reverb::setShimmerSteps(int lines) noexcept
{
    for (int i = 0; i < lines; ++i)
        pitch[i].step = (1.0 - (voice2On && i >= 4 ? ratio2 : ratio1)) / double(pitch[i].window);
}

float Reverb::shimmer(int line, float y) noexcept
{
    PitchLine& p = pitch[line];
    p.ring.write(y);
    const double w = p.window;
    p.phase += p.step;
    p.phase -= std::floor(p.phase);
    const double other = p.phase + 0.5 - std::floor(p.phase + 0.5);
    const float a = linear(p.ring, float(p.phase * w + 2.0));
    const float b = linear(p.ring, float(other * w + 2.0));
    const float t = float(1.0 - std::abs(2.0 * p.phase - 1.0));
    const float s = t * t * (3.0f - 2.0f * t);
    const float sh = s * a + (1.0f - s) * b;
    p.lp = flush(p.lp + shimmerCoef * (sh - p.lp));
    return shimmerDry * y + shimmerAmount * (sh - p.lp);
}

} // namespace vtl::fx::reverb
