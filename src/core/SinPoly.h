#pragma once

#include "core/Lanes.h"

// sin(2 pi x) per lane in plain float arithmetic, four at once: no library
// call, no table, the same results on every platform (the build contracts no
// multiply-adds). Within 2.5e-7 of the true value; for sweeps and other slow
// shapes where the double-precision sine costs more than the sweep needs.
// Audio-thread safe.
namespace vtl {

// sin(2 pi x) for |x| below 2^22: r = x less the nearest integer, in
// [-1/2, 1/2], folded into [-1/4, 1/4] by sin(pi - a) = sin(a), then the
// Taylor series of sin(2 pi r) to the 11th power (truncation below 6e-8).
// Larger |x| gives a value in [-1, 1] of no meaning; NaN comes back as it is.
inline Lanes sinCyclesPoly(Lanes x) noexcept
{
    constexpr float kRound = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
    Lanes r = x - ((x + kRound) - kRound);
    const Lanes half = {0.5f, 0.5f, 0.5f, 0.5f};
    r = pick(r > 0.25f, half - r, pick(r < -0.25f, -half - r, r));
    const Lanes z = 6.2831853071795865f * r;
    const Lanes z2 = z * z;
    const Lanes p = -1.6666666666666667e-1f
        + z2
            * (8.3333333333333333e-3f
               + z2 * (-1.9841269841269841e-4f + z2 * (2.7557319223985891e-6f + z2 * -2.5052108385441719e-8f)));
    return z + z * z2 * p;
}

} // namespace vtl
