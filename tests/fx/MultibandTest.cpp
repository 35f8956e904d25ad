#include "FxTestKit.h"

#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "common/TestSignals.h"
#include "fx/Multiband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

namespace vtl::fx::multiband_test {
namespace {

using test::SlotParams;

using vtl::test::kRate;
constexpr int kMultibandBlock = 480;

enum Type { kThreeBand, kGentle, kHeavy, kSheen, kBassSafe, kSurge, kTwoBand, kStagger };
enum Knob { kAmount, kChase, kTopLift, kMix, kLowCross, kHighCross, kRaise, kPress, kGrip, kBass, kMids, kTreble };
enum Stereo { kLinked, kFreePair, kMidSide };

float multibandNorm(int knob, float plain)
{
    return MultibandDesc().knobs[size_t(knob)].toNorm(plain);
}

SlotParams multibandCard(int type, int character = 0)
{
    SlotParams s = SlotParams::card(int(Kind::Multiband), type);
    s.params.type = type;
    s.params.menu1 = character;
    return s;
}

using Pair = test::Stereo;
using test::sine;

// `intoSound`: the instance is told that it takes over a sounding input.
Pair renderMultiband(const SlotParams& s, Pair io, bool intoSound = false)
{
    auto fx = makeMultiband();
    fx->prepare(kRate, 4096);
    if (intoSound)
        fx->startIntoSound();
    vtl::test::AllocationScope scope;
    for (size_t at = 0; at < io.l.size(); at += kMultibandBlock) {
        const int n = int(std::min<size_t>(kMultibandBlock, io.l.size() - at));
        fx->process(s.params, io.l.data() + at, io.r.data() + at, n, test::fixedTime());
    }
    EXPECT_EQ(scope.count(), 0u);
    return io;
}

using vtl::test::rms;

// Steady gain in dB of the left channel over the second half.
double steadyGainDb(const SlotParams& s, const Pair& in)
{
    const Pair out = renderMultiband(s, in);
    const size_t n = in.l.size();
    return 20.0 * std::log10(rms(out.l, n / 2, n) / rms(in.l, n / 2, n));
}

// Magnitude in dB of a response at a frequency, by a direct DFT.
double magnitudeDb(const std::vector<float>& h, double hz)
{
    std::complex<double> sum;
    for (size_t i = 0; i < h.size(); ++i)
        sum += double(h[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / kRate);
    return 20.0 * std::log10(std::abs(sum));
}

Pair multibandImpulse(size_t frames)
{
    Pair p{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    p.l[0] = p.r[0] = 0.5f;
    return p;
}

TEST(MultibandTest, DescriptorDefaults)
{
    const KindDesc& d = MultibandDesc();
    ASSERT_EQ(d.types.size(), 8u);
    EXPECT_EQ(d.types[6].name, "Two Band");
    EXPECT_EQ(d.types[4].options[3], "Low Ceiling");
    EXPECT_EQ(d.menu2Options[2], "Mid-Side");
    EXPECT_NEAR(d.knobs[kLowCross].toPlain(0.5f), 95.0f, 0.1f);
    EXPECT_NEAR(d.knobs[kHighCross].toPlain(0.5f), 2830.0f, 1.0f);
    EXPECT_EQ(MultibandVariant(0), nullptr);
}

// With Amount 0 only the band levels act: the split sums back to a flat
// magnitude, and Bass lifts the low band alone.
TEST(MultibandTest, AmountZeroKeepsTheMagnitude)
{
    for (int type : {kThreeBand, kTwoBand, kHeavy}) {
        SlotParams s = multibandCard(type);
        s.knobs[kAmount] = 0.0f;
        const Pair out = renderMultiband(s, multibandImpulse(16384));
        std::vector<float> h(out.l);
        for (float& v : h)
            v *= 2.0f;
        for (double hz = 20.0; hz < 20000.0; hz *= 1.25)
            ASSERT_NEAR(magnitudeDb(h, hz), 0.0, 0.01) << type << " " << hz;
        s.knobs[kBass] = multibandNorm(kBass, 6.0f);
        const Pair lifted = renderMultiband(s, multibandImpulse(16384));
        std::vector<float> g(lifted.l);
        for (float& v : g)
            v *= 2.0f;
        EXPECT_NEAR(magnitudeDb(g, 20.0), 6.0, 0.1) << type;
        EXPECT_NEAR(magnitudeDb(g, 15000.0), 0.0, 0.05) << type;
    }
}

// With Amount 0 and Bass at +12 dB, the response at a fourth-order
// Linkwitz-Riley split is |4 * 0.5 + 0.5|: about 7.96 dB.
TEST(MultibandTest, SplitsSitWhereTheTypeSays)
{
    struct Case {
        int type, character;
        double rate, splitHz;
    };
    const Case cases[] = {
        {kThreeBand, 0, kRate, 120.0},
        {kThreeBand, 0, 1000.0, 200.0}, // Low Cross at 300 Hz: at most 0.2 * sr
        {kBassSafe, 4, kRate, 180.0},   // "Reese Guard": 1.5 x Low Cross
        {kTwoBand, 1, kRate, 240.0},    // "Low Split": 2 x Low Cross
        {kTwoBand, 2, kRate, 2500.0},   // "High Split": High Cross
        {kTwoBand, 0, kRate, std::sqrt(120.0 * 2500.0)},
    };
    const double expected = 20.0 * std::log10(2.5);
    for (const Case& c : cases) {
        SlotParams s = multibandCard(c.type, c.character);
        s.knobs[kAmount] = 0.0f;
        s.knobs[kBass] = 1.0f;
        if (c.rate != kRate)
            s.knobs[kLowCross] = 1.0f;
        auto fx = makeMultiband();
        fx->prepare(c.rate, 4096);
        Pair io = multibandImpulse(size_t(kMultibandBlock) * 64);
        for (size_t at = 0; at < io.l.size(); at += kMultibandBlock)
            fx->process(s.params, io.l.data() + at, io.r.data() + at, kMultibandBlock, test::fixedTime());
        std::vector<float> h(io.l);
        for (float& v : h)
            v *= 2.0f;
        const double hz = c.splitHz * kRate / c.rate; // the DFT helper counts in 48 kHz samples
        EXPECT_NEAR(magnitudeDb(h, hz), expected, 0.05) << c.type << " " << c.character << " " << c.rate;
    }
}

TEST(MultibandTest, TwoBandHasNoMiddle)
{
    const Pair in = sine(700.0, 0.5, 24000);
    SlotParams up = multibandCard(kTwoBand, 0), down = multibandCard(kTwoBand, 0);
    up.knobs[kMids] = 1.0f;
    down.knobs[kMids] = 0.0f;
    const Pair a = renderMultiband(up, in), b = renderMultiband(down, in);
    EXPECT_TRUE(std::equal(a.l.begin(), a.l.end(), b.l.begin()));
    // In Three Band the same knob moves the middle.
    SlotParams three = multibandCard(kThreeBand);
    three.knobs[kAmount] = 0.0f;
    three.knobs[kMids] = 1.0f;
    EXPECT_NEAR(steadyGainDb(three, in), 12.0, 0.5);
}

TEST(MultibandTest, SurgeNeverSquashesAndBassSafeNeverLiftsTheLows)
{
    for (int c = 0; c < 8; ++c) {
        SlotParams surge = multibandCard(kSurge, c);
        surge.knobs[kPress] = 1.0f;
        EXPECT_GT(steadyGainDb(surge, sine(1000.0, 0.9, 24000)), -0.05) << c;
        SlotParams safe = multibandCard(kBassSafe, c);
        safe.knobs[kRaise] = 1.0f;
        EXPECT_LT(steadyGainDb(safe, sine(40.0, 0.003, 48000)), 0.05) << c;
    }
    // The same settings on Three Band squash loud and lift quiet sounds.
    SlotParams three = multibandCard(kThreeBand);
    three.knobs[kPress] = 1.0f;
    three.knobs[kRaise] = 1.0f;
    EXPECT_LT(steadyGainDb(three, sine(1000.0, 0.9, 24000)), -3.0);
    EXPECT_GT(steadyGainDb(three, sine(40.0, 0.003, 48000)), 3.0);
}

// Time for the gain to win back half of its squash after the input drops.
double halfRecoverySeconds(float chase)
{
    SlotParams s = multibandCard(kGentle, 4); // "Long Tail": 810 ms release
    s.knobs[kRaise] = 0.0f;
    s.knobs[kChase] = chase;
    const size_t loud = 48000, total = 48000 * 6;
    Pair in = sine(1000.0, 0.9, total);
    for (size_t i = loud; i < total; ++i) {
        in.l[i] *= 0.03f;
        in.r[i] *= 0.03f;
    }
    const Pair out = renderMultiband(s, in);
    const size_t w = 48; // 1 ms windows, a whole number of cycles
    auto gainAt = [&](size_t at) { return 20.0 * std::log10(rms(out.l, at, at + w) / rms(in.l, at, at + w)); };
    const double squashed = gainAt(loud - w);
    const double settled = 0.0; // the split is flat at 1 kHz
    // The crossovers ring for a few ms after the abrupt drop.
    for (size_t at = loud + 20 * w; at + w <= total; at += w)
        if (gainAt(at) > (squashed + settled) / 2.0)
            return double(at - loud) / kRate;
    return -1.0;
}

TEST(MultibandTest, ChaseScalesTheTimesFourfold)
{
    const double slow = halfRecoverySeconds(0.0), mid = halfRecoverySeconds(0.5), fast = halfRecoverySeconds(1.0);
    ASSERT_GT(fast, 0.0);
    EXPECT_NEAR(mid, 0.81 * std::log(2.0), 0.06);
    EXPECT_NEAR(slow / mid, 4.0, 0.3);
    EXPECT_NEAR(mid / fast, 4.0, 0.6); // the detector's own 5 ms lag counts more here
}

// Mid-Side works on the side on its own: a loud mid does not squash it, and
// a mono-low character leaves the side's lows in place.
TEST(MultibandTest, MidSideBandsAreIndependent)
{
    const size_t n = 24000;
    const Pair mid = sine(1000.0, 0.8, n), sideHigh = sine(1100.0, 0.02, n), sideLow = sine(50.0, 0.02, n);
    Pair both, sideOnly;
    for (size_t i = 0; i < n; ++i) {
        const float side = sideHigh.l[i] + sideLow.l[i];
        both.l.push_back(mid.l[i] + side);
        both.r.push_back(mid.l[i] - side);
        sideOnly.l.push_back(side);
        sideOnly.r.push_back(-side);
    }
    for (int type : {kThreeBand, kBassSafe}) {
        SlotParams s = multibandCard(type, 1);
        s.params.menu2 = kMidSide;
        const Pair a = renderMultiband(s, both), b = renderMultiband(s, sideOnly);
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR((a.l[i] - a.r[i]) / 2.0f, (b.l[i] - b.r[i]) / 2.0f, 1e-6f) << type << " " << i;
        // Linked, the loud mid pulls the side down too ("Mono Low" even removes it).
        s.params.menu2 = kLinked;
        const Pair c = renderMultiband(s, both);
        double diff = 0.0;
        for (size_t i = n / 2; i < n; ++i)
            diff = std::max(diff, std::abs(double(c.l[i] - c.r[i]) / 2.0 - double(b.l[i] - b.r[i]) / 2.0));
        EXPECT_GT(diff, 1e-3) << type;
    }
}

TEST(MultibandTest, NullKnobsAndWildMenusStayFinite)
{
    auto fx = makeMultiband();
    fx->prepare(kRate, 4096);
    Params p;
    p.type = 99;
    p.menu1 = -5;
    p.menu2 = 42;
    p.pill1 = true;
    Pair io = sine(200.0, 4.0, 4800);
    fx->process(p, io.l.data(), io.r.data(), int(io.l.size()), test::fixedTime());
    for (size_t i = 0; i < io.l.size(); ++i)
        ASSERT_TRUE(std::isfinite(io.l[i]) && std::isfinite(io.r[i])) << i;
}

// A new instance that takes over a loud signal (as when a program replaces
// a sounding one, and the engine tells it so) is no louder over its first
// 50 ms than once settled, for every character, on noise and on a low sine.
TEST(MultibandTest, AStartIntoALoudSignalIsNoLouderThanItsSteadyState)
{
    constexpr size_t kFrames = size_t(2.0 * kRate), kStart = size_t(0.05 * kRate), kSettled = size_t(kRate);
    Pair noisy;
    test::noise(noisy.l, noisy.r, kFrames, 0.9f, 5);
    const Pair low = sine(80.0, 0.9, kFrames, std::numbers::pi / 2.0); // met at its crest, already sounding
    const Pair loud[2] = {noisy, low};
    float worst = 0.0f;
    for (int type = 0; type < 8; ++type)
        for (int character = 0; character < 8; ++character)
            for (int signal = 0; signal < 2; ++signal) {
                SlotParams s = multibandCard(type, character);
                s.knobs[kAmount] = multibandNorm(kAmount, 80.0f);
                const Pair out = renderMultiband(s, loud[signal], true);
                const float ratio = test::stereoPeak(out, 0, kStart) / test::stereoPeak(out, kSettled, kFrames);
                worst = std::max(worst, ratio);
                EXPECT_LE(ratio, 1.0593f) << "type " << type << " character " << character << " signal " << signal;
            }
    std::printf("highest start against the settled peak: %.3f\n", double(worst));
}

} // namespace
} // namespace vtl::fx::multiband_test
