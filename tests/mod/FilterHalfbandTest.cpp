#include "mod/FilterHalfband.h"

#include "FilterTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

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

// The two-channel resamplers match halfbandUp and halfbandDown run on each
// channel, bit for bit: different signals per channel, outputs around the
// 1e-15 flush, states carried over calls of odd lengths.
TEST(FilterHalfband, PairMatchesEachChannelBitForBit)
{
    const HbCoefs& hb = halfbandCoefs();
    const int n = 4096;
    std::vector<float> x[2] = {vtl::filter::test::sine(997.0, 48000.0, n, 0.8), std::vector<float>(size_t(n))};
    for (int i = 0; i < n; ++i)
        x[1][size_t(i)] = (i / 700) % 2 == 0 ? 4e-15f * float((i * 37) % 11 - 5) : float((i * 7919) % 13 - 6) / 6.0f;
    HalfbandState up[2] = {}, down[2] = {}, upPair[2] = {}, downPair[2] = {};
    std::vector<float> hi[2], back[2], hiPair[2], backPair[2];
    for (int c = 0; c < 2; ++c) {
        hi[c].assign(size_t(2 * n), 0.0f);
        hiPair[c] = hi[c];
        back[c].assign(size_t(n), 0.0f);
        backPair[c] = back[c];
    }
    for (int at = 0, len = 1; at < n; at += len, len = len % 13 + 3) {
        const int m = std::min(len, n - at);
        for (int c = 0; c < 2; ++c) {
            halfbandUp(up[c], hb, x[c].data() + at, hi[c].data() + 2 * at, m);
            halfbandDown(down[c], hb, hi[c].data() + 2 * at, back[c].data() + at, m);
        }
        halfbandUpPair(upPair, hb, {x[0].data() + at, x[1].data() + at},
                       {hiPair[0].data() + 2 * at, hiPair[1].data() + 2 * at}, m);
        halfbandDownPair(downPair, hb, {hiPair[0].data() + 2 * at, hiPair[1].data() + 2 * at},
                         {backPair[0].data() + at, backPair[1].data() + at}, m);
    }
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(0, std::memcmp(hi[c].data(), hiPair[c].data(), hi[c].size() * sizeof(float))) << c;
        EXPECT_EQ(0, std::memcmp(back[c].data(), backPair[c].data(), back[c].size() * sizeof(float))) << c;
        EXPECT_EQ(0, std::memcmp(&up[c], &upPair[c], sizeof(HalfbandState))) << c;
        EXPECT_EQ(0, std::memcmp(&down[c], &downPair[c], sizeof(HalfbandState))) << c;
    }
    // Something was flushed: the small stretch gives exact zeros.
    EXPECT_NE(std::count(back[1].begin(), back[1].end(), 0.0f), 0);
}
