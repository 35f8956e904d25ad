#pragma once

#include <algorithm>
#include <array>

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

} // namespace vtl
