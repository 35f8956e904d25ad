#include "osc/ShaperPill.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc {

const char* shaperPillModeName(int m)
{
    static const char* const names[kNumShaperPillModes] = {"Off", "Sine Shaper", "Rectify", "Fold", "Drive", "Crush"};
    return names[std::clamp(m, 0, kNumShaperPillModes - 1)];
}

float shaperPill(int mode, float x, float amount)
{
    if (!(amount > 0.0f) || mode < 1 || mode > 5)
        return x;
    const float a = std::min(amount, 1.0f);
    const float m = std::min(4.0f * a, 1.0f);
    switch (mode) {
    case 1:
        return x + (std::sin(std::numbers::pi_v<float> * x * (0.5f + 1.5f * a)) - x) * m;
    case 2:
        return (1.0f - a) * x + a * (2.0f * std::abs(x) - 1.0f);
    case 3: {
        // Triangle fold: reduce modulo 4, then map 0..4 onto -1..1..-1.
        float f = x * (1.0f + 7.0f * a) + 1.0f;
        f -= 4.0f * std::floor(f * 0.25f);
        return f < 2.0f ? f - 1.0f : 3.0f - f;
    }
    case 4: {
        const float g = 1.0f + 14.0f * a;
        return x + (std::tanh(x * g) / std::tanh(g) - x) * m;
    }
    default: {
        const float q = std::exp2(15.0f * (1.0f - a));
        return std::round(x * q) / q;
    }
    }
}

} // namespace vtl::osc
