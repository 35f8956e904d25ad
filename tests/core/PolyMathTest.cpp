#include "core/FastExpLog.h"
#include "core/SinPoly.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace vtl {
namespace {

// The worst error of `fast` against the double `reference` over the floats
// from lo up to hi (lo < hi, one sign), every step-th bit pattern, four at a
// time through the lanes; relative to the reference or absolute.
template <class Fast, class Reference>
double worstError(float lo, float hi, uint32_t step, bool relative, Fast fast, Reference reference, float& worstAt)
{
    const bool negative = hi <= 0.0f; // negative floats order backwards as bit patterns
    const uint32_t first = std::bit_cast<uint32_t>(negative ? hi : lo);
    const uint32_t last = std::bit_cast<uint32_t>(negative ? lo : hi);
    double worst = 0.0;
    for (uint64_t b = first; b <= last; b += 4ull * step) {
        Lanes x;
        for (int k = 0; k < 4; ++k)
            x[k] = std::bit_cast<float>(uint32_t(std::min<uint64_t>(b + uint64_t(k) * step, last)));
        const Lanes y = fast(x);
        for (int k = 0; k < 4; ++k) {
            const double want = reference(double(x[k]));
            const double err = std::abs(double(y[k]) - want) / (relative ? std::abs(want) : 1.0);
            if (err > worst) {
                worst = err;
                worstAt = x[k];
            }
        }
    }
    return worst;
}

// The sweeps' octaves (every float where the polynomial's argument runs,
// sampled a few octaves either way) and the clamps and NaN at the ends.
TEST(PolyMathTest, Exp2AgainstTheLibrary)
{
    struct Case {
        const char* name;
        float lo, hi;
        uint32_t step;
    };
    for (const Case& c :
         {Case{"every float in [1/4, 1/2]", 0.25f, 0.5f, 1}, Case{"every float in [-1/2, -1/4]", -0.5f, -0.25f, 1},
          Case{"[0, 1/4]", 0.0f, 0.25f, 97}, Case{"[-1/4, 0]", -0.25f, -0.0f, 97}, Case{"[1/2, 24]", 0.5f, 24.0f, 61},
          Case{"[-24, -1]", -24.0f, -1.0f, 61}, Case{"[24, 126]", 24.0f, 126.0f, 997}}) {
        float at = 0.0f;
        const double worst = worstError(
            c.lo, c.hi, c.step, true, [](Lanes x) { return exp2Lanes(x); }, [](double x) { return std::exp2(x); }, at);
        EXPECT_LT(worst, 1.5e-7) << c.name << ", worst at " << at;
    }
    const Lanes ends = exp2Lanes(Lanes{1000.0f, -1000.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f});
    EXPECT_EQ(ends[0], std::exp2(127.0f));
    EXPECT_EQ(ends[1], std::exp2(-125.0f));
    EXPECT_TRUE(std::isnan(ends[2]));
    EXPECT_EQ(ends[3], 1.0f);
}

// Sweep phases of a few cycles either way, every float of the folds' edges.
TEST(PolyMathTest, SineOfCyclesAgainstTheLibrary)
{
    struct Case {
        const char* name;
        float lo, hi;
        uint32_t step;
    };
    for (const Case& c :
         {Case{"every float in [1/8, 1/4]", 0.125f, 0.25f, 1}, Case{"every float in [1/2, 1)", 0.5f, 0.99999994f, 1},
          Case{"[0, 1/8]", 0.0f, 0.125f, 97}, Case{"[1/4, 1/2]", 0.25f, 0.5f, 3}, Case{"[-4, 0]", -4.0f, -0.0f, 13},
          Case{"[1, 64]", 1.0f, 64.0f, 13}}) {
        float at = 0.0f;
        const double worst = worstError(
            c.lo, c.hi, c.step, false, [](Lanes x) { return sinCyclesPoly(x); },
            [](double x) { return std::sin(2.0 * std::numbers::pi * x); }, at);
        EXPECT_LT(worst, 2.5e-7) << c.name << ", worst at " << at;
    }
    const Lanes keys = sinCyclesPoly(Lanes{0.0f, 0.25f, 0.5f, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(keys[0], 0.0f);
    EXPECT_NEAR(keys[1], 1.0f, 1.2e-7f);
    EXPECT_EQ(keys[2], 0.0f);
    EXPECT_TRUE(std::isnan(keys[3]));
}

} // namespace
} // namespace vtl
