#pragma once

#include "core/Lanes.h"

#include <cstdint>

// log2 and exp2 per lane in plain float arithmetic: no library call, no table,
// the same results on every platform (the build contracts no multiply-adds).
// Within 3e-7 of the true value relative to it; for per-sample level and gain
// conversions where the library calls dominate the cost. Audio-thread safe.
namespace vtl {

// log2(x) for x > 0: x = m 2^e with m in [sqrt(1/2), sqrt(2)), then
// log2(m) = 2 / ln 2 * atanh(t), t = (m - 1) / (m + 1), |t| < 0.1716, by its
// series to t^9 (truncation below 2e-9). Infinity and NaN come back as
// they are; zero, negative and subnormal input is the caller's to keep out.
inline Lanes log2Lanes(Lanes x) noexcept
{
    const LaneBits bits = reinterpret_cast<LaneBits>(x);
    const LaneBits e = (bits - 0x3f3504f3) >> 23; // 0x3f3504f3: sqrt(1/2)
    const Lanes m = reinterpret_cast<Lanes>(bits - (e << 23));
    const Lanes t = (m - 1.0f) / (m + 1.0f);
    const Lanes t2 = t * t;
    const Lanes series = t
        * (2.8853900817779268f
           + t2
               * (0.9617966939259756f
                  + t2 * (0.5770780163555854f + t2 * (0.4121985831111324f + t2 * 0.3205988979753252f))));
    const Lanes y = __builtin_convertvector(e, Lanes) + series;
    return pick(x <= 3.40282347e38f, y, x);
}

// 2^y for y in [-125, 127] (clamped there): y = n + f with n the nearest
// integer and |f| <= 1/2, 2^f by the Taylor series of exp(f ln 2) to f^8
// (truncation below 6e-9), 2^n added to the exponent. NaN comes back as it is.
inline Lanes exp2Lanes(Lanes y) noexcept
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
                                           + f
                                               * (1.5403530393381608e-4f
                                                  + f * (1.525273380405984e-5f + f * 1.3215486790144307e-6f)))))));
    const LaneBits scaled = reinterpret_cast<LaneBits>(p) + (__builtin_convertvector(n, LaneBits) << 23);
    return pick(y == y, reinterpret_cast<Lanes>(scaled), y);
}

// The scalar forms, through lane 0.
inline float log2Fast(float x) noexcept
{
    return log2Lanes(Lanes{x, x, x, x})[0];
}

inline float exp2Fast(float y) noexcept
{
    return exp2Lanes(Lanes{y, y, y, y})[0];
}

} // namespace vtl
