/*
 * Fills a shared sine table inside a function-local static, so the first caller pays for the build
 * and both accessors return the same pointer afterwards.
 */
#include "osc/SampleTables.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::osc {

namespace smp {

const float* sampleSineTable()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(4097);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = float(std::sin(2.0 * std::numbers::pi * double(i) / 4096.0));
        return t;
    }();
    return table.data();
}

} // namespace smp

const float* sineTable()
{
    return smp::sampleSineTable();
}

} // namespace vtl::osc
