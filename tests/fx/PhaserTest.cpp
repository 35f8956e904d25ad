#include "ModDelayKit.h"

#include "common/TestConstants.h"
#include "fx/Phaser.h"
#include "fx/SoftClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace vtl::fx::phaser_test {
namespace {

using test::kModRate;
using test::SlotParams;

enum Knob { kRate = 0, kDepth, kFdbk, kMix, kCenter, kStages, kSpread, kStereo, kTouch, kLag, kFloor, kColor };
enum Type { kNinety = 0, kStone, kDuo, kTwelve, kKraut, kVibe, kBarber, kEnvy, kSteps };

using vtl::test::kPi;

SlotParams phaser(int type, int character)
{
    SlotParams s = SlotParams::card(int(Kind::Phaser), type);
    s.params.menu1 = character;
    return s;
}

float phaserNorm(int knob, float plain)
{
    return PhaserDesc().knobs[size_t(knob)].toNorm(plain);
}

// The loop's one-pole colour coefficient with the Color knob at 0.
double brightColour()
{
    return 1.0 - std::exp(-2.0 * kPi * std::min(1500.0 * 13.333333, 0.49 * kModRate) / kModRate);
}

// A linear model of one channel at a fixed sweep, in double: n first-order
// allpasses (exact bilinear tangent) spaced by `ratio` around f0, with the
// output fed back through a one-sample delay and a one-pole low-pass.
struct Model {
    int stages = 4;
    double ratio = 1.0;
    double f0 = 700.0;
    double g = 0.0;
    double dry = 0.5, wet = 0.5;

    std::complex<double> chain(double f, double base) const
    {
        const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * f / kModRate);
        std::complex<double> a = 1.0;
        for (int s = 0; s < stages; ++s) {
            const double fs = base * std::pow(ratio, double(s) - double(stages - 1) / 2.0);
            const double t = std::tan(kPi * std::min(fs, 0.36 * kModRate) / kModRate);
            const double c = (t - 1.0) / (t + 1.0);
            a *= (c + zi) / (1.0 + c * zi);
        }
        const double k = brightColour();
        const std::complex<double> lp = k / (1.0 - (1.0 - k) * zi);
        return a / (1.0 - g * zi * lp * a);
    }
    double gain(double f) const { return std::abs(dry + wet * chain(f, f0)); }
};

// The steady gain of the left and right outputs for a sine at f, measured
// over the last 0.1 s of `seconds`.
std::pair<double, double> measuredGain(const SlotParams& s, double f, double seconds)
{
    const size_t frames = size_t(seconds * kModRate);
    std::vector<float> l(frames), r(frames);
    for (size_t i = 0; i < frames; ++i)
        l[i] = r[i] = float(0.01 * std::sin(2.0 * kPi * f * double(i) / kModRate));
    const std::vector<float> in(l.end() - 4800, l.end());
    auto fx = makePhaser();
    test::playThrough(*fx, s, l, r);
    const double ref = test::toneLevel(in, f);
    return {test::toneLevel(std::vector<float>(l.end() - 4800, l.end()), f) / ref,
            test::toneLevel(std::vector<float>(r.end() - 4800, r.end()), f) / ref};
}

constexpr double kProbes[] = {150, 400, 700, 1200, 2500, 6000};

void expectModel(const SlotParams& s, const Model& m)
{
    for (double f : kProbes) {
        const auto [gl, gr] = measuredGain(s, f, 0.5);
        EXPECT_NEAR(gl, m.gain(f), 0.01) << f << " Hz";
        EXPECT_NEAR(gr, m.gain(f), 0.01) << f << " Hz";
    }
}

// With the sweep held still the phaser is the allpass chain of its stage
// count, spacing, feedback and mix.
TEST(PhaserTest, StillSweepMatchesTheAllpassChain)
{
    struct Case {
        const char* name;
        int type, character;
        float stagesKnob, fdbk, mix;
        bool invert;
        Model model;
    };
    const double twelveRatio = std::exp2(1.2 * 0.15);
    const double sixteenLowest = std::pow(twelveRatio, 11.5) * 20.0 / std::tan(kPi / 48.0);
    const Case cases[] = {
        {"defaults", kNinety, 0, 0.5f, 0.3f, 1.0f, false, {4, 1.0, 700.0, 0.27, 0.5, 0.5}},
        {"Stages 0", kNinety, 0, 0.0f, 0.3f, 1.0f, false, {2, 1.0, 700.0, 0.27, 0.5, 0.5}},
        {"Stages 100", kNinety, 0, 1.0f, 0.3f, 1.0f, false, {8, 1.0, 700.0, 0.27, 0.5, 0.5}},
        {"Mix 40", kNinety, 0, 0.5f, 0.3f, 0.4f, false, {4, 1.0, 700.0, 0.27, 0.8, 0.2}},
        {"Wide Stagger", kNinety, 6, 0.5f, 0.0f, 1.0f, false, {4, std::exp2(0.6), 700.0, 0.1, 0.5, 0.5}},
        {"Negative", kNinety, 7, 0.5f, 0.3f, 1.0f, false, {4, 1.0, 700.0, -0.67, 0.5, 0.5}},
        {"Negative, Invert", kNinety, 7, 0.5f, 0.3f, 1.0f, true, {4, 1.0, 700.0, 0.67, 0.5, 0.5}},
        {"Script 74, Invert", kNinety, 0, 0.5f, 0.3f, 1.0f, true, {4, 1.0, 700.0, -0.27, 0.5, 0.5}},
        {"Sixteen Pole at 100 (floor-limited)",
         kTwelve,
         3,
         1.0f,
         0.0f,
         1.0f,
         false,
         {24, twelveRatio, sixteenLowest, 0.0, 0.5, 0.5}},
        {"Aux Out at Mix 100", kTwelve, 6, 0.5f, 0.0f, 1.0f, false, {12, twelveRatio, 700.0, 0.0, 0.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotParams s = phaser(c.type, c.character);
        s.knobs[kDepth] = 0.0f;
        s.knobs[kStages] = c.stagesKnob;
        s.knobs[kFdbk] = c.fdbk;
        s.knobs[kMix] = c.mix;
        s.params.pill2 = c.invert;
        expectModel(s, c.model);
    }
}

// The default character's lamp-skew sweep is back at the centre at 13 % of
// its cycle (knee 0.26), where a sine would be 0.73 of the way up.
TEST(PhaserTest, DefaultSweepIsLampSkewedAroundTheCentre)
{
    SlotParams s = SlotParams::card(int(Kind::Phaser));
    ASSERT_EQ(s.params.type, kNinety);
    ASSERT_EQ(s.params.menu1, 0);
    s.knobs[kRate] = 0.0f; // 0.01 Hz: 13 s to phase 0.13
    s.knobs[kStereo] = 0.0f;
    const Model m{4, 1.0, 700.0, 0.27, 0.5, 0.5};
    for (double f : {400.0, 1200.0}) {
        const auto [gl, gr] = measuredGain(s, f, 13.05);
        EXPECT_NEAR(gl, m.gain(f), 0.02) << f;
        EXPECT_NEAR(gr, m.gain(f), 0.02) << f;
    }
    // At 26 % the sweep tops out 1.35 octaves (half of 60 % of 4.5) above.
    const Model top{4, 1.0, 700.0 * std::exp2(1.35), 0.27, 0.5, 0.5};
    for (double f : {700.0, 2500.0}) {
        const auto [gl, gr] = measuredGain(s, f, 26.05);
        EXPECT_NEAR(gl, top.gain(f), 0.02) << f;
    }
}

TEST(PhaserTest, SweepShapesAtTheirKeyPhases)
{
    struct Case {
        int shape;
        double p;
        float skew;
        float want;
    };
    const Case cases[] = {
        {4, 0.0, 0.0f, -1.0f},
        {4, 0.13, 0.0f, 0.0f},
        {4, 0.26, 0.0f, 1.0f},
        {4, 0.63, 0.0f, 0.0f},
        {4, 0.14, 0.9f, 1.0f},
        {4, 0.39, -0.7f, 0.0f},
        {1, 0.25, 0.0f, 1.0f},
        {1, 0.75, 0.0f, -1.0f},
        {3, 0.125, 0.0f, 0.6875f},
        {5, 0.25, 0.0f, -0.5f},
        {2, 0.25, 0.0f, 1.0f},
        {0, 0.75, 0.0f, -1.0f},
        {6, 0.3, 0.0f, float(std::sin(2.6 + 2.0 * 2.0 * kPi / 8.0))},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(phaser::sweepShape(c.p, c.shape, c.skew), c.want, 1e-5) << c.shape << " at " << c.p;
}

TEST(PhaserTest, StageCountsAndAllpassCoefficients)
{
    struct Case {
        float k;
        int base, want;
    };
    for (const Case& c : {Case{0.5f, 4, 4}, Case{0.0f, 4, 2}, Case{1.0f, 4, 8}, Case{1.0f, 16, 24}, Case{0.0f, 2, 2},
                          Case{0.5f, 12, 12}, Case{0.5f, 6, 6}, Case{NAN, 4, 4}})
        EXPECT_EQ(phaser::stageCount(c.k, c.base), c.want) << c.k << " " << c.base;

    for (double f : {20.0, 700.0, 5000.0, 15000.0}) {
        const double t = std::tan(kPi * f / kModRate);
        EXPECT_NEAR(phaser::allpassCoef(float(f), float(kModRate)), (t - 1.0) / (t + 1.0), 1e-3) << f;
    }
    // Above 0.36 of the rate the stage stays there.
    EXPECT_EQ(phaser::allpassCoef(30000.0f, 48000.0f), phaser::allpassCoef(0.36f * 48000.0f, 48000.0f));
}

// The chains carry both channels in vector lanes: the lane forms of the stage
// coefficient and the feedback saturator give the scalar ones' bits, across
// the cap at 0.36 of the rate, the +-4.97 corners and non-finite values.
TEST(PhaserTest, LaneFormsMatchTheScalarOnesBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
    int mismatches = 0;
    std::vector<float> hz = {0.0f,  -0.0f, -50.0f, 0.36f * 48000.0f, std::nextafter(0.36f * 48000.0f, 0.0f),
                             1e30f, inf,   nan};
    for (int i = 0; i < 3000; ++i)
        hz.push_back(10.0f * std::exp2(float(i) / 250.0f));
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (size_t i = 0; i + 4 <= hz.size(); ++i) {
            const Lanes c = phaser::allpassCoef(Lanes{hz[i], hz[i + 1], hz[i + 2], hz[i + 3]}, rate);
            for (int k = 0; k < 4; ++k)
                mismatches += same(c[k], phaser::allpassCoef(hz[i + size_t(k)], rate)) ? 0 : 1;
        }
    std::vector<float> xs = {0.0f, -0.0f, 1e-30f, 4.97f, -4.97f, std::nextafter(4.97f, 0.0f), 1e30f, -inf, inf, nan};
    for (int i = -7000; i <= 7000; ++i)
        xs.push_back(float(i) * 0.001f);
    for (size_t i = 0; i + 4 <= xs.size(); ++i) {
        const Lanes y = tanhP(Lanes{xs[i], xs[i + 1], xs[i + 2], xs[i + 3]});
        for (int k = 0; k < 4; ++k)
            mismatches += same(y[k], tanhP(xs[i + size_t(k)])) ? 0 : 1;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(PhaserTest, RegisterRunsTheEightBitSequenceFromNinety)
{
    const uint8_t want[] = {180, 105, 210, 164, 72, 145, 34, 69};
    uint8_t r = 90;
    for (uint8_t w : want) {
        r = phaser::nextRegister(r);
        EXPECT_EQ(r, w);
    }
}

// The first step is made on the very first sample after a reset: the sweep
// sits at the first step's value, not at the held 0.5 of the reset.
TEST(PhaserTest, StepsStartOnTheFirstSample)
{
    struct Case {
        int character;
        double first; // the first step's value 0..1
    };
    const Case cases[] = {{2, 1.0 / 7.0}, {3, 6.0 / 7.0}, {4, 3.0 / 7.0}, {5, double(180 & 7) / 7.0}, {7, 0.15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        SlotParams s = phaser(kSteps, c.character);
        s.knobs[kRate] = 0.0f;
        s.knobs[kDepth] = 1.0f;
        s.knobs[kFdbk] = 0.0f;
        const double left = 4.5 * (2.0 * c.first - 1.0) * 0.5;
        const Model ml{6, 1.0, 700.0 * std::exp2(left), 0.0, 0.5, 0.5};
        const Model mr{6, 1.0, 700.0 * std::exp2(left * 0.5), 0.0, 0.5, 0.5};
        for (double f : kProbes) {
            const auto [gl, gr] = measuredGain(s, f, 0.4);
            EXPECT_NEAR(gl, ml.gain(f), 0.01) << f;
            EXPECT_NEAR(gr, mr.gain(f), 0.01) << f;
        }
    }
}

// "Counter": the second chain sits as far below the centre as the first sits above.
TEST(PhaserTest, CounterMovesTheSecondChainAgainstTheFirst)
{
    SlotParams s = phaser(kDuo, 4);
    s.params.menu2 = 5; // Ramp: from the bottom at phase 0
    s.knobs[kRate] = 0.0f;
    s.knobs[kDepth] = 1.0f;
    s.knobs[kFdbk] = 0.0f;
    s.knobs[kStereo] = 0.0f;
    const double lagged = 2.25 * (2.0 * 0.45 * 0.01 - 1.0); // the ramp in the middle of the measured window
    const Model a{4, 1.0, 700.0 * std::exp2(lagged), 0.0, 0.5, 0.5};
    const double fa = a.f0, fb = 700.0 * std::exp2(-lagged);
    for (double f : kProbes) {
        const std::complex<double> mean = 0.5 * (a.chain(f, fa) + a.chain(f, fb));
        const auto [gl, gr] = measuredGain(s, f, 0.5);
        EXPECT_NEAR(gl, std::abs(0.5 + 0.5 * mean), 0.015) << f;
    }
}

// Barber sweeps up from the floor over at least two octaves; Center, Touch,
// Lag and Depths below two octaves leave it alone.
TEST(PhaserTest, BarberIgnoresCenterTouchAndLag)
{
    std::vector<float> l0, r0;
    test::noise(l0, r0, 24000, 0.5f);
    auto render = [&](const SlotParams& s) {
        std::vector<float> l = l0, r = r0;
        auto fx = makePhaser();
        test::playThrough(*fx, s, l, r);
        l.insert(l.end(), r.begin(), r.end());
        return l;
    };
    SlotParams s = phaser(kBarber, 0);
    s.knobs[kDepth] = 0.1f;
    const std::vector<float> base = render(s);
    for (int k : {kCenter, kTouch, kLag, kDepth}) {
        SlotParams t = s;
        t.knobs[size_t(k)] = k == kDepth ? 2.0f / 4.5f : 0.9f;
        EXPECT_EQ(render(t), base) << k;
    }
    SlotParams moved = s;
    moved.knobs[kFloor] = phaserNorm(kFloor, 200.0f);
    EXPECT_NE(render(moved), base);
}

// With Touch at 50 the sweep ignores the level: at a fixed loop gain of 0
// the output scales exactly with the input, up to the feedback saturator.
TEST(PhaserTest, TouchAtFiftyLeavesTheSweepAlone)
{
    std::vector<float> l0, r0;
    test::noise(l0, r0, 12000, 0.001f);
    auto deviation = [&](SlotParams s) {
        std::vector<float> l1 = l0, r1 = r0;
        std::vector<float> l2(l0.size()), r2(r0.size());
        for (size_t i = 0; i < l0.size(); ++i)
            l2[i] = 2.0f * l0[i], r2[i] = 2.0f * r0[i];
        auto a = makePhaser();
        auto b = makePhaser();
        test::playThrough(*a, s, l1, r1);
        test::playThrough(*b, s, l2, r2);
        double d = 0.0, peak = 0.0;
        for (size_t i = 0; i < l0.size(); ++i) {
            d = std::max({d, double(std::abs(l2[i] - 2.0f * l1[i])), double(std::abs(r2[i] - 2.0f * r1[i]))});
            peak = std::max(peak, double(std::abs(l2[i])));
        }
        return d / peak;
    };
    for (int type : {kNinety, kStone, kDuo, kTwelve, kKraut, kVibe, kBarber, kSteps}) {
        SCOPED_TRACE(type);
        SlotParams s = phaser(type, 0);
        s.knobs[kFdbk] = 0.0f;
        s.knobs[kRate] = 0.7f;
        EXPECT_LT(deviation(s), 1e-5);
        if (type != kBarber) {
            s.knobs[kTouch] = 1.0f;
            EXPECT_GT(deviation(s), 1e-3);
        }
    }
}

} // namespace
} // namespace vtl::fx::phaser_test
