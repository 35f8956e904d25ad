/*
 * Restarts and evaluates a pitch glide along a power curve.
 */
#include "engine/Glide.h"

#include <algorithm>
#include <cmath>

namespace vtl {

void Glide::start(float target, float seconds, float shape) noexcept
{
    // Comes first because value() reads all the fields set below; a restart in mid-glide so
    // continues from the pitch reached.
    from = value();
    to = target;
    time = std::max(seconds, 0.0f);
    elapsed = 0.0f;
    curve = shape;
}

float Glide::value() const noexcept
{
    if (!(time > 0.0f) || elapsed >= time)
        return to;
    const float c = std::isnan(curve) ? 0.5f : curve;
    const float p = c < 0.0f ? 4.0f : std::exp2((0.5f - std::min(c, 1.0f)) * 4.0f);
    const float t = std::max(elapsed / time, 0.0f);
    return from + (to - from) * std::pow(t, p);
}

} // namespace vtl
