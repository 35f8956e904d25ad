#pragma once

#include <cmath>

// The bend of drawn curve segments and curve knobs: a fraction t in 0..1
// becomes t^(2^(-3 bend)), so bend 1 lifts the segment (t^(1/8)), -1 sags it
// (t^8) and 0 leaves the line. The exponent is rounded in two ways, kept
// apart by name: stored tables and renders depend on the one each caller has
// always used. Safe on the audio thread.
namespace vtl {

// 2^(-3 bend).
template <typename T>
inline T bendExponent(T bend) noexcept
{
    return std::exp2(T(-3) * bend);
}

// 1 / 2^(3 bend): the same exponent with one more rounding.
template <typename T>
inline T bendExponentRecip(T bend) noexcept
{
    return T(1) / std::exp2(T(3) * bend);
}

} // namespace vtl
