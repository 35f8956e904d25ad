#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace vtl {

// The largest magnitude among the values of `lists`. When it passes `limit`,
// every value is scaled by limit / peak, so that the peak lands on the limit
// (each value divided once, in double). Returns the peak before scaling.
inline double limitPeak(std::initializer_list<std::vector<float>*> lists, double limit)
{
    double peak = 0.0;
    for (const std::vector<float>* list : lists)
        for (float v : *list)
            peak = std::max(peak, double(std::abs(v)));
    if (peak > limit) {
        const double scale = peak / limit;
        for (std::vector<float>* list : lists)
            for (float& v : *list)
                v = float(double(v) / scale);
    }
    return peak;
}

} // namespace vtl
