#include "mod/FilterHalfband.h"

#include "FilterTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace vtl::filter;
using vtl::filter::test::cplx;
using vtl::filter::test::kPi;

namespace {

// Complete elliptic integral of the first kind through the arithmetic-geometric mean.
double ellipK(double k)
{
    double a = 1.0, b = std::sqrt(1.0 - k * k);
    for (int i = 0; i < 40; ++i) {
        const double an = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = an;
    }
    return kPi / (2.0 * a);
}

// Response of the polyphase pair 0.5 (A0(z^2) + z^-1 A1(z^2)) at f (of the doubled rate).
cplx pairResponse(const HbCoefs& hb, double f)
{
    const cplx z = std::polar(1.0, 2.0 * kPi * f);
    const cplx z2inv = 1.0 / (z * z);
    cplx a0 = 1.0, a1 = 1.0;
    for (int s = 0; s < 3; ++s) {
        const double c0 = hb.c[2 * s], c1 = hb.c[2 * s + 1];
        a0 *= (c0 + z2inv) / (1.0 + c0 * z2inv);
        a1 *= (c1 + z2inv) / (1.0 + c1 * z2inv);
    }
    return 0.5 * (a0 + a1 / z);
}

} // namespace

TEST(FilterHalfband, CoefficientsOfTheDesign)
{
    const HbCoefs& hb = halfbandCoefs();
    const double expected[6] = {0.0682041, 0.2402704, 0.4486762, 0.6411223, 0.7999976, 0.9344822};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(hb.c[i], expected[i], 2e-7) << i;
    EXPECT_EQ(&halfbandCoefs(), &hb);
}

// The pair built from the coefficients is the order-13 elliptic half-band
// filter with passband edge 0.23 and stopband edge 0.27: its stopband ripple
// equals the one the degree equation predicts from the exact elliptic nome.
TEST(FilterHalfband, ResponseMatchesEllipticTheory)
{
    const double transition = 0.04;
    const int order = 13;
    const double k = std::pow(std::tan((1.0 - 2.0 * transition) * kPi / 4.0), 2.0);
    const double q = std::exp(-kPi * ellipK(std::sqrt(1.0 - k * k)) / ellipK(k));
    const double q1 = std::pow(q, order);
    double k1 = 4.0 * std::sqrt(q1);
    for (int m = 1; m < 20; ++m)
        k1 *= std::pow((1.0 + std::pow(q1, 2 * m)) / (1.0 + std::pow(q1, 2 * m - 1)), 4.0);
    const double stopRipple = std::sqrt(k1 / (1.0 + k1)); // about -74.5 dB

    const HbCoefs& hb = halfbandCoefs();
    double stopMax = 0.0;
    int peaks = 0;
    double prev2 = 0.0, prev1 = 0.0;
    for (int i = 0; i <= 4000; ++i) {
        const double g = std::abs(pairResponse(hb, 0.27 + 0.23 * i / 4000.0));
        stopMax = std::max(stopMax, g);
        if (i >= 2 && prev1 > prev2 && prev1 > g && prev1 > 0.9 * stopRipple)
            ++peaks;
        prev2 = prev1;
        prev1 = g;
    }
    EXPECT_NEAR(stopMax, stopRipple, 0.02 * stopRipple);
    EXPECT_GE(peaks, 5) << "equiripple stopband";
    for (int i = 0; i <= 1000; ++i)
        EXPECT_NEAR(std::abs(pairResponse(hb, 0.23 * i / 1000.0)), 1.0, 1e-6);
    EXPECT_NEAR(std::abs(pairResponse(hb, 0.25)), std::sqrt(0.5), 1e-4);
}

// The resampler code: upsampling keeps a tone and rejects its image; the
// round trip returns the tone at unit gain.
TEST(FilterHalfband, UpAndDownSampling)
{
    const HbCoefs& hb = halfbandCoefs();
    const double rate = 48000.0;
    for (double hz : {100.0, 1000.0, 9000.0, 10500.0}) {
        const int n = 32768;
        const std::vector<float> x = vtl::filter::test::sine(hz, rate, n, 0.5);
        std::vector<float> hi(static_cast<size_t>(2 * n)), back(static_cast<size_t>(n));
        HalfbandState up{}, down{};
        halfbandUp(up, hb, x.data(), hi.data(), n);
        halfbandDown(down, hb, hi.data(), back.data(), n);

        using vtl::filter::test::toneAmplitude;
        EXPECT_NEAR(toneAmplitude(hi, 4096, hz, 2 * rate), 0.5, 0.5 * 1e-4) << hz;
        EXPECT_LT(toneAmplitude(hi, 4096, rate - hz, 2 * rate), 0.5 * 2.5e-4) << hz;
        EXPECT_NEAR(toneAmplitude(back, 2048, hz, rate), 0.5, 0.5 * 1e-4) << hz;
    }
}

TEST(FilterHalfband, TinyOutputsAreFlushedToZero)
{
    const HbCoefs& hb = halfbandCoefs();
    float in[4] = {1e-20f, -1e-20f, 0.0f, 0.0f};
    float out[8];
    HalfbandState s{};
    halfbandUp(s, hb, in, out, 4);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    // The memories keep the unflushed values.
    bool anyMemory = false;
    for (int path = 0; path < 2; ++path)
        for (int sec = 0; sec < 3; ++sec)
            anyMemory = anyMemory || s.y1[path][sec] != 0.0f;
    EXPECT_TRUE(anyMemory);
}
