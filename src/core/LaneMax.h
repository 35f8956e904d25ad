#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtl {

// std::max(start, f(0), ..., f(n - 1)) folded left to right, for f giving
// values at or above zero, or NaN (which std::max with the running value
// first passes over). Such a fold does not depend on the order, so it runs in
// eight lanes that do not wait on one another and that the compiler turns
// into vector maxima; the result is the same float. `start` must not be NaN.
template <class F>
inline float laneMax(int n, float start, F&& f) noexcept
{
    constexpr int kLanes = 8;
    std::array<float, kLanes> lane;
    lane.fill(start);
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (int k = 0; k < kLanes; ++k)
            lane[size_t(k)] = std::max(lane[size_t(k)], f(i + k));
    for (; i < n; ++i)
        lane[0] = std::max(lane[0], f(i));
    float m = start;
    for (const float v : lane)
        m = std::max(m, v);
    return m;
}

// laneMax(n, start, |x[i]|) and laneMax(n, start, std::max(|a[i]|, |b[i]|)):
// the same lanes, kept in vector registers where the target has them (the
// compiler leaves laneMax's lanes scalar). _mm_max_ps(v, lane) is
// v > lane ? v : lane, which is std::max(lane, v) for NaN as well.
inline float absLaneMax(int n, float start, const float* x) noexcept
{
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 low = _mm_set1_ps(start);
    __m128 high = low;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        low = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), low);
        high = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i + 4), magnitude), high);
    }
    std::array<float, 8> lane;
    _mm_storeu_ps(lane.data(), low);
    _mm_storeu_ps(lane.data() + 4, high);
    for (; i < n; ++i)
        lane[0] = std::max(lane[0], std::abs(x[i]));
    float m = start;
    for (const float v : lane)
        m = std::max(m, v);
    return m;
#else
    return laneMax(n, start, [x](int i) { return std::abs(x[i]); });
#endif
}

inline float absLaneMax(int n, float start, const float* a, const float* b) noexcept
{
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // std::max(|a|, |b|) is |b| > |a| ? |b| : |a|.
    auto pair = [&](int k) {
        return _mm_max_ps(_mm_and_ps(_mm_loadu_ps(b + k), magnitude), _mm_and_ps(_mm_loadu_ps(a + k), magnitude));
    };
    __m128 low = _mm_set1_ps(start);
    __m128 high = low;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        low = _mm_max_ps(pair(i), low);
        high = _mm_max_ps(pair(i + 4), high);
    }
    std::array<float, 8> lane;
    _mm_storeu_ps(lane.data(), low);
    _mm_storeu_ps(lane.data() + 4, high);
    for (; i < n; ++i)
        lane[0] = std::max(lane[0], std::max(std::abs(a[i]), std::abs(b[i])));
    float m = start;
    for (const float v : lane)
        m = std::max(m, v);
    return m;
#else
    return laneMax(n, start, [a, b](int i) { return std::max(std::abs(a[i]), std::abs(b[i])); });
#endif
}

} // namespace vtl
