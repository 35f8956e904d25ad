#include "osc/ShaperPill.h"

#include "osc/WarpModes.h"

#include <algorithm>

namespace vtl::osc {

const char* shaperPillModeName(int m)
{
    static const char* const names[kNumShaperPillModes] = {"Off", "Sine Shaper", "Rectify", "Fold", "Drive", "Crush"};
    return names[std::clamp(m, 0, kNumShaperPillModes - 1)];
}

float shaperPill(int mode, float x, float amount)
{
    // Each pill is one of the warp shapers: Sine Shaper, Rectify, Linear
    // Fold, Overdrive and Bitcrush.
    static constexpr int kWarpOf[kNumShaperPillModes] = {0, 21, 39, 34, 24, 42};
    if (mode < 1 || mode >= kNumShaperPillModes)
        return x;
    return warpSample(kWarpOf[mode], x, amount, nullptr, 0.0f);
}

} // namespace vtl::osc
