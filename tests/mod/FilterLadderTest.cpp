#include "FilterTestUtil.h"

#include "core/Rng.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

using namespace vtl::filter;
using namespace vtl::filter::test;

namespace {

// Flavour constants of the ladder, as the small-signal model reads them.
struct Flavour {
    float resMax, resComp, inGain, fbHighpassHz, outGain;
};

Flavour flavourOf(const TypeDef& d)
{
    const int v = d.algo == 1 ? d.variant : 0;
    const Flavour table[8] = {
        {4.1f, 0.5f, 1.0f, 0.0f, 1.0f},    {4.3f, 0.3f, 1.2f, 60.0f, 1.1f}, {4.4f, 0.6f, 1.3f, 120.0f, 1.1f},
        {4.75f, 0.6f, 2.5f, 120.0f, 0.9f}, {3.6f, 1.0f, 1.0f, 0.0f, 1.0f},  {4.1f, 0.5f, 1.6f, 0.0f, 1.0f},
        {4.1f, 0.5f, 1.0f, 0.0f, 1.0f},    {4.4f, 0.2f, 1.5f, 0.0f, 1.4f},
    };
    return table[v];
}

// Tap weights of u, y1..y4 and whether they form a low pass.
std::array<double, 5> tapsOf(const TypeDef& d, int polesParam, bool& lowPass)
{
    lowPass = false;
    if (d.algo == 2) {
        const std::array<double, 5> pm[9] = {{0, 1, 0, 0, 0},   {1, -1, 0, 0, 0}, {1, -2, 1, 0, 0},
                                             {1, -3, 3, -1, 0}, {0, 2, -2, 0, 0}, {0, 2.6, -5.2, 2.6, 0},
                                             {0, 0, 4, -8, 4},  {1, -2, 2, 0, 0}, {1, -4, 4, 0, 0}};
        lowPass = d.variant == 0;
        return pm[d.variant];
    }
    const int p = d.featured ? polesParam + (d.poles >= 10 ? 10 : 0) : d.poles;
    if (p >= 10) {
        const int n = p - 10;
        // Binomial taps of (1 - L)^n.
        std::array<double, 5> t{};
        double c = 1.0;
        for (int i = 0; i <= n; ++i) {
            t[size_t(i)] = (i % 2 ? -c : c);
            c = c * (n - i) / (i + 1);
        }
        return t;
    }
    lowPass = true;
    std::array<double, 5> t{};
    t[size_t(p)] = 1.0;
    return t;
}

double slopeAt(double v)
{
    const double h = 1e-5;
    return (tanhApprox(float(v + h)) - tanhApprox(float(v - h))) / (2.0 * h);
}

// Small-signal response: the ladder's four one-pole stages L = 1/(1 + S), the
// tap mix, and the feedback k L^4 (through the feedback high pass where the
// flavour has one).
cplx ladderResponse(const TypeDef& d, int polesParam, float res, float drive, double hz, double fc, double runRate)
{
    const Flavour f = flavourOf(d);
    bool lowPass;
    const std::array<double, 5> m = tapsOf(d, polesParam, lowPass);
    const double k = f.resMax * (1.0 - std::pow(1.0 - res, 1.5));
    const double inGain = f.inGain * std::pow(10.0, 24.0 * drive / 20.0) * (lowPass ? 1.0 + f.resComp * k : 1.0);
    const double outGain = f.outGain / (1.0 + 1.5 * drive);
    // The germanium input works around its bias, where the shaper's slope is below 1.
    const double inSlope = (d.algo == 1 && d.variant == 5) ? slopeAt(0.1 + 0.3 * drive) : 1.0;

    const cplx l = 1.0 / (1.0 + sNorm(hz, fc, runRate));
    cplx fbPath = std::pow(l, 4);
    if (f.fbHighpassHz > 0.0f) {
        const cplx s = sNorm(hz, f.fbHighpassHz, runRate);
        fbPath *= s / (1.0 + s);
    }
    const cplx u = inSlope * inGain / (1.0 + inSlope * k * fbPath);
    cplx taps = 0.0;
    cplx li = 1.0;
    for (int i = 0; i < 5; ++i) {
        taps += m[size_t(i)] * li;
        li *= l;
    }
    return outGain * u * taps;
}

void expectLadderGain(double got, double want, const std::string& what, double tolDb)
{
    if (want > 1e-3)
        EXPECT_NEAR(dB(got), dB(want), tolDb) << what;
    else
        EXPECT_NEAR(got, want, 3e-4) << what;
}

} // namespace

// Every ladder and pole-mix type in its linear region against the
// small-signal model of its flavour and tap mix, plain and oversampled.
TEST(FilterLadder, EveryTypeMatchesItsSmallSignalModel)
{
    const float fc = 1200.0f;
    for (int t = 0; t < numTypes(); ++t) {
        const TypeDef& d = typeDef(t);
        if (d.algo != 1 && d.algo != 2)
            continue;
        for (double rate : {44100.0, 96000.0})
            for (int oversample : {0, 1})
                for (float res : {0.0f, 0.5f})
                    for (float drive : {0.0f, 0.5f}) {
                        Params p = paramsFor(d.name, fc, res);
                        p.drive = drive;
                        p.oversample = oversample;
                        const double runRate = (oversample > 0 && rate < 80000.0) ? 2.0 * rate : rate;
                        for (double hz : {100.0, 600.0, 1200.0, 2400.0, 6000.0}) {
                            const double want = std::abs(ladderResponse(d, p.poles, res, drive, hz, fc, runRate));
                            const std::string what = std::string(d.name) + " rate " + std::to_string(rate) + " os "
                                + std::to_string(oversample) + " res " + std::to_string(res) + " drive "
                                + std::to_string(drive) + " at " + std::to_string(hz);
                            // The french follower lifts the cutoff a hair even for the impulse, and the
                            // germanium bias point bends even small signals slightly.
                            const bool bent = d.algo == 1 && (d.variant == 5 || d.variant == 6);
                            expectLadderGain(FilterUnit::magnitudeAt(p, float(hz), rate), want, what,
                                             bent ? 0.1 : 0.03);
                        }
                    }
    }
}

TEST(FilterLadder, MeasuredFourPoleLowPassMatchesFormula)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        Params p = paramsFor("Ladder LP · 24", 2000.0f, 0.0f);
        p.oversample = 0;
        for (double hz : {500.0, 2000.0, 8000.0}) {
            const double w = std::abs(sNorm(hz, 2000.0, rate));
            const double want = std::pow(1.0 + w * w, -2.0);
            EXPECT_NEAR(dB(measuredGain(p, hz, rate)), dB(want), 0.05) << rate << " " << hz;
        }
        EXPECT_NEAR(dB(measuredGain(p, 2000.0, rate)), -12.041, 0.05) << rate;
    }
}

// Featured types take their pole count from the Poles parameter; the others
// keep their own.
TEST(FilterLadder, FeaturedTypesFollowThePolesParameter)
{
    const double rate = 48000.0;
    std::vector<float> noise(4096);
    vtl::Rng rng(7);
    for (float& v : noise)
        v = 0.3f * rng.bipolar();

    const auto run = [&](const char* type, int poles) {
        FilterUnit unit;
        unit.prepare(rate, 512);
        Params p = paramsFor(type, 900.0f, 0.4f);
        p.poles = poles;
        std::vector<float> l = noise, r = noise;
        render(unit, p, l, r, 64);
        return l;
    };
    const char* byPoles[4] = {"Ladder LP · 6", "Ladder LP · 12", "Ladder LP · 18", "Ladder LP · 24"};
    for (int poles = 1; poles <= 4; ++poles) {
        EXPECT_EQ(run("Ladder LP · 24", poles), run(byPoles[poles - 1], 4)) << poles;
        EXPECT_EQ(run("Ladder LP · 12", poles), run("Ladder LP · 12", 4)) << poles;
    }
    EXPECT_NE(run("German LP", 2), run("German LP", 4));

    // The high pass: 6 dB per pole below the cutoff.
    for (int poles = 1; poles <= 4; ++poles) {
        Params p = paramsFor("Ladder HP · 24", 4000.0f, 0.0f);
        p.poles = poles;
        p.oversample = 0;
        const double w = std::abs(sNorm(250.0, 4000.0, rate));
        EXPECT_NEAR(dB(FilterUnit::magnitudeAt(p, 250.0f, rate)), poles * dB(w / std::sqrt(1.0 + w * w)), 0.05)
            << poles;
    }
}

// Above k = 4 the standard ladder oscillates at its cutoff; the german
// flavour's k of 3.6 stays below and rings out to exact silence.
TEST(FilterLadder, FullResonanceSelfOscillationOnlyAboveFour)
{
    const double rate = 48000.0;
    const float fc = 1000.0f;
    const auto ring = [&](const char* type) {
        FilterUnit unit;
        unit.prepare(rate, 512);
        const Params p = paramsFor(type, fc, 1.0f);
        std::vector<float> l(size_t(rate * 2), 0.0f);
        l[0] = 0.5f;
        std::vector<float> r = l;
        render(unit, p, l, r);
        return l;
    };
    const std::vector<float> ladder = ring("Ladder LP · 24");
    const size_t tail = ladder.size() - 9600;
    double energy = 0.0;
    int crossings = 0;
    for (size_t i = tail; i < ladder.size(); ++i) {
        energy += double(ladder[i]) * ladder[i];
        if (i > tail && (ladder[i - 1] < 0.0f) != (ladder[i] < 0.0f))
            ++crossings;
    }
    EXPECT_GT(std::sqrt(energy / 9600.0), 0.05);
    const double hz = crossings / 2.0 / (9600.0 / rate);
    EXPECT_NEAR(hz, fc, 0.1 * fc);

    const std::vector<float> german = ring("German LP");
    for (size_t i = tail; i < german.size(); ++i)
        ASSERT_EQ(german[i], 0.0f) << i;
}

// The french flavour's input follower lifts the cutoff by up to 1.5 octaves.
TEST(FilterLadder, FrenchCutoffRisesWithInputLevel)
{
    const double rate = 48000.0;
    const double fc = 1000.0, hz = 2000.0;
    Params p = paramsFor("French LP", float(fc), 0.0f);
    p.oversample = 0;
    const auto fourPole = [&](double cutoff) {
        const double w = std::abs(sNorm(hz, cutoff, rate));
        return std::pow(1.0 + w * w, -2.0);
    };
    EXPECT_NEAR(dB(measuredGain(p, hz, rate, 0.001)), dB(fourPole(fc)), 0.1);
    // A peak of 0.7 saturates the follower: 1.5 octaves up. The stage shapers
    // compress a loud tone slightly.
    EXPECT_NEAR(dB(measuredGain(p, hz, rate, 0.7)), dB(fourPole(fc * std::exp2(1.5))), 1.0);
    // The standard ladder has no follower.
    Params plain = paramsFor("Ladder LP · 24", float(fc), 0.0f);
    plain.oversample = 0;
    EXPECT_NEAR(dB(measuredGain(plain, hz, rate, 0.7)), dB(fourPole(fc)), 1.0);
}

TEST(FilterLadder, CutoffAboveTheLimitIsHeldAtTheLimit)
{
    const double rate = 32000.0; // 0.497 x rate = 15904 Hz, below the 20 kHz cap
    Params high = paramsFor("Ladder LP · 24", 19000.0f, 0.3f);
    high.oversample = 0;
    Params limit = high;
    limit.cutoffHz = 16500.0f;
    EXPECT_EQ(FilterUnit::magnitudeAt(high, 5000.0f, rate), FilterUnit::magnitudeAt(limit, 5000.0f, rate));
    limit.cutoffHz = 15000.0f;
    EXPECT_NE(FilterUnit::magnitudeAt(high, 5000.0f, rate), FilterUnit::magnitudeAt(limit, 5000.0f, rate));
}

// The ladder runs both channels in the lanes of one vector: the lane form of
// its saturator gives the scalar one's bits on a sweep through the clamp and
// the +-4 corners, on signed zeros, tiny, huge (whose powers overflow) and
// non-finite values.
TEST(FilterLadder, LaneTanhMatchesTheScalarBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1e-30f,
                                 -1e-30f,
                                 4.0f,
                                 -4.0f,
                                 std::nextafter(4.0f, 0.0f),
                                 std::nextafter(-4.0f, 0.0f),
                                 std::nextafter(4.0f, 5.0f),
                                 std::nextafter(-4.0f, -5.0f),
                                 1e13f, // v * v * v overflows
                                 -1e13f,
                                 3e19f, // v * v overflows
                                 -3e19f,
                                 1e30f,
                                 -1e30f,
                                 inf,
                                 -inf,
                                 std::numeric_limits<float>::quiet_NaN()};
    for (int i = -5000; i <= 5000; ++i)
        values.push_back(float(i) * 0.001f);
    int mismatches = 0;
    for (size_t i = 0; i + 4 <= values.size(); ++i) {
        const vtl::Lanes y = tanhApprox(vtl::Lanes{values[i], values[i + 1], values[i + 2], values[i + 3]});
        for (int c = 0; c < 4; ++c)
            mismatches += std::bit_cast<uint32_t>(y[c]) != std::bit_cast<uint32_t>(tanhApprox(values[i + size_t(c)]));
    }
    EXPECT_EQ(mismatches, 0);
}
