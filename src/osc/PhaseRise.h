#pragma once

#include <algorithm>

namespace vtl::osc::wt {

// The largest of fm[0 .. length) when none is negative or NaN (1 without
// fm), else -1: then no phase of the chunk can fall.
inline float risingPeak(const float* fm, int length)
{
    if (fm == nullptr)
        return 1.0f;
    float peak = 0.0f;
    bool falls = false;
    for (int i = 0; i < length; ++i) {
        peak = std::max(peak, fm[i]);
        falls = falls | !(fm[i] >= 0.0f);
    }
    return falls ? -1.0f : peak;
}

} // namespace vtl::osc::wt
