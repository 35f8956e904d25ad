#pragma once

#include "core/Lanes.h"

namespace vtl::fx {

// A rational tanh: exact ±1 beyond ±4.97, otherwise within about 1e-4 of tanh.
inline float tanhP(float x) noexcept
{
    if (x > 4.97f)
        return 1.0f;
    if (x < -4.97f)
        return -1.0f;
    const float x2 = x * x;
    return x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2)))
        / (135135.0f + x2 * (62370.0f + x2 * (3150.0f + x2 * 28.0f)));
}

// tanhP in each lane: every lane the scalar's result bit for bit, NaN included.
inline Lanes tanhP(Lanes x) noexcept
{
    const Lanes x2 = x * x;
    const Lanes y = x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2)))
        / (135135.0f + x2 * (62370.0f + x2 * (3150.0f + x2 * 28.0f)));
    const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
    return pick(x > 4.97f, one, pick(x < -4.97f, -one, y));
}

} // namespace vtl::fx
