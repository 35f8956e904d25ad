#include "osc/SampleTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

using vtl::osc::sineTable;
using vtl::osc::smp::sampleSineTable;

TEST(SampleTables, SineTableMatchesDoubleSineWithItsGuard)
{
    const float* t = sampleSineTable();
    for (int i = 0; i <= 4096; ++i)
        ASSERT_EQ(t[i], float(std::sin(2.0 * std::numbers::pi * i / 4096.0))) << i;
    EXPECT_EQ(t[1024], 1.0f);
    EXPECT_NEAR(t[4096], -2.449e-16, 1e-19);
    EXPECT_EQ(sineTable(), t); // one table, two names
}

TEST(SampleTables, FirstUseFromTwoThreadsGivesOneTable)
{
    const float* a = nullptr;
    const float* b = nullptr;
    std::thread ta([&] { a = sampleSineTable(); });
    std::thread tb([&] { b = sineTable(); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, b);
}

namespace {

// The windowed sinc evaluated on its own in double: the kernel at distance d
// from the read position.
double windowedSinc(double d)
{
    constexpr double pi = std::numbers::pi;
    const double sinc = std::abs(d) < 1e-9 ? 0.92 : std::sin(0.92 * pi * d) / (pi * d);
    const double u = (d + 8.0) / 16.0;
    if (u <= 0.0 || u >= 1.0)
        return 0.0;
    const double a[4] = {0.35875, -0.48829, 0.14128, -0.01168};
    double w = 0.0;
    for (int k = 0; k < 4; ++k)
        w += a[k] * std::cos(2.0 * pi * k * u);
    return sinc * w;
}

} // namespace

TEST(SampleTables, SincRowsAreTheNormalisedWindowedSinc)
{
    using vtl::osc::smp::kSincRows;
    using vtl::osc::smp::kSincTaps;
    const float* k = vtl::osc::smp::sampleSincTable();
    for (int r = 0; r < kSincRows; ++r) {
        const double t = r / 511.0;
        double raw[kSincTaps], sum = 0.0, rowSum = 0.0;
        for (int j = 0; j < kSincTaps; ++j) {
            raw[j] = windowedSinc(double(j - 7) - t);
            sum += raw[j];
        }
        for (int j = 0; j < kSincTaps; ++j) {
            ASSERT_NEAR(k[r * kSincTaps + j], raw[j] / sum, 2e-7) << r << " " << j;
            rowSum += k[r * kSincTaps + j];
        }
        ASSERT_NEAR(rowSum, 1.0, 1e-6) << r;
    }
    // Row 0 has its centre tap at the read position: the largest weight.
    EXPECT_EQ(std::max_element(k, k + kSincTaps) - k, 7);
    // Row 511 reads one frame further: row 0 moved by one tap.
    const float* last = k + 511 * kSincTaps;
    EXPECT_EQ(last[0], 0.0f);
    EXPECT_EQ(k[kSincTaps - 1], 0.0f);
    for (int j = 0; j + 1 < kSincTaps; ++j)
        EXPECT_EQ(last[j + 1], k[j]) << j;
}
