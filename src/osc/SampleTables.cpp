#include "osc/SampleTables.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::osc {

namespace smp {

namespace {

std::vector<float> buildSinc()
{
    constexpr double pi = std::numbers::pi;
    std::vector<float> table(size_t(kSincRows * kSincTaps));
    for (int r = 0; r < kSincRows; ++r) {
        const double t = double(r) / double(kSincRows - 1);
        double raw[kSincTaps];
        double sum = 0.0;
        for (int j = 0; j < kSincTaps; ++j) {
            const double d = double(j - 7) - t;
            const double s = std::abs(d) < 1e-9 ? 0.92 : std::sin(0.92 * pi * d) / (pi * d);
            const double u = (d + 8.0) / 16.0;
            const double w = u > 0.0 && u < 1.0 ? 0.35875 - 0.48829 * std::cos(2.0 * pi * u)
                    + 0.14128 * std::cos(4.0 * pi * u) - 0.01168 * std::cos(6.0 * pi * u)
                                                : 0.0;
            raw[j] = s * w;
            sum += raw[j];
        }
        for (int j = 0; j < kSincTaps; ++j)
            table[size_t(r * kSincTaps + j)] = float(raw[j]) / float(sum);
    }
    return table;
}

} // namespace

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

const float* sampleSincTable()
{
    static const std::vector<float> table = buildSinc();
    return table.data();
}

void warmTables()
{
    (void)sampleSineTable();
    (void)sampleSincTable();
}

} // namespace smp

const float* sineTable()
{
    return smp::sampleSineTable();
}

} // namespace vtl::osc
