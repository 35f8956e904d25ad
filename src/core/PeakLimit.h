#pragma once

#include "core/WorkStop.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace vtl {

// The largest magnitude among the values of `lists`. When it passes `limit`,
// every value is scaled by limit / peak, so that the peak lands on the limit
// (each value divided once, in double). Returns the peak before scaling, or
// -1 once `stop` stopped the work (the lists may then be partly scaled).
inline double limitPeak(std::initializer_list<std::vector<float>*> lists, double limit, const WorkStop& stop)
{
    double peak = 0.0;
    for (const std::vector<float>* list : lists)
        if (!stop.inPieces(list->size(), [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i)
                    peak = std::max(peak, double(std::abs((*list)[i])));
            }))
            return -1.0;
    if (peak > limit) {
        const double scale = peak / limit;
        for (std::vector<float>* list : lists)
            if (!stop.inPieces(list->size(), [&](size_t from, size_t to) {
                    for (size_t i = from; i < to; ++i)
                        (*list)[i] = float(double((*list)[i]) / scale);
                }))
                return -1.0;
    }
    return peak;
}

// limitPeak that always runs to the end.
inline double limitPeak(std::initializer_list<std::vector<float>*> lists, double limit)
{
    return limitPeak(lists, limit, WorkStop(WorkStep::Import, nullptr));
}

} // namespace vtl
