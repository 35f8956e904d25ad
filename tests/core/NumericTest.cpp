/*
 * Checks the numeric helpers against two kinds of reference: hand-written tables for edge inputs
 * (NaN, infinities, negative zero, halves, integer limits) and loops that compare with the
 * standard library or a wider type. Many float tests take their inputs from sweep() and compare
 * through sameBits() where the sign of zero or an exact result matters; elsewhere a tolerance
 * allows for rounding. The tests share constants and helpers but no changing state, so they can
 * run in any order.
 */
#include "core/Numeric.h"
#include "core/BendCurve.h"
#include "core/Decibels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

// Same value with the same sign of zero (NaN equals NaN).
bool sameBits(float a, float b)
{
    // NaNs are settled here because two of them can differ in sign or payload bits, which the
    // compare below would report as different values.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    uint32_t x = 0;
    uint32_t y = 0;
    // Bits are compared since 0.0f == -0.0f holds, while their patterns 0x00000000 and 0x80000000
    // differ.
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Floats spread over the whole line: every sign, zero, denormals, huge, NaN.
std::vector<float> sweep()
{
    // 1e-40f is denormal (the smallest normal float is about 1.18e-38) and 3e38f lies just under
    // the largest finite float. The loop adds -25 to 25 in steps of 1/16, which floats hold
    // exactly.
    std::vector<float> out = {0.0f, -0.0f, kNaN, kInf, -kInf, 1e-40f, -1e-40f, 3e38f, -3e38f};
    for (int k = -400; k <= 400; ++k)
        out.push_back(float(k) * 0.0625f);
    return out;
}

struct ClampCase {
    float v, lo, hi;
    float safe;     // clampSafe
    float positive; // clampPositive (lo is 0 in these rows)
};

TEST(NumericTest, ClampsHandleNaNInfinitiesBoundsAndNegativeZero)
{
    // The two clamps part at one row: -0.0f is not below 0, so clampSafe returns it as it came,
    // while clampPositive must give +0. NaN goes to the lower bound in both, where clampOr gives
    // its fallback 0.75f.
    const ClampCase cases[] = {
        {0.25f, 0.0f, 1.0f, 0.25f, 0.25f}, {-0.5f, 0.0f, 1.0f, 0.0f, 0.0f},      {1.5f, 0.0f, 1.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},    {1.0f, 0.0f, 1.0f, 1.0f, 1.0f},       {kNaN, 0.0f, 1.0f, 0.0f, 0.0f},
        {-kNaN, 0.0f, 1.0f, 0.0f, 0.0f},   {kInf, 0.0f, 1.0f, 1.0f, 1.0f},       {-kInf, 0.0f, 1.0f, 0.0f, 0.0f},
        {-0.0f, 0.0f, 1.0f, -0.0f, 0.0f},  {1e-40f, 0.0f, 1.0f, 1e-40f, 1e-40f}, {-1e-40f, 0.0f, 1.0f, 0.0f, 0.0f},
        {5e4f, 0.0f, 1e5f, 5e4f, 5e4f},    {kInf, 0.0f, 1e5f, 1e5f, 1e5f},
    };
    for (const ClampCase& c : cases) {
        EXPECT_TRUE(sameBits(vtl::clampSafe(c.v, c.lo, c.hi), c.safe)) << c.v;
        EXPECT_TRUE(sameBits(vtl::clampPositive(c.v, c.hi), c.positive)) << c.v;
        // clampOr differs from clampSafe only for NaN.
        EXPECT_TRUE(sameBits(vtl::clampOr(c.v, c.lo, c.hi, 0.75f), std::isnan(c.v) ? 0.75f : c.safe)) << c.v;
    }
    EXPECT_EQ(vtl::clampSafe(-3.0, -1.0, 1.0), -1.0);
    EXPECT_EQ(vtl::clampSafe(std::nan(""), -1.0, 1.0), -1.0);
}

TEST(NumericTest, ClampsAgreeWithStdClampForEveryNumber)
{
    for (const float lo : {-1.0f, 0.0f, 2.5f})
        for (const float v : sweep()) {
            const float hi = lo + 3.0f;
            // std::clamp needs ordered operands, so it is no reference for NaN; the NaN results
            // differ between these functions and have their own checks.
            if (std::isnan(v))
                continue;
            const float ref = std::clamp(v, lo, hi);
            EXPECT_TRUE(sameBits(vtl::clampSafe(v, lo, hi), ref)) << v;
            EXPECT_TRUE(sameBits(vtl::clampOr(v, lo, hi, 99.0f), ref)) << v;
            EXPECT_TRUE(sameBits(vtl::clampUnordered(v, hi, lo), ref)) << v;
            EXPECT_TRUE(sameBits(vtl::clampUnordered(v, lo, hi), ref)) << v;
        }
}

TEST(NumericTest, ClampUnorderedPassesNaNThrough)
{
    EXPECT_TRUE(std::isnan(vtl::clampUnordered(kNaN, 1.0f, 0.0f)));
    EXPECT_EQ(vtl::clampUnordered(-7.0f, 3.0f, -2.0f), -2.0f);
    EXPECT_EQ(vtl::clampUnordered(1e300, 3.0, -2.0), 3.0);
}

TEST(NumericTest, FiniteOrReplacesOnlyNaNAndInfinities)
{
    for (const float v : sweep())
        EXPECT_TRUE(sameBits(vtl::finiteOr(v, 7.0f), std::isfinite(v) ? v : 7.0f)) << v;
}

struct WholeCase {
    double v;
    int lo, hi;
    int rounded;   // roundClamp: nearest, halves away from zero
    int truncated; // truncClamp: toward zero
};

TEST(NumericTest, RoundAndTruncateClampToTheirBounds)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // The clamp has to come before the conversion to int, which is undefined for 1e300 or NaN. The
    // bound can also overrule the rounding: 16.99 rounds to 17 and is held at 16, and -0.9 rounds
    // to -1 but is held at 0. NaN gives the lower bound, 3 in its row.
    const WholeCase cases[] = {
        {0.5, -10, 10, 1, 0},
        {-0.5, -10, 10, -1, 0},
        {2.5, -10, 10, 3, 2},
        {-2.5, -10, 10, -3, -2},
        {2.4999999, -10, 10, 2, 2},
        {double(0.49999997f), -10, 10, 0, 0}, // floor(x + 0.5) would give 1
        {-0.0, -10, 10, 0, 0},
        {2.9, -10, 10, 3, 2},
        {-2.9, -10, 10, -3, -2},
        {16.99, 0, 16, 16, 16},
        {-0.9, 0, 16, 0, 0},
        {-1.0, 0, 16, 0, 0},
        {nan, 3, 9, 3, 3},
        {inf, 3, 9, 9, 9},
        {-inf, 3, 9, 3, 3},
        {1e300, INT_MIN, INT_MAX, INT_MAX, INT_MAX},
        {-1e300, INT_MIN, INT_MAX, INT_MIN, INT_MIN},
        {2147483647.4, INT_MIN, INT_MAX, INT_MAX, INT_MAX},
        {1048576.7, 1, 1 << 20, 1 << 20, 1 << 20},
    };
    for (const WholeCase& c : cases) {
        EXPECT_EQ(vtl::roundClamp(c.v, c.lo, c.hi), c.rounded) << c.v;
        EXPECT_EQ(vtl::truncClamp(c.v, c.lo, c.hi), c.truncated) << c.v;
    }
}

// whole(): halves away from zero, saturated to one million, NaN to 0.
TEST(NumericTest, WholeRoundsHalvesAwayAndSaturates)
{
    // 0.49999997f is the largest float below one half: adding 0.5f to it in float gives 1, so
    // rounding by that addition would fail here. 999999.5f reaches the limit by rounding alone,
    // 3.0e6f by saturation.
    const struct {
        float v;
        int want;
    } cases[] = {
        {0.5f, 1}, {-0.5f, -1},          {2.5f, 3},         {-2.5f, -3},         {0.49999997f, 0}, {-0.0f, 0},
        {7.0f, 7}, {999999.5f, 1000000}, {3.0e6f, 1000000}, {-3.0e6f, -1000000}, {kInf, 1000000},  {-kInf, -1000000},
        {kNaN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vtl::whole(c.v), c.want) << c.v;

    // Against the library's rounding in double, on floats spread over every
    // exponent (both signs) and on each side of every half up to 4096.
    const auto reference = [](float v) {
        return std::isnan(v) ? 0 : int(std::clamp(std::round(double(v)), -1000000.0, 1000000.0));
    };
    int wrong = 0;
    // The counter is 64 bits wide because a 32-bit one could not exceed 0xffffffff and the loop
    // would never end. Steps of 997 visit about 4.3 million bit patterns, some of them NaN.
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 997) {
        const uint32_t b = uint32_t(bits);
        float v;
        std::memcpy(&v, &b, sizeof v);
        wrong += vtl::whole(v) != reference(v) ? 1 : 0;
    }
    for (int h = -4096; h <= 4096; ++h) {
        // Halves up to 4096.5 are exact in float, so nextafter yields the true neighbours on
        // either side: around 2.5 the three values must give 2, 3 and 3.
        const float half = float(h) + 0.5f;
        for (const float v : {std::nextafter(half, -kInf), half, std::nextafter(half, kInf)})
            wrong += vtl::whole(v) != reference(v) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
}

// The decibel gains against 10^(dB / 20) in long double: the pow forms within
// a float step of the power of their rounded quotient, the exp form within
// what its rounded product allows; it is 0 from -120 dB down.
TEST(NumericTest, DecibelGainsMeetTheirDefinition)
{
    for (int k = -240; k <= 96; ++k) {
        const float db = 0.5f * float(k);
        const long double exact = std::pow(10.0L, (long double)db / 20.0L);
        // The reference uses the same rounded float quotient, so its error is not charged to the
        // power. Near -119.5 dB the quotient -5.975 can be off by 2.4e-7; times ln 10 that shifts
        // the gain by up to 5.5e-7 of its size, well over the 1.2e-7 allowed.
        EXPECT_NEAR(vtl::dbToGainPow(db) / std::pow(10.0L, (long double)(db / 20.0f)), 1.0L, 1.2e-7L) << db;
        EXPECT_NEAR(vtl::dbToRootGainPow(db) / std::pow(10.0L, (long double)(db / 40.0f)), 1.0L, 1.2e-7L) << db;
        EXPECT_NEAR(vtl::dbToGainPow(double(db)) / exact, 1.0L, 1e-15L) << db;
        // At k = -240 the input is exactly -120 dB, where dbToGain returns 0 and the ratio would
        // be 0 instead of 1.
        if (db > -120.0f) {
            EXPECT_NEAR(vtl::dbToGain(db) / exact, 1.0L, 4e-6L) << db;
        }
    }
    EXPECT_EQ(vtl::dbToGain(-120.0f), 0.0f);
    EXPECT_EQ(vtl::dbToGain(-kInf), 0.0f);
    EXPECT_GT(vtl::dbToGain(-119.9f), 0.0f);
    EXPECT_EQ(vtl::dbToGainPow(0.0f), 1.0f);
    EXPECT_EQ(vtl::dbToGainPow(20.0), 10.0);
}

// Both roundings of the bend exponent hit 8, 1 and 1/8 exactly at the ends
// and the middle, and stay within a float step of 2^(-3 bend) between.
TEST(NumericTest, BendExponentsMeetTheirEnds)
{
    for (const float b : {-1.0f, 0.0f, 1.0f}) {
        // 2^(-3b) by hand: 2^3 = 8 at b = -1, 2^0 = 1 at 0 and 2^-3 = 0.125 at 1. These are powers
        // of two, so exact equality can be asked for.
        const float want = b < 0.0f ? 8.0f : b > 0.0f ? 0.125f : 1.0f;
        EXPECT_EQ(vtl::bendExponent(b), want);
        EXPECT_EQ(vtl::bendExponentRecip(b), want);
        EXPECT_EQ(vtl::bendExponentRecip(double(b)), double(want));
    }
    for (int k = -1000; k <= 1000; ++k) {
        const float b = float(k) / 1000.0f;
        const double want = std::exp2(-3.0 * double(b));
        EXPECT_NEAR(vtl::bendExponent(b) / want, 1.0, 2.5e-7) << b;
        EXPECT_NEAR(vtl::bendExponentRecip(b) / want, 1.0, 2.5e-7) << b;
    }
}

TEST(NumericTest, RoundAndTruncateMatchTheLibraryInsideTheBounds)
{
    for (const float f : sweep()) {
        // Written as a negated compare so that NaN is skipped along with the infinities and the
        // values of 3e38 in size, for which std::lround and int() give no usable result.
        if (!(std::abs(f) < 1e9f))
            continue;
        const double v = f;
        // What is left of the sweep lies within 25 of zero, so the bounds of 1000 do not act and
        // the rounding itself is compared, ties such as 0.5 included.
        EXPECT_EQ(vtl::roundClamp(v, -1000, 1000), int(std::clamp(std::lround(v), -1000L, 1000L))) << v;
        EXPECT_EQ(vtl::truncClamp(v, -1000, 1000), std::clamp(int(v), -1000, 1000)) << v;
    }
}

TEST(NumericTest, SaturateU32TruncatesAndSaturates)
{
    const double inf = std::numeric_limits<double>::infinity();
    // 4294967295 is the largest uint32_t. A fraction above it is still dropped by truncation,
    // while 4294967296.0 no longer fits and needs the saturation; negative values and NaN end at
    // 0.
    const struct {
        double v;
        uint32_t expected;
    } cases[] = {
        {std::nan(""), 0u},
        {-inf, 0u},
        {-1.0, 0u},
        {-0.5, 0u},
        {-0.0, 0u},
        {0.9, 0u},
        {123.7, 123u},
        {4294967294.5, 4294967294u},
        {4294967295.0, 4294967295u},
        {4294967295.9, 4294967295u},
        {4294967296.0, 4294967295u},
        {1e300, 4294967295u},
        {inf, 4294967295u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vtl::saturateU32(c.v), c.expected) << c.v;
}

TEST(NumericTest, SnapToStepRoundsFromTheOrigin)
{
    // The distance from the origin is what gets rounded, halves away from zero: for -9.75 from -10
    // with step 0.5 it is 0.25 / 0.5 = 0.5, which becomes 1 step and gives -9.5. A zero, negative
    // or NaN step leaves the value as it is.
    const struct {
        float v, origin, step, expected;
    } cases[] = {
        {2.4f, 0.0f, 1.0f, 2.0f},      {2.5f, 0.0f, 1.0f, 3.0f},       {-2.5f, 0.0f, 1.0f, -3.0f},
        {-9.74f, -10.0f, 0.5f, -9.5f}, {-9.76f, -10.0f, 0.5f, -10.0f}, {-9.75f, -10.0f, 0.5f, -9.5f},
        {7.3f, 1.0f, 3.0f, 7.0f},      {10.0f, 0.0f, 4.0f, 12.0f}, // the grid may pass a range end
        {0.37f, 0.0f, 0.0f, 0.37f},    {0.37f, 0.0f, -1.0f, 0.37f},    {0.37f, 0.0f, kNaN, 0.37f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vtl::snapToStep(c.v, c.origin, c.step), c.expected) << c.v << " step " << c.step;
    EXPECT_TRUE(std::isnan(vtl::snapToStep(kNaN, 0.0f, 1.0f)));
}

TEST(NumericTest, SkewOneIsExactlyLinear)
{
    for (const float v : sweep()) {
        if (std::isnan(v))
            continue;
        // The expected bits depend on this order of operations; a pow or a rearranged formula
        // could differ in the last place and fail.
        const float t = std::clamp((v - 10.0f) / 20.0f, 0.0f, 1.0f);
        EXPECT_TRUE(sameBits(vtl::skewToNorm(v, 10.0f, 30.0f, 1.0f), t)) << v;
        const float p = std::clamp(v, 0.0f, 1.0f);
        EXPECT_TRUE(sameBits(vtl::skewFromNorm(v, 10.0f, 30.0f, 1.0f), 10.0f + 20.0f * p)) << v;
        EXPECT_TRUE(sameBits(vtl::unskewPositionExpLog(p, 1.0f), p)) << v;
    }
}

struct SkewCase {
    float lo, hi, skew;
};

TEST(NumericTest, SkewFollowsThePowerLawBothWays)
{
    // A skew below 1 gives the low end more travel: for 20..20000 the middle position has t =
    // 0.5^(1/0.19889426), about 0.031, which is near 632. A skew above 1 does the reverse.
    const SkewCase cases[] = {
        {20.0f, 20000.0f, 0.19889426f}, {0.0f, 1.0f, 0.5f}, {-70.0f, 12.0f, 2.0017173f}, {1.0f, 3.0f, 3.0f}};
    for (const SkewCase& c : cases) {
        for (int k = 0; k <= 64; ++k) {
            const float p = float(k) / 64.0f;
            const double t = std::pow(double(p), 1.0 / double(c.skew));
            const double plain = double(c.lo) + (double(c.hi) - double(c.lo)) * t;
            const double tol = 2e-6 * (double(c.hi) - double(c.lo)) + 1e-6 * std::abs(plain);
            EXPECT_NEAR(vtl::skewFromNorm(p, c.lo, c.hi, c.skew), plain, tol) << c.skew << " at " << p;
            EXPECT_NEAR(vtl::unskewPosition(p, c.skew), t, 2e-6) << c.skew << " at " << p;
            EXPECT_NEAR(vtl::unskewPositionExpLog(p, c.skew), t, 2e-6) << c.skew << " at " << p;
            const float v = c.lo + (c.hi - c.lo) * p;
            const double ref = std::pow(double(v - c.lo) / (double(c.hi) - double(c.lo)), double(c.skew));
            EXPECT_NEAR(vtl::skewToNorm(v, c.lo, c.hi, c.skew), ref, 2e-6) << c.skew << " at " << v;
            EXPECT_NEAR(vtl::skewFromNorm(vtl::skewToNorm(v, c.lo, c.hi, c.skew), c.lo, c.hi, c.skew), v,
                        1e-5 * std::abs(v) + 1e-6 * (c.hi - c.lo));
        }
        // Positions and plain values outside the range land on its ends.
        EXPECT_EQ(vtl::skewFromNorm(-1.0f, c.lo, c.hi, c.skew), c.lo);
        EXPECT_EQ(vtl::skewFromNorm(2.0f, c.lo, c.hi, c.skew), c.hi);
        EXPECT_EQ(vtl::skewFromNorm(-kInf, c.lo, c.hi, c.skew), c.lo);
        EXPECT_EQ(vtl::skewToNorm(c.lo - 5.0f, c.lo, c.hi, c.skew), 0.0f);
        EXPECT_EQ(vtl::skewToNorm(kInf, c.lo, c.hi, c.skew), 1.0f);
        EXPECT_EQ(vtl::skewToNorm(c.hi, c.lo, c.hi, c.skew), 1.0f);
    }
}

TEST(NumericTest, SkewEdgeCases)
{
    // An empty or inverted range has position 0.
    EXPECT_EQ(vtl::skewToNorm(3.0f, 3.0f, 3.0f, 0.5f), 0.0f);
    EXPECT_EQ(vtl::skewToNorm(2.0f, 3.0f, 1.0f, 0.5f), 0.0f);
    // The range check wins over NaN: the result here is 0, although NaN passes through in a valid
    // range.
    EXPECT_EQ(vtl::skewToNorm(kNaN, 3.0f, 1.0f, 0.5f), 0.0f);
    // NaN stays NaN in a valid range, for skew 1 and otherwise.
    for (const float skew : {1.0f, 0.3f}) {
        EXPECT_TRUE(std::isnan(vtl::skewToNorm(kNaN, 0.0f, 1.0f, skew)));
        EXPECT_TRUE(std::isnan(vtl::skewFromNorm(kNaN, 0.0f, 1.0f, skew)));
    }
    // Zero positions are left as they are (no pow of zero), whatever their sign.
    for (const float skew : {1.0f, 0.3f, 2.0f}) {
        EXPECT_TRUE(sameBits(vtl::skewPosition(-0.0f, skew), -0.0f));
        EXPECT_TRUE(sameBits(vtl::unskewPosition(-0.0f, skew), -0.0f));
        EXPECT_TRUE(sameBits(vtl::unskewPositionExpLog(0.0f, skew), 0.0f));
        EXPECT_EQ(vtl::skewFromNorm(-0.0f, 5.0f, 9.0f, skew), 5.0f);
    }
    // The two inverses agree to within a few units in the last place.
    for (int k = 1; k <= 1000; ++k) {
        const float p = float(k) / 1000.0f;
        const float a = vtl::unskewPosition(p, 0.19889426f);
        // The relative part shrinks with the result, which is about 8e-16 at p = 0.001; below
        // roughly 2.5e-7 the fixed 1e-12 is the larger part of the tolerance.
        EXPECT_NEAR(vtl::unskewPositionExpLog(p, 0.19889426f), a, 4e-6f * a + 1e-12f) << p;
    }
}

} // namespace

// The series sine against the library over many cycles, both signs, at the
// folding points and beyond its range; NaN stays NaN.
TEST(NumericTest, SinCyclesMatchesTheLibrarySine)
{
    // x less its nearest integer is exact, so the reference keeps its accuracy.
    const auto ref = [](double x) { return std::sin(2.0 * std::numbers::pi * (x - std::round(x))); };
    double worst = 0.0;
    for (int i = -200000; i <= 200000; ++i) {
        const double x = i * 0.000173 + 1e-7 * (i % 7);
        worst = std::max(worst, std::abs(vtl::sinCycles(x) - ref(x)));
    }
    for (double x : {0.0, 0.25, -0.25, 0.5, -0.5, 0.75, 0.49999999999999994, 1e6 + 0.25, -3e8 - 0.125})
        worst = std::max(worst, std::abs(vtl::sinCycles(x) - ref(x)));
    EXPECT_LT(worst, 1e-13);
    EXPECT_NEAR(vtl::sinCycles(0.25), 1.0, 1e-13);
    // 5e9 is beyond the 32-bit integer range, yet a double still holds the added quarter exactly,
    // so the answer stays 1. The tolerance is looser than the 1e-13 used above.
    EXPECT_NEAR(vtl::sinCycles(5e9 + 0.25), 1.0, 1e-6);
    EXPECT_TRUE(std::isnan(vtl::sinCycles(std::nan(""))));
    EXPECT_TRUE(std::isnan(vtl::sinCycles(INFINITY)));
}

// The two-lane sine is the scalar one bit for bit in each lane, the lanes
// independent: folding points, both signs, the edge of the series' range,
// beyond it and non-finite values next to ordinary ones.
TEST(NumericTest, SinCyclesPairIsTheScalarInEachLane)
{
    std::vector<double> xs = {0.0,
                              -0.0,
                              0.25,
                              -0.25,
                              0.5,
                              -0.5,
                              0.75,
                              0.49999999999999994,
                              1e-9,
                              3.7,
                              -2.61,
                              2147483647.75,
                              -2147483647.25,
                              2147483648.0,
                              1073741823.75,
                              -1073741823.75,
                              1073741824.25,
                              -5e9 - 0.1,
                              1e300,
                              std::nan(""),
                              INFINITY,
                              -INFINITY};
    for (int i = -5000; i <= 5000; ++i)
        xs.push_back(i * 0.0173 + 1e-7 * (i % 7));
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (size_t i = 0; i < xs.size(); ++i) {
        // The list has 22 + 10001 = 10023 entries, which shares no factor with 7, so the second
        // index runs through each entry once and each value is tested in both lanes. A length
        // divisible by 7 would reach just a seventh of them.
        const double a = xs[i], b = xs[(i * 7 + 3) % xs.size()];
        const vtl::DoublePair s = vtl::sinCycles(vtl::DoublePair{a, b});
        const double sa = vtl::sinCycles(a), sb = vtl::sinCycles(b);
        EXPECT_TRUE(bits(s[0]) == bits(sa) || (std::isnan(s[0]) && std::isnan(sa))) << a;
        EXPECT_TRUE(bits(s[1]) == bits(sb) || (std::isnan(s[1]) && std::isnan(sb))) << b;
    }
}
