#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vtl {

// Four floats of one vector register (SSE2 on x86-64, NEON on ARM) that carry
// independent signals through the same arithmetic. The build contracts no
// multiply-adds, so each lane's results are the scalar code's bit for bit.
using Lanes = float __attribute__((vector_size(16)));
using LaneBits = int32_t __attribute__((vector_size(16)));

// Four floats from p, which needs no alignment.
inline Lanes loadLanes(const float* p) noexcept
{
    Lanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Per lane |v| < limit ? 0 : v: such lanes become +0, NaN stays. The
// magnitudes compare as integers, which order as the floats do (a NaN's above
// any limit), with a shorter latency; limit is not NaN.
inline Lanes flushBelow(Lanes v, float limit) noexcept
{
    const LaneBits bits = reinterpret_cast<LaneBits>(v);
    const LaneBits tiny = (bits & 0x7fffffff) < std::bit_cast<int32_t>(limit);
    return reinterpret_cast<Lanes>(bits & ~tiny);
}

// Per lane |v| (the sign bit cleared, as std::abs does).
inline Lanes absLanes(Lanes v) noexcept
{
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & 0x7fffffff);
}

// Lanes 0 and 1 from p[0] and p[1], lanes 2 and 3 zero: one 8-byte load.
inline Lanes loadPair(const float* p) noexcept
{
    using Two = float __attribute__((vector_size(8)));
    Two two;
    __builtin_memcpy(&two, p, sizeof two);
    return __builtin_shufflevector(two, Two{}, 0, 1, 2, 3);
}

// Per lane mask ? a : b, for a mask from a lane comparison (all bits set or clear).
inline Lanes pick(LaneBits mask, Lanes a, Lanes b) noexcept
{
    const LaneBits bits = (reinterpret_cast<LaneBits>(a) & mask) | (reinterpret_cast<LaneBits>(b) & ~mask);
    return reinterpret_cast<Lanes>(bits);
}

// Whether every lane of a lane comparison's mask is set.
inline bool allLanes(LaneBits mask) noexcept
{
    using Halves = uint64_t __attribute__((vector_size(16)));
    const Halves h = reinterpret_cast<Halves>(mask);
    return (h[0] & h[1]) == ~uint64_t(0);
}

// Whether any lane of a lane comparison's mask is set.
inline bool anyLane(LaneBits mask) noexcept
{
    using Halves = uint64_t __attribute__((vector_size(16)));
    const Halves h = reinterpret_cast<Halves>(mask);
    return (h[0] | h[1]) != 0;
}

// Per lane a < b ? a : b, so b where either is NaN: minps on x86 does
// exactly this (the compiler keeps the comparison and the picks).
inline Lanes minLanes(Lanes a, Lanes b) noexcept
{
#if defined(__SSE__)
    return _mm_min_ps(a, b);
#else
    return pick(a < b, a, b);
#endif
}

// Per lane b < a ? a : b, so b where either is NaN: maxps on x86.
inline Lanes maxLanes(Lanes a, Lanes b) noexcept
{
#if defined(__SSE__)
    return _mm_max_ps(a, b);
#else
    return pick(b < a, a, b);
#endif
}

// Per lane std::clamp(v, lo, hi) for lo <= hi: v < lo ? lo : hi < v ? hi : v, NaN stays.
inline Lanes clampLanes(Lanes v, float lo, float hi) noexcept
{
    const Lanes low = {lo, lo, lo, lo};
    const Lanes high = {hi, hi, hi, hi};
    return maxLanes(low, minLanes(high, v));
}

// Rows to columns of four vectors: afterwards v[k] holds lane k of each former row.
inline void transpose(Lanes (&v)[4]) noexcept
{
    const Lanes lo01 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const Lanes hi01 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const Lanes lo23 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const Lanes hi23 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
}

} // namespace vtl
