#include "osc/WtSinc.h"
#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using vtl::osc::wt::readSinc;
using vtl::osc::wt::sincKernels;

namespace {

// Kaiser-windowed sinc tap at distance u (samples), half-width 4, beta 7.5,
// with the library's Bessel function as the independent reference.
double kaiserSinc(double u)
{
    const double s = std::abs(u) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
    const double v = u / 4.0;
    if (std::abs(v) >= 1.0)
        return 0.0;
    return s * std::cyl_bessel_i(0.0, 7.5 * std::sqrt(1.0 - v * v)) / std::cyl_bessel_i(0.0, 7.5);
}

// A band-limited cyclic test table: a few low harmonics.
double signal(double cycles)
{
    const double w = 2.0 * std::numbers::pi * cycles;
    return 0.6 * std::sin(3.0 * w + 0.2) + 0.3 * std::cos(7.0 * w) - 0.1 * std::sin(11.0 * w);
}

std::vector<float> testTable()
{
    std::vector<float> t(2048);
    for (int i = 0; i < 2048; ++i)
        t[size_t(i)] = float(signal(i / 2048.0));
    return t;
}

} // namespace

TEST(WtSincTest, KernelsMatchTheKaiserWindowedSinc)
{
    const auto& k = sincKernels();
    for (int p = 0; p <= 512; ++p) {
        double taps[8], sum = 0.0;
        for (int j = 0; j < 8; ++j) {
            taps[j] = kaiserSinc(j - 3 - p / 512.0);
            sum += taps[j];
        }
        float kernelSum = 0.0f;
        for (int j = 0; j < 8; ++j) {
            ASSERT_NEAR(k[size_t(p)][size_t(j)], taps[j] / sum, 1e-6) << p << " " << j;
            kernelSum += k[size_t(p)][size_t(j)];
        }
        EXPECT_NEAR(kernelSum, 1.0f, 1e-6) << p;
    }
    // Kernel 0 is a unit impulse on tap 3, kernel 512 on tap 4.
    for (int j = 0; j < 8; ++j) {
        EXPECT_NEAR(k[0][size_t(j)], j == 3 ? 1.0 : 0.0, 1e-6) << j;
        EXPECT_NEAR(k[512][size_t(j)], j == 4 ? 1.0 : 0.0, 1e-6) << j;
    }
    // Halfway between two samples.
    const double half[8] = {-0.002794, 0.027954, -0.127654, 0.602494, 0.602494, -0.127654, 0.027954, -0.002794};
    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR(k[256][size_t(j)], half[j], 1e-6) << j;
}

TEST(WtSincTest, ReadPositions)
{
    const std::vector<float> t = testTable();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        double expect;
    };
    const Case cases[] = {
        {0.0f, t[0]},
        {1.0f, t[0]},
        {-1.0f, t[0]},
        {3.0f, t[0]},
        {0.5f, t[1024]},
        {0.25f, t[512]},
        {-0.25f, t[1536]},
        {1.0f / 4096.0f, signal(1.0 / 4096.0)}, // halfway between samples 0 and 1
        {0.3337f, signal(0.3337)},              // between two kernels
        {-1.0e-10f, signal(-1.0e-10)},          // just below 0 wraps to the end
        {0.99999994f, signal(0.99999994)},      // last float below 1
        {1.0e30f, t[0]},                        // huge whole number of cycles
        {-7.5f, t[1024]},
        // Non-finite positions read position 0.
        {std::numeric_limits<float>::quiet_NaN(), t[0]},
        {inf, t[0]},
        {-inf, t[0]},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(readSinc(t.data(), c.x), c.expect, 2e-5) << c.x;
}

TEST(WtSincTest, ReadsBandLimitedSignalsAndConstants)
{
    const std::vector<float> t = testTable();
    const std::vector<float> flat(2048, -0.37f);
    sincKernels();
    vtl::test::AllocationScope scope;
    for (int k = 0; k < 5000; ++k) {
        const double x = k * 0.000731 - 1.2;
        ASSERT_NEAR(readSinc(t.data(), float(x)), signal(double(float(x))), 2e-5) << x;
        ASSERT_NEAR(readSinc(flat.data(), float(x)), -0.37f, 1e-6) << x;
    }
    EXPECT_EQ(scope.count(), 0u);
}
