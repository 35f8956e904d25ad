#include "osc/WarpModes.h"
#include "common/TestConstants.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <set>
#include <vector>

using vtl::osc::warpIsPhaseMode;
using vtl::osc::warpPhase;
using vtl::osc::warpSample;
namespace warp = vtl::osc::wt::warp;

namespace {

using vtl::test::kPi;
constexpr int kMaxListed = 1100; // P-Quantize at its finest: 1024 steps

// A 65-point curve from a function of t in 0..1.
template <class F>
std::vector<float> curveOf(F f)
{
    std::vector<float> c(65);
    for (int i = 0; i <= 64; ++i)
        c[size_t(i)] = float(f(i / 64.0));
    return c;
}

// Magnitude of harmonic k of one cycle given at n points (direct DFT).
double harmonic(const std::vector<double>& x, int k)
{
    std::complex<double> s = 0.0;
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i)
        s += x[i] * std::polar(1.0, -2.0 * kPi * double(k) * double(i) / double(n));
    return 2.0 * std::abs(s) / double(n);
}

} // namespace

TEST(WarpModesTest, PhaseModes)
{
    const std::vector<float> square = curveOf([](double t) { return t * t; });
    struct Case {
        int mode;
        float p, amount;
        double expect;
        const float* curve = nullptr;
    };
    const Case cases[] = {
        {1, 0.25f, 1.0f, 4.0}, // Sync: 16 times faster at full amount
        {1, 0.25f, 0.5f, 2.125},
        {2, 0.1f, 1.0f, 1.6}, // Formant reads like Sync
        {3, 0.3f, 1.0f, 0.2}, // Fractalize: frac(4p)
        {3, 0.3f, 0.5f, 0.25},
        {4, 0.5f, 1.0f, 0.0625}, // Bend +: p^4
        {5, 0.5f, 1.0f, 0.9375},
        {6, 0.25f, 1.0f, 0.03125},
        {6, 0.75f, 1.0f, 0.96875},
        {6, 0.5f, 1.0f, 0.5},
        {7, 0.025f, 1.0f, 0.5}, // PWM: the wave in the first 5 %
        {7, 0.5f, 1.0f, 0.0},   // ... then the first sample
        {8, 0.475f, 1.0f, 0.25},
        {8, 0.975f, 1.0f, 0.75},
        {9, 0.025f, 1.0f, 0.25},
        {9, 0.525f, 1.0f, 0.75},
        {10, 0.225f, 1.0f, 0.125},
        {10, 0.475f, 1.0f, 0.375},
        {10, 0.725f, 1.0f, 0.625},
        {10, 0.975f, 1.0f, 0.875},
        {12, 0.25f, 1.0f, 0.25}, // Mirror at 1: forward, then back
        {12, 0.75f, 1.0f, 0.25},
        {12, 0.875f, 0.5f, 0.375},
        {13, 0.49f, 1.0f, 0.0}, // P-Quantize at 1: two steps
        {13, 0.51f, 1.0f, 0.5},
        {13, 0.3f, 1e-7f, 307.0 / 1024.0}, // about 1024 steps at a tiny amount
        {15, 0.5f, 1.0f, 0.25, square.data()},
        {15, 0.5f, 0.5f, 0.375, square.data()},
        {15, 0.5f, 1.0f, 0.5}, // no curve: unchanged
        {17, 0.25f, 1.0f, 0.25 + 0.9 / (2.0 * kPi)},
        {18, 0.5f, 1.0f, 0.7375},
        {41, 0.3f, 1.0f, 0.6},
        {41, 0.3f, 3.0f, 0.6}, // amounts above 1 act as 1
        {1, 0.3f, 0.0f, 0.3},  // amount 0 or less: unchanged
        {4, 0.3f, -1.0f, 0.3},
        {24, 0.3f, 1.0f, 0.3}, // amplitude modes leave the phase alone
        {-1, 0.3f, 1.0f, 0.3},
        {99, 0.3f, 1.0f, 0.3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(warpPhase(c.mode, c.p, c.amount, c.curve), c.expect, 2e-6)
            << "mode " << c.mode << " p " << c.p << " amount " << c.amount;
}

TEST(WarpModesTest, AmplitudeModes)
{
    const std::vector<float> ones = curveOf([](double) { return 1.0; });
    const std::vector<float> identity = curveOf([](double t) { return t; });
    // Chebyshev references from T_n(cos t) = cos(n t).
    const double t = 0.3, c = std::cos(t);
    struct Case {
        int mode;
        float x, amount, phase;
        double expect;
        const float* curve = nullptr;
    };
    const Case cases[] = {
        {2, 0.8f, 1.0f, 0.25f, 0.4}, // Formant: Hann window over the cycle
        {2, 0.8f, 1.0f, 0.0f, 0.0},
        {2, 0.8f, 0.125f, 0.5f, 0.8},
        {11, 0.3f, 1.0f, 0.6f, -0.3}, // Flip: the last half of the cycle at 1
        {11, 0.3f, 1.0f, 0.4f, 0.3},
        {11, 0.3f, 0.5f, 0.8f, -0.3},
        {11, 0.3f, 0.5f, 0.7f, 0.3},
        {16, 0.2f, 0.5f, 0.0f, 0.6, ones.data()},
        {16, 0.2f, 1.0f, 0.0f, 0.2, identity.data()},
        {16, 0.2f, 1.0f, 0.0f, 0.2}, // no curve: unchanged
        {21, 1.0f / 3.0f, 1.0f, 0.0f, std::sin(2.0 * kPi / 3.0)},
        {22, 0.5f, 1.0f, 0.0f, 1.2 * (std::tanh(5.25) - std::tanh(0.25))},
        {23, 0.5f, 1.0f, 0.0f, 5.0 / 5.5},
        {24, 1.0f, 1.0f, 0.0f, 1.0},
        {24, 0.1f, 1.0f, 0.0f, std::tanh(1.5) / std::tanh(15.0)},
        {25, 1.0f, 1.0f, 0.0f, std::atan(7.15) / std::atan(7.0)},
        {26, 0.0f, 1.0f, 0.0f, 1.0 - std::exp(-0.2)},
        {27, 0.1f, 1.0f, 0.0f, std::tanh(0.9 + 0.25 * 0.81)},
        {28, 1.0f, 1.0f, 0.0f, 1.0}, // v = 1.5: 1.5 - 0.5
        {28, 0.1f, 1.0f, 0.0f, 0.6 - 4.0 / 27.0 * 0.216},
        {29, 0.05f, 1.0f, 0.0f, 0.8},
        {29, -0.5f, 1.0f, 0.0f, -1.0},
        {30, 0.25f, 1.0f, 0.0f, std::pow(0.25, 0.1)},
        {30, -0.25f, 1.0f, 0.0f, -std::pow(0.25, 0.1)},
        {30, 0.0f, 1.0f, 0.0f, 0.0},
        {31, 1.0f, 1.0f, 0.0f, 1.0},
        {31, -1.0f, 1.0f, 0.0f, -1.0},
        {32, 1.0f, 1.0f, 0.0f, 1.0},
        {32, -1.0f, 0.5f, 0.0f, -1.0},
        {33, 1.0f, 1.0f, 0.0f, 1.0},
        {33, -1.0f, 1.0f, 0.0f, -0.7},
        {34, 0.125f, 1.0f, 0.0f, 1.0}, // Linear Fold, gain 8
        {34, 0.25f, 1.0f, 0.0f, 0.0},
        {34, -0.375f, 1.0f, 0.0f, 1.0},
        {35, 0.125f, 1.0f, 0.0f, 1.0},
        {36, 0.0f, 1.0f, 0.0f, 0.0},
        {36, 0.125f, 1.0f, 0.0f, 0.6 + 0.4 * 0.3},
        {37, 0.25f, 1.0f, 0.0f, 0.0}, // Overflow wraps into [-1, 1)
        {37, 0.2f, 1.0f, 0.0f, -0.4},
        {38, 0.0f, 1.0f, 0.0f, 0.0},
        {39, -0.5f, 1.0f, 0.0f, 0.0},
        {39, -0.5f, 0.5f, 0.0f, -0.25},
        {40, -0.5f, 1.0f, 0.0f, -1.0},
        {40, 0.5f, 1.0f, 0.0f, 0.0},
        {42, 0.5f, 1.0f, 0.0f, 1.0}, // one level per unit, halves away from 0
        {42, -0.5f, 1.0f, 0.0f, -1.0},
        {42, 0.49f, 1.0f, 0.0f, 0.0},
        {43, 1.0f, 1.0f, 0.0f, 1.91},
        {43, 0.0f, 1.0f, 0.0f, -0.175},
        {44, float(c), 1.0f, 0.0f, c + (0.6 * std::cos(3 * t) + 0.4 * std::cos(5 * t) + 0.3 * std::cos(7 * t)) / 1.3},
        {45, 1.0f / 48.0f, 1.0f, 0.0f, 1.0 / 48.0 + 0.2},
        {46, float(c), 1.0f, 0.0f, c + 0.15 * (std::cos(8 * t) + std::cos(11 * t))},
        {46, 2.0f, 1.0f, 0.0f, 2.3}, // the polynomials read x limited to 1
        {24, 0.3f, 0.0f, 0.0f, 0.3}, // amount 0: unchanged
        {1, 0.3f, 1.0f, 0.7f, 0.3},  // phase, filter and odd/even modes: unchanged
        {14, 0.3f, 1.0f, 0.0f, 0.3},
        {19, 0.3f, 1.0f, 0.0f, 0.3},
        {47, 0.3f, 1.0f, 0.0f, 0.3},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(warpSample(k.mode, k.x, k.amount, k.curve, k.phase), k.expect, 2e-5)
            << "mode " << k.mode << " x " << k.x << " amount " << k.amount;
}

// Drawn curves from a file may hold anything: points are limited to 0..1 as
// they are read, and a non-finite point reads as 0.
TEST(WarpModesTest, DrawnCurvesAreClampedWhenRead)
{
    std::vector<float> wild = curveOf([](double) { return 2.0; });
    EXPECT_NEAR(warpPhase(15, 0.3f, 1.0f, wild.data()), 1.0, 1e-6);
    EXPECT_NEAR(warpSample(16, 0.2f, 1.0f, wild.data(), 0.0f), 1.0, 1e-6);
    wild.assign(65, -3.0f);
    EXPECT_NEAR(warpPhase(15, 0.3f, 1.0f, wild.data()), 0.0, 1e-6);
    EXPECT_NEAR(warpSample(16, 0.2f, 1.0f, wild.data(), 0.0f), -1.0, 1e-6);
    wild.assign(65, std::nanf(""));
    EXPECT_NEAR(warpPhase(15, 0.3f, 1.0f, wild.data()), 0.0, 1e-6);
    // Inputs outside the curve's range read its ends.
    const std::vector<float> ramp = curveOf([](double t) { return t; });
    EXPECT_NEAR(warpPhase(15, 1.5f, 1.0f, ramp.data()), 1.0, 1e-6);
    EXPECT_NEAR(warpSample(16, -4.0f, 1.0f, ramp.data(), 0.0f), -1.0, 1e-6);
    // A non-finite sample reads the curve at its start instead of outside it.
    (void)warpSample(16, std::nanf(""), 1.0f, ramp.data(), 0.0f);
}

TEST(WarpModesTest, ModeClasses)
{
    const std::set<int> phase = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 17, 18, 41};
    const std::set<int> oversampled = {1, 2, 3, 7, 11, 13, 15, 16};
    for (int m = -2; m <= 50; ++m) {
        EXPECT_EQ(warpIsPhaseMode(m), phase.count(m) == 1) << m;
        EXPECT_EQ(warp::needsOversampling(m), oversampled.count(m) == 1 || m > 20) << m;
        EXPECT_EQ(warp::isFilter(m), m == 19 || m == 20) << m;
    }
    EXPECT_FLOAT_EQ(warp::filterCutoff(19, 0.0f, 100.0f), 51200.0f);
    EXPECT_FLOAT_EQ(warp::filterCutoff(19, 1.0f, 100.0f), 100.0f);
    EXPECT_FLOAT_EQ(warp::filterCutoff(19, 7.0f, 100.0f), 100.0f);
    EXPECT_FLOAT_EQ(warp::filterCutoff(20, 0.0f, 100.0f), 50.0f);
    EXPECT_FLOAT_EQ(warp::filterCutoff(20, 1.0f, 100.0f), 6400.0f);
    EXPECT_FLOAT_EQ(warp::filterCutoff(20, -1.0f, 100.0f), 50.0f);
}

// A mode read through its antiderivative has that antiderivative's slope,
// measured numerically, wherever the mode's own curve is continuous; the
// antiderivative itself never jumps.
TEST(WarpModesTest, AntiderivativesDifferentiateToTheirModes)
{
    int checked = 0;
    for (int m = 0; m < vtl::osc::numWarpModes(); ++m) {
        if (!warp::hasAntiderivative(m))
            continue;
        ++checked;
        for (const float a : {0.05f, 0.3f, 0.7f, 1.0f})
            for (double x = -1.3; x < 1.3; x += 0.0073) {
                constexpr double h = 1e-4;
                const double lo = warpSample(m, float(x - h), a, nullptr, 0.5f);
                const double hi = warpSample(m, float(x + h), a, nullptr, 0.5f);
                const double rise = warp::antiderivative(m, x + h, a) - warp::antiderivative(m, x - h, a);
                EXPECT_LE(std::abs(rise), 2.0 * h * std::max({std::abs(lo), std::abs(hi), 1.0}) * 1.01)
                    << m << " " << a << " " << x;
                if (std::abs(hi - lo) > 1e-2)
                    continue; // a jump or a steep point lies between
                const double want = warpSample(m, float(x), a, nullptr, 0.5f);
                EXPECT_NEAR(rise / (2.0 * h), want, 1e-3 * std::max(1.0, std::abs(want))) << m << " " << a << " " << x;
            }
    }
    EXPECT_EQ(checked, 9);
}

// Every place where a mode's wave jumps over a cycle (a smooth test wave
// read through the phase modes, or shaped by the amplitude modes) is listed
// by warp::jumps; the modes it lists nothing for are continuous. The modes
// read through an antiderivative are left out: their jumps are handled there.
TEST(WarpModesTest, JumpsAreWhereTheFormulasJump)
{
    const auto wave = [](double u) { return 0.6 * std::sin(2.0 * kPi * u) + 0.3 * std::sin(4.0 * kPi * u + 1.0); };
    constexpr int n = 1 << 16;
    for (int m = 0; m < vtl::osc::numWarpModes(); ++m) {
        if (warp::hasAntiderivative(m) || warp::isFilter(m))
            continue;
        for (const float a : {0.5f, 0.7f, 1.0f}) {
            double listed[kMaxListed];
            const int count = warp::jumps(m, a, 0.0, 1.0, listed, kMaxListed);
            const auto valueAt = [&](int i) {
                const float p = float(i % n) / float(n);
                const double u = warpIsPhaseMode(m) ? double(warpPhase(m, p, a, nullptr)) : double(p);
                return double(warpSample(m, float(wave(u)), a, nullptr, p));
            };
            double previous = valueAt(0);
            for (int i = 1; i <= n; ++i) {
                const double v = valueAt(i);
                if (std::abs(v - previous) > 0.02) {
                    const double at = double(i % n) / n; // the jump lies just before
                    const bool found = std::any_of(listed, listed + count, [&](double e) {
                        return std::abs(e - at) <= 2.0 / n || std::abs(e + 1.0 - at) <= 2.0 / n;
                    });
                    EXPECT_TRUE(found) << vtl::osc::warpModeInfo(m).name << " at " << a << " jumps at " << at;
                }
                previous = v;
            }
        }
    }
    // Listed positions come in order within the span asked for.
    double at[8];
    ASSERT_EQ(warp::jumps(3, 0.5f, 0.3, 2.3, at, 8), 6);
    EXPECT_DOUBLE_EQ(at[0], 0.5);
    EXPECT_DOUBLE_EQ(at[5], 2.25);
    EXPECT_EQ(warp::jumps(13, 1.0f, 0.0, 1.0, at, 8), 2); // two steps: 0 and 0.5
    EXPECT_EQ(warp::jumps(13, 0.0f, 0.0, 1.0, at, 8), 0);
}

// The speed-up a phase mode reports is the steepest slope of its phase map
// (measured numerically), so band-limiting by it keeps the warped read below
// Nyquist.
TEST(WarpModesTest, SpeedIsTheSteepestSlope)
{
    const std::vector<float> ramp = curveOf([](double t) { return t; });
    for (int m : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 18, 41}) {
        for (float a : {0.1f, 0.5f, 1.0f}) {
            double steepest = 0.0;
            constexpr int n = 5000;
            const double h = 1.0 / n;
            for (int i = 0; i < n - 1; ++i) {
                const double d = double(warpPhase(m, float(i * h), a, ramp.data()))
                    - double(warpPhase(m, float((i + 1) * h), a, ramp.data()));
                if (d < 0.0 && -d < 0.05) // skip the downward jumps of PWM and Fractalize
                    steepest = std::max(steepest, -d / h);
            }
            const double speed = warp::speed(m, a);
            EXPECT_LE(steepest, speed * 1.002) << m << " " << a;
            EXPECT_GE(steepest, speed * 0.98) << m << " " << a;
        }
    }
    for (int m : {0, 11, 12, 13, 14, 16, 19, 24, 46})
        EXPECT_EQ(warp::speed(m, 1.0f), 1.0f) << m;
    EXPECT_EQ(warp::speed(1, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(warp::speed(1, 2.0f), 16.0f);
    EXPECT_FLOAT_EQ(warp::speed(7, 1.0f), 20.0f);
}

// Odd/Even on a saw: 0 keeps it, 0.5 removes every even harmonic, 1 every odd one.
TEST(WarpModesTest, OddEvenSplitsTheHarmonicsOfASaw)
{
    constexpr int n = 512;
    auto saw = [](double p) {
        double s = 0.0;
        for (int k = 1; k <= 40; ++k)
            s += std::sin(2.0 * kPi * k * p) / k;
        return s;
    };
    for (float amount : {0.0f, 0.5f, 1.0f, 0.25f}) {
        std::vector<double> y(n);
        for (int i = 0; i < n; ++i) {
            const double p = double(i) / n;
            y[size_t(i)] = warp::oddEven(float(saw(p)), float(saw(p + 0.5)), amount);
        }
        for (int k = 1; k <= 12; ++k) {
            const double h = harmonic(y, k);
            const double full = 1.0 / k;
            double expect = full;
            if (k % 2 == 0)
                expect = amount <= 0.5f ? full * (1.0 - 2.0 * amount) : full * (2.0 * amount - 1.0);
            else
                expect = amount <= 0.5f ? full : full * (2.0 - 2.0 * amount);
            EXPECT_NEAR(h, expect, 1e-5) << "amount " << amount << " harmonic " << k;
        }
    }
}

// Samples in -1..1 come out finite and bounded for every mode and amount;
// huge inputs stay finite.
TEST(WarpModesTest, Bounds)
{
    const std::vector<float> ramp = curveOf([](double t) { return t; });
    vtl::Rng rng(5);
    for (int k = 0; k < 60000; ++k) {
        const int m = int(rng.below(47));
        const float x = rng.bipolar();
        const float a = rng.uniform() * 1.2f;
        const float ph = rng.uniform();
        const float y = warpSample(m, x, a, ramp.data(), ph);
        ASSERT_TRUE(std::isfinite(y)) << m << " " << x << " " << a;
        ASSERT_LE(std::abs(y), 2.5f) << m << " " << x << " " << a;
        const float p = warpPhase(m, ph, a, ramp.data());
        ASSERT_TRUE(std::isfinite(p)) << m;
    }
    for (int m = 0; m < 47; ++m)
        for (float x : {1e6f, -1e6f, 1e30f, -1e30f})
            EXPECT_TRUE(std::isfinite(warpSample(m, x, 0.7f, ramp.data(), 0.3f))) << m << " " << x;
}
