#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

// Clamping, rounding to whole numbers, step snapping and the skew maths of
// parameter ranges. Every function is safe on the audio thread.
namespace vtl {

// pi and 2 pi in both precisions.
inline constexpr float kPiF = std::numbers::pi_v<float>;
inline constexpr float kTwoPiF = 2.0f * std::numbers::pi_v<float>;
inline constexpr double kPiD = std::numbers::pi;
inline constexpr double kTwoPiD = 2.0 * std::numbers::pi;

// Clamp that also maps NaN to `lo`, so bad parameter values stay in range.
// Other values come back as std::clamp gives them (a -0 against lo = 0 stays -0).
template <typename T>
inline T clampSafe(T v, T lo, T hi) noexcept
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Clamp that maps NaN to `fallback`.
template <typename T>
inline T clampOr(T v, T lo, T hi, T fallback) noexcept
{
    return std::isnan(v) ? fallback : clampSafe(v, lo, hi);
}

// v limited to 0..hi; anything not above zero (NaN and -0 included) gives +0.
template <typename T>
inline T clampPositive(T v, T hi) noexcept
{
    return v > T(0) ? (v < hi ? v : hi) : T(0);
}

// Clamp into the range between a and b, given in either order. NaN passes
// through unchanged, as with std::clamp.
template <typename T>
inline T clampUnordered(T v, T a, T b) noexcept
{
    return std::clamp(v, std::min(a, b), std::max(a, b));
}

// A value that is not finite becomes `fallback`.
template <typename T>
inline T finiteOr(T v, T fallback) noexcept
{
    return std::isfinite(v) ? v : fallback;
}

// v limited to -limit..limit; NaN and infinities give 0.
inline float finiteClamp(float v, float limit) noexcept
{
    return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0f;
}

// v, or 0 when |v| < 1e-20: keeps denormals out of recursive filters.
inline float flushTiny(float v) noexcept
{
    return std::abs(v) < 1e-20f ? 0.0f : v;
}

// x - floor(x): in [0, 1) for finite x.
template <typename T>
inline T fracPart(T x) noexcept
{
    return x - std::floor(x);
}

// Nearest integer, halves away from zero, saturated to lo..hi in double
// before the conversion (NaN gives lo).
inline int roundClamp(double v, int lo, int hi) noexcept
{
    return int(clampSafe(std::round(v), double(lo), double(hi)));
}

// Nearest integer, halves away from zero, saturated to -1000000..1000000;
// NaN gives 0. For counts and choices read from parameter values.
inline int whole(float v) noexcept
{
    // roundClamp's result without a library call (control steps read dozens
    // per voice): clamping first rounds the same, the fraction is exact.
    if (std::isnan(v))
        return 0;
    const double x = clampSafe(double(v), -1000000.0, 1000000.0);
    const int t = int(x);
    const double f = x - double(t);
    return f >= 0.5 ? t + 1 : f <= -0.5 ? t - 1 : t;
}

// Integer part (toward zero), saturated to lo..hi in double before the
// conversion (NaN gives lo).
inline int truncClamp(double v, int lo, int hi) noexcept
{
    return int(clampSafe(std::trunc(v), double(lo), double(hi)));
}

// A double from a file truncated toward zero to u32, saturating: NaN and
// negative values give 0, values of 2^32 and above give 4294967295.
inline uint32_t saturateU32(double v) noexcept
{
    return uint32_t(clampSafe(std::trunc(v), 0.0, 4294967295.0));
}

// The nearest of origin + k * step (halves away from zero); v itself when
// step is not positive.
inline float snapToStep(float v, float origin, float step) noexcept
{
    return step > 0.0f ? origin + step * std::round((v - origin) / step) : v;
}

// sin(2 pi r) for r in [-0.25, 0.25], per lane for a vector of doubles: the
// Taylor series to z^17 on [-pi/2, pi/2], truncation below 5e-14.
template <typename T>
inline T sinTurnTaylor(T r) noexcept
{
    const T z = 6.283185307179586 * r;
    const T z2 = z * z;
    T p = 2.8114572543455206e-15 * z2 - 7.647163731819816e-13;
    p = p * z2 + 1.6059043836821613e-10;
    p = p * z2 - 2.505210838544172e-8;
    p = p * z2 + 2.755731922398589e-6;
    p = p * z2 - 1.984126984126984e-4;
    p = p * z2 + 8.333333333333333e-3;
    p = p * z2 - 0.16666666666666666;
    return z + z * z2 * p;
}

// sin(2 pi x) in double precision, within 1e-13 of the library's sine, for
// oscillators that need many sines per sample. |x| of 2^31 and above, and
// non-finite x, go to the library.
inline double sinCycles(double x) noexcept
{
    if (!(std::abs(x) < 2147483648.0))
        return std::sin(6.283185307179586 * x);
    // r = x less the nearest integer, in [-0.5, 0.5], then folded into
    // [-0.25, 0.25] by sin(pi - a) = sin(a).
    double r = x - double(int64_t(x + (x >= 0.0 ? 0.5 : -0.5)));
    if (r > 0.25)
        r = 0.5 - r;
    else if (r < -0.25)
        r = -0.5 - r;
    return sinTurnTaylor(r);
}

using DoublePair = double __attribute__((vector_size(16)));

// sinCycles in each of two lanes, every lane the scalar's result bit for bit.
inline DoublePair sinCycles(DoublePair x) noexcept
{
    using Bits = int64_t __attribute__((vector_size(16)));
    using Whole = int32_t __attribute__((vector_size(8)));
    const Bits magnitude = reinterpret_cast<Bits>(x) & 0x7fffffffffffffff;
    const DoublePair size = reinterpret_cast<DoublePair>(magnitude);
    // Below 2^30 the rounded value fits 32 bits; the scalar takes the rest.
    if (!(size[0] < 1073741824.0 && size[1] < 1073741824.0))
        return DoublePair{sinCycles(x[0]), sinCycles(x[1])};
    const DoublePair nearest = x + (x >= 0.0 ? DoublePair{0.5, 0.5} : DoublePair{-0.5, -0.5});
    DoublePair r = x - __builtin_convertvector(__builtin_convertvector(nearest, Whole), DoublePair);
    r = r > 0.25 ? 0.5 - r : (r < -0.25 ? -0.5 - r : r);
    return sinTurnTaylor(r);
}

// Skew maths of a range lo..hi: a plain value v sits at the normalised
// position p = t^skew, with t = (v - lo) / (hi - lo) the unskewed fraction.

// Fraction t to position: t^skew; t itself for skew 1 and for t not above 0.
inline float skewPosition(float t, float skew) noexcept
{
    return skew != 1.0f && t > 0.0f ? std::pow(t, skew) : t;
}

// Position p to fraction: p^(1 / skew); p itself for skew 1 and for p not above 0.
inline float unskewPosition(float p, float skew) noexcept
{
    return skew != 1.0f && p > 0.0f ? std::pow(p, 1.0f / skew) : p;
}

// The inverse of skewPosition computed as exp(log p / skew): the same value
// as unskewPosition up to rounding in the last bits. Modulated parameter
// values are computed with it.
inline float unskewPositionExpLog(float p, float skew) noexcept
{
    return skew != 1.0f && p > 0.0f ? std::exp(std::log(p) / skew) : p;
}

// Plain value to normalised position 0..1: the fraction is clamped to 0..1
// before the skew. 0 when !(lo < hi); NaN stays NaN.
inline float skewToNorm(float v, float lo, float hi, float skew) noexcept
{
    if (!(lo < hi))
        return 0.0f;
    return skewPosition(std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f), skew);
}

// Normalised position (clamped to 0..1) to plain value; NaN stays NaN.
inline float skewFromNorm(float p, float lo, float hi, float skew) noexcept
{
    return lo + (hi - lo) * unskewPosition(std::clamp(p, 0.0f, 1.0f), skew);
}

} // namespace vtl
