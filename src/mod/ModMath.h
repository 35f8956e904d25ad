#pragma once

#include <cmath>

namespace vtl::mod {

// Clamp that also maps NaN to `lo`, so bad parameter values stay in range.
template <typename T>
inline T clampSafe(T v, T lo, T hi) noexcept
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// A value that is not finite becomes `fallback`.
template <typename T>
inline T finiteOr(T v, T fallback) noexcept
{
    return std::isfinite(v) ? v : fallback;
}

// Nearest integer, halves away from zero, saturated to lo..hi in double
// before the conversion (NaN gives lo).
inline int roundClamp(double v, int lo, int hi) noexcept
{
    return int(clampSafe(std::round(v), double(lo), double(hi)));
}

} // namespace vtl::mod
