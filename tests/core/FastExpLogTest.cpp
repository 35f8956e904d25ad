#include "core/FastExpLog.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vtl {
namespace {

// Every step-th float from lo up to hi (0 <= lo <= hi), each negated when
// `negate`: the worst relative error of fast against the double reference.
template <class Fast, class Reference>
double worstRelative(float lo, float hi, uint32_t step, bool negate, Fast fast, Reference reference, float& worstAt)
{
    double worst = 0.0;
    for (uint32_t b = std::bit_cast<uint32_t>(lo); b <= std::bit_cast<uint32_t>(hi); b += step) {
        const float x = negate ? -std::bit_cast<float>(b) : std::bit_cast<float>(b);
        const double want = reference(double(x));
        const double err = want == 0.0 ? std::abs(double(fast(x))) : std::abs((double(fast(x)) - want) / want);
        if (err > worst) {
            worst = err;
            worstAt = x;
        }
    }
    return worst;
}

// The ranges the effects convert: levels from -120 dB to far above full
// scale into dB, and gains of -120 to +120 dB back; the library's results
// (double, so the reference is exact to float) bound the error everywhere.
TEST(FastExpLogTest, Log2AndExp2AgainstTheLibraryOverTheirRanges)
{
    struct Case {
        const char* name;
        bool log;
        float lo, hi; // magnitudes
        bool negative;
        uint32_t step;
        double bound;
    };
    for (const Case& c : {
             Case{"log2, [1, 2)", true, 1.0f, 1.9999999f, false, 7, 3e-7},
             Case{"log2, sqrt(1/2) to 1", true, 0.70710677f, 0.99999994f, false, 5, 3e-7},
             Case{"log2, levels 1e-6 .. 1e6", true, 1e-6f, 1e6f, false, 257, 3e-7},
             Case{"log2, the normal floats", true, 1.17549435e-38f, 3.4e38f, false, 16411, 3e-7},
             Case{"exp2, [1e-7, 1)", false, 1e-7f, 0.99999994f, false, 7, 3e-7},
             Case{"exp2, (-1, -1e-7]", false, 1e-7f, 0.99999994f, true, 7, 3e-7},
             Case{"exp2, gains up to +120 dB (y to 20)", false, 1.0f, 20.0f, false, 53, 3e-7},
             Case{"exp2, gains down to -120 dB (y to -20)", false, 1.0f, 20.0f, true, 53, 3e-7},
             Case{"exp2, the clamped range above 0", false, 1e-30f, 127.0f, false, 401, 3e-7},
             Case{"exp2, the clamped range below 0", false, 1e-30f, 125.0f, true, 401, 3e-7},
         }) {
        float at = 0.0f;
        const double worst = c.log
            ? worstRelative(
                c.lo, c.hi, c.step, c.negative, log2Fast, [](double x) { return std::log2(x); }, at)
            : worstRelative(
                c.lo, c.hi, c.step, c.negative, exp2Fast, [](double x) { return std::exp2(x); }, at);
        EXPECT_LT(worst, c.bound) << c.name << ": worst at " << at;
    }
}

// The dB forms the effects use, against the library's float log10 and exp:
// 20 log10(x) within 2e-5 dB, 10^(dB / 20) within 3e-6 relative (at +-120 dB
// both arguments' float rounding alone is 1e-6 of the gain).
TEST(FastExpLogTest, DecibelFormsAgreeWithTheLibraryFloats)
{
    double worstDb = 0.0, worstGain = 0.0;
    for (double db = -120.0; db <= 60.0; db += 0.0137) {
        const float x = float(std::pow(10.0, db / 20.0));
        const float fast = 6.0205999f * log2Fast(x);
        worstDb = std::max(worstDb, std::abs(double(fast) - double(20.0f * std::log10(x))));
        const float g = exp2Fast(float(db) * 0.16609640f);
        const float lib = std::exp(float(db) * 0.11512925f);
        worstGain = std::max(worstGain, std::abs(double(g) / double(lib) - 1.0));
    }
    EXPECT_LT(worstDb, 2e-5);
    EXPECT_LT(worstGain, 3e-6);
}

TEST(FastExpLogTest, EdgeValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(log2Fast(1.0f), 0.0f);
    EXPECT_EQ(log2Fast(0.5f), -1.0f);
    EXPECT_EQ(log2Fast(1024.0f), 10.0f);
    EXPECT_EQ(log2Fast(inf), inf);
    EXPECT_TRUE(std::isnan(log2Fast(nan)));
    EXPECT_EQ(exp2Fast(0.0f), 1.0f);
    EXPECT_EQ(exp2Fast(-3.0f), 0.125f);
    EXPECT_EQ(exp2Fast(10.0f), 1024.0f);
    EXPECT_TRUE(std::isnan(exp2Fast(nan)));
    // Clamped, never infinite nor subnormal.
    EXPECT_EQ(exp2Fast(1000.0f), std::exp2(127.0f));
    EXPECT_EQ(exp2Fast(-1000.0f), std::exp2(-125.0f));
    EXPECT_EQ(exp2Fast(inf), std::exp2(127.0f));
}

} // namespace
} // namespace vtl
