#pragma once

#include "core/Lanes.h"

// 2^y per lane in plain float arithmetic: no library call, no table, the same
// results on every platform (the build contracts no multiply-adds). Within
// 1.5e-7 of the true value relative to it; for per-sample sweeps in octaves
// where the library call dominates the cost. Audio-thread safe.
namespace vtl {

// 2^y for y in [-125, 127] (clamped there): y = n + f with n the nearest
// integer and |f| <= 1/2, 2^f by the Taylor series of exp(f ln 2) to f^7
// (truncation below 6e-9), 2^n added to the exponent. NaN comes back as it is.
inline Lanes exp2Poly(Lanes y) noexcept
{
    const Lanes c = clampLanes(y, -125.0f, 127.0f);
    constexpr float kRound = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
    const Lanes n = (c + kRound) - kRound;
    const Lanes f = c - n;
    const Lanes p = 1.0f
        + f
            * (0.6931471805599453f
               + f
                   * (0.2402265069591007f
                      + f
                          * (0.05550410866482158f
                             + f
                                 * (0.009618129107628477f
                                    + f
                                        * (0.0013333558146428443f
                                           + f * (1.5403530393381608e-4f + f * 1.525273380405984e-5f))))));
    const LaneBits scaled = reinterpret_cast<LaneBits>(p) + (__builtin_convertvector(n, LaneBits) << 23);
    return pick(y == y, reinterpret_cast<Lanes>(scaled), y);
}

} // namespace vtl
