/*
 * Checks the distortion type by type, mostly by calling the per-sample shaper nonlin() directly on
 * one channel and comparing it with a closed formula, a hand-worked value or a measured spectrum.
 * A test takes a card for a type and character, changes knobs in plain units, and then calls
 * configured() for an instance with those settings; a later knob change is followed by a new
 * instance. The shaper reads per-channel state such as the peak, pitch and drive envelope, so
 * tests that skip process() set those fields by hand. The last test runs process() on whole blocks
 * and then inspects the state left behind.
 */
#include "DistortionKit.h"

#include "common/TestConstants.h"
#include "content/WavetableData.h"
#include "fx/Distortion.h"
#include "fx/DistortionEffect.h"
#include "fx/FxInstanceData.h"
#include "fx/SoftClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace vtl::fx {
namespace {

using namespace test;

using vtl::test::kPi;

// Amplitude of harmonic k of a whole number of periods (`period` samples each).
double dft(const std::vector<float>& v, int period, int k)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < v.size(); ++i) {
        const double phi = 2.0 * kPi * k * double(i) / period;
        re += v[i] * std::cos(phi);
        im += v[i] * std::sin(phi);
    }
    return 2.0 * std::hypot(re, im) / double(v.size());
}

// One channel's shaper over `periods` of a sine of `period` samples, after one period to settle.
std::vector<float> shapeSine(Distortion& fx, double amplitude, int period, int periods)
{
    std::vector<float> out;
    for (int i = 0; i < period * (periods + 1); ++i) {
        const float y = fx.nonlin(fx.chans[0], float(amplitude * std::sin(2.0 * kPi * i / period)), 0);
        if (i >= period)
            out.push_back(y);
    }
    return out;
}

TEST(DistortionDiode, DiodeAndAsymThresholds)
{
    auto silicon = configured(card(9, 0)); // Knee 50, Asym 0: p = 6.5
    // At the 0.7 threshold the normalised input is 1, and the curve reaches 2^(-1/6.5), about
    // 0.899 of its ceiling. The same magnitude is expected on both sides because Asym is 0.
    EXPECT_NEAR(silicon->nonlin(silicon->chans[0], 0.7f, 0), std::pow(2.0, -1.0 / 6.5), 1e-5);
    EXPECT_NEAR(silicon->nonlin(silicon->chans[0], -0.7f, 0), -std::pow(2.0, -1.0 / 6.5), 1e-5);

    auto geSi = configured(card(11, 0)); // positive towards 1, negative towards 0.7 / 0.35
    EXPECT_NEAR(geSi->nonlin(geSi->chans[0], 50.0f, 0), 1.0, 1e-3);
    EXPECT_NEAR(geSi->nonlin(geSi->chans[0], -50.0f, 0), -2.0, 1e-2);
    for (float x : {0.1f, 0.3f, 0.6f}) {
        EXPECT_NEAR(geSi->nonlin(geSi->chans[0], x, 0), powClipRef(x / 0.35, 2.0), 1e-5);
        // The negative side has its own threshold, 0.7, but is divided by the 0.35 of the positive
        // side. Near zero both sides therefore have the same slope, x / 0.35, and the curve has no
        // kink there.
        EXPECT_NEAR(geSi->nonlin(geSi->chans[0], -x, 0), 0.7 * powClipRef(-x / 0.7, 6.5) / 0.35, 1e-5);
    }
}

TEST(DistortionDiode, RectifyHalvesOrDoublesTheFrequency)
{
    constexpr int kPeriod = 96;
    SlotParams s = card(12, 3); // "Octave Up": g itself
    setPlain(s, 1, -100.0f);
    auto half = configured(s);
    const std::vector<float> h = shapeSine(*half, 0.5, kPeriod, 20);
    setPlain(s, 1, 0.0f);
    auto full = configured(s);
    const std::vector<float> f = shapeSine(*full, 0.5, kPeriod, 20);
    // Half-wave: the fundamental stays, at about half the sine's amplitude.
    EXPECT_GT(dft(h, kPeriod, 1), 0.4 * dft(h, kPeriod, 2));
    for (size_t i = 0; i < h.size(); ++i)
        ASSERT_GE(h[i], 0.0f) << i;
    // Full-wave: the fundamental vanishes, the octave carries the sound.
    EXPECT_LT(dft(f, kPeriod, 1), 1e-3 * dft(f, kPeriod, 2));
    // The ratio above says nothing about level, so the octave must also have a real amplitude of
    // its own.
    EXPECT_GT(dft(f, kPeriod, 2), 0.1);
}

TEST(DistortionDiode, DeadZone)
{
    SlotParams s = card(9, 0);
    auto open = configured(s);
    setPlain(s, 9, 60.0f); // Dead Zone
    auto gated = configured(s);
    // The dead zone scales with the tracked peak, so the peak is set to 1 by hand. Both instances
    // get it, which leaves the knob as their one difference.
    for (auto* fx : {open.get(), gated.get()})
        fx->chans[0].peak = 1.0f;
    // Zone z = 1 * 0.6 * 0.3: inputs under z / 2 fall to 0.
    for (float x : {0.02f, -0.05f, 0.089f})
        EXPECT_EQ(gated->nonlin(gated->chans[0], x, 0), 0.0f) << x;
    // The zone is 0.18 wide and its half is 0.09: 0.089 above is just inside, while 0.2 is clearly
    // outside and must pass.
    EXPECT_NE(gated->nonlin(gated->chans[0], 0.2f, 0), 0.0f);
    // Dead Zone 0 changes nothing: the plain Silicon curve.
    for (float x : {0.02f, -0.3f, 0.7f})
        EXPECT_NEAR(open->nonlin(open->chans[0], x, 0), powClipRef(x / 0.7, 6.5) * 0.7 / 0.7 * 1.0, 1e-5) << x;
}

TEST(DistortionFold, LinearAndSineFoldStages)
{
    SlotParams s = card(13, 0);
    setPlain(s, 7, 1.0f); // Stages 1
    auto once = configured(s);
    // The part above 1 is mirrored: 2 - 3.5 = -1.5. With a single stage, nothing folds the new
    // overshoot below -1.
    EXPECT_NEAR(once->nonlin(once->chans[0], 3.5f, 0), -1.5f, 1e-6f); // one reflection, then clamped
    setPlain(s, 7, 2.0f);
    auto twice = configured(s);
    // The second stage mirrors -1.5 at -1: -2 + 1.5 = -0.5, which is back in range.
    EXPECT_NEAR(twice->nonlin(twice->chans[0], 3.5f, 0), -0.5f, 1e-6f);

    SlotParams sine = card(14, 0);
    setPlain(sine, 7, 1.0f);
    setPlain(sine, 9, 100.0f); // Rebound: the fold alone
    // With one stage the sine stops at its first crest, so every input from 1 upwards stays at 1
    // instead of folding back.
    auto limited = configured(sine);
    for (float x : {1.0f, 3.0f, 50.0f})
        EXPECT_NEAR(limited->nonlin(limited->chans[0], x, 0), 1.0f, 1e-6f) << x;
    setPlain(sine, 7, 6.0f);
    auto folding = configured(sine);
    // Six stages leave room for input 2 to go past the crest: sin(2 * pi / 2) is 0, where the
    // single stage above would hold 1.
    EXPECT_NEAR(folding->nonlin(folding->chans[0], 2.0f, 0), std::sin(2.0 * 1.0 * kPi / 2.0), 1e-5);
}

TEST(DistortionFold, WestCoastWithinRangeAndTrackScaling)
{
    SlotParams s = card(15, 0);
    setPlain(s, 9, 0.0f); // Rebound 0
    auto fx = configured(s);
    // Sweeps inputs from -20 to 20 in steps of 0.05, far past the first folds, to show that the
    // output never leaves -1..1.
    for (int i = -400; i <= 400; ++i) {
        const float y = fx->nonlin(fx->chans[0], 0.05f * float(i), 0);
        ASSERT_LE(std::abs(y), 1.0f) << i;
    }
    // Track: 220 Hz leaves the input as it is, 55 Hz doubles it.
    SlotParams t = card(14, 0);
    t.params.pill2 = true;
    auto tracked = configured(t);
    auto plain = configured(card(14, 0));
    tracked->chans[0].pitchHz = 220.0f;
    EXPECT_EQ(tracked->nonlin(tracked->chans[0], 0.3f, 0), plain->nonlin(plain->chans[0], 0.3f, 0));
    // A quarter of 220 Hz doubles the input rather than quadrupling it, which fits a square root
    // law: sqrt(220 / 55) = 2. Doubling is exact in floating point, so the results can be compared
    // for equality.
    tracked->chans[0].pitchHz = 55.0f;
    EXPECT_EQ(tracked->nonlin(tracked->chans[0], 0.3f, 0), plain->nonlin(plain->chans[0], 0.6f, 0));
}

TEST(DistortionShaper, CurveTypes)
{
    SlotParams s = card(16, 0);
    setPlain(s, 1, 0.0f); // Morph 0
    auto straight = configured(s);
    for (float x : {-0.7f, 0.2f, 0.9f})
        EXPECT_EQ(straight->nonlin(straight->chans[0], x, 0), x);
    setPlain(s, 10, 50.0f); // Beyond 50: folds back at the edges
    auto folded = configured(s);
    // Inputs past an edge are mirrored there: 2 - 1.3 = 0.7 at the top, and -2 + 2.5 = 0.5 at the
    // bottom.
    EXPECT_NEAR(folded->nonlin(folded->chans[0], 1.3f, 0), 0.7f, 1e-6f);
    EXPECT_NEAR(folded->nonlin(folded->chans[0], -2.5f, 0), 0.5f, 1e-6f);
    setPlain(s, 10, 100.0f); // Beyond 100: wraps around
    auto wrapped = configured(s);
    // Wrapping moves the input by the full width of 2 instead: 1.3 - 2 = -0.7.
    EXPECT_NEAR(wrapped->nonlin(wrapped->chans[0], 1.3f, 0), -0.7f, 1e-6f);

    auto full = configured(card(16, 0));
    EXPECT_FLOAT_EQ(full->nonlin(full->chans[0], 1.0f, 0), 1.0f);
    EXPECT_NEAR(full->nonlin(full->chans[0], 0.3f, 0), std::tanh(0.6) / std::tanh(2.0), 1e-4);

    auto glass = configured(card(16, 3));
    for (float v : {-0.8f, 0.1f, 0.45f}) {
        const double b = std::tanh(2.0 * v) / std::tanh(2.0);
        // This is b + 0.25 * (b - v): the curve's distance from the straight line is enlarged by a
        // quarter. For v = 0.45, b is about 0.743 and the result about 0.816.
        EXPECT_NEAR(glass->nonlin(glass->chans[0], v, 0), 1.25 * b - 0.25 * v, 1e-4) << v;
    }
    auto razor = configured(card(16, 2));
    for (int i = -60; i <= 60; ++i) {
        const float y = razor->nonlin(razor->chans[0], float(i) / 50.0f, 0);
        bool found = false;
        // The output must be exactly one of 33 table entries, 32 apart, so the comparison has no
        // tolerance. An interpolated value between two steps would fail. The inputs reach ±1.2 to
        // cover the edges too.
        for (int e = 0; e <= 32; ++e)
            found = found || y == razor->curveTable[size_t(32 * e)];
        ASSERT_TRUE(found) << i;
    }
    // "Sym" keeps the odd part of an asymmetric curve.
    SlotParams sym = card(17, 0);
    sym.params.pill2 = true;
    auto odd = configured(sym);
    auto direct = configured(card(17, 0));
    for (float v : {0.2f, 0.6f}) {
        // The odd part of a curve f is (f(v) - f(-v)) / 2. Both values come from the same curve
        // without "Sym", so the test does not need to know its shape.
        const float up = direct->nonlin(direct->chans[0], v, 0);
        const float down = direct->nonlin(direct->chans[0], -v, 0);
        EXPECT_NEAR(odd->nonlin(odd->chans[0], v, 0), (up - down) / 2.0f, 1e-6f);
        EXPECT_NEAR(odd->nonlin(odd->chans[0], -v, 0), -(up - down) / 2.0f, 1e-6f);
    }
}

TEST(DistortionShaper, HarmonicsFollowChebyshev)
{
    constexpr int kPeriod = 128;
    for (int h : {2, 3, 5, 9}) {
        auto fx = configured(card(18, 0));
        FxInstanceData data;
        data.extra.assign(32, 0.0f);
        // Bar index h - 1 drives harmonic h. All other bars are 0, so the output should hold that
        // harmonic alone.
        data.extra[size_t(h - 1)] = 1.0f; // one bar, no fundamental
        fx->setInstanceData(&data, nullptr);
        // nonlin() is called without process(), so the drive gain and envelope that the harmonic
        // level depends on are set here.
        fx->gainNow = 2.0f; // drive 100 %
        fx->chans[0].driveEnv = 1.0f;
        for (int i = 0; i < kPeriod; ++i) {
            // The input has to be a full-scale cosine: the Chebyshev polynomial of order h turns
            // cos(theta) into cos(h * theta). For h = 2 that is 2 * cos^2(theta) - 1 = cos(2 *
            // theta).
            const double theta = 2.0 * kPi * i / kPeriod;
            // amp 2, norm 0.7 * 2: the output is cos(h theta) / 0.7.
            const float y = fx->nonlin(fx->chans[0], float(std::cos(theta)), 0);
            ASSERT_NEAR(0.7 * y, std::cos(h * theta), 2e-4) << h << " " << i;
        }
    }
    // "Pure" bars: harmonics 2 and 3 at 0.5 and 0.25 of the drive gain.
    for (float gain : {0.0f, 0.4f, 1.0f}) {
        for (bool sym : {false, true}) {
            SlotParams s = card(18, 0);
            s.params.pill2 = sym;
            auto fx = configured(s);
            fx->gainNow = gain;
            fx->chans[0].driveEnv = 1.0f;
            std::vector<float> out;
            for (int i = 0; i < kPeriod * 4; ++i)
                out.push_back(fx->nonlin(fx->chans[0], float(std::cos(2.0 * kPi * i / kPeriod)), 0));
            const double f1 = dft(out, kPeriod, 1);
            // Ratios to the fundamental cancel the output scaling. At gain 0.4 harmonic 2 is
            // expected at 0.2 and harmonic 3 at 0.1; the symmetric setting removes the even
            // harmonic and leaves the odd one as it was.
            EXPECT_NEAR(dft(out, kPeriod, 2) / f1, sym ? 0.0 : 0.5 * gain, 1e-4) << gain;
            EXPECT_NEAR(dft(out, kPeriod, 3) / f1, 0.25 * gain, 1e-4) << gain;
            if (gain == 0.0f) {
                EXPECT_NEAR(f1, 1.0, 1e-4); // the input itself
            }
        }
    }
}

TEST(DistortionShaper, TableFramesAsTransferFunctions)
{
    SlotParams s = card(19, 0);
    setPlain(s, 1, 0.0f); // frame 0
    auto fx = configured(s);
    // The gain for a tiny input serves as the reference slope. The loop below then checks that the
    // curve stays nearly straight up to 0.05 and is odd around zero.
    const float slope = fx->nonlin(fx->chans[0], 0.01f, 0) / 0.01f;
    EXPECT_GT(slope, 0.5f);
    for (float x : {0.002f, 0.02f, 0.05f}) {
        EXPECT_NEAR(fx->nonlin(fx->chans[0], x, 0) / x, slope, 0.01f * slope) << x;
        EXPECT_NEAR(fx->nonlin(fx->chans[0], -x, 0), -fx->nonlin(fx->chans[0], x, 0), 1e-6f);
    }

    // A one-frame oscillator table fills all 16 frames.
    auto table = std::make_shared<WavetableData>();
    table->frameCount = 1;
    table->levels[0].resize(2048);
    for (int j = 0; j < 2048; ++j)
        table->levels[0][size_t(j)] = 0.5f * float(std::sin(2.0 * kPi * j / 2048.0));
    FxInstanceData data;
    data.extra.assign(33, 0.0f);
    // Entry 32 follows the 32 bar values. Set to 1 here, it goes with the table placed in
    // runtimeTables[0].
    data.extra[32] = 1.0f;
    data.runtimeTables[0] = table;
    fx->setInstanceData(&data, nullptr);
    // The source sine peaks at 0.5, and the factor 2 in the check shows that it is scaled up to a
    // peak of 1. All 16 frames must hold the same cycle.
    for (int f = 0; f < 16; ++f)
        for (int j = 0; j < 2048; j += 128)
            ASSERT_NEAR(fx->oscTable[size_t(f * 2048 + j)], 2.0f * table->levels[0][size_t(j)], 1e-6f) << f;
    EXPECT_NEAR(fx->nonlin(fx->chans[0], 1.0f, 0), 1.0f, 1e-6f); // a quarter cycle of the sine
}

TEST(DistortionDigital, BitcrushCodes)
{
    SlotParams s = card(21, 0);
    setPlain(s, 1, 16.0f);
    auto fx = configured(s);
    // At 16 bits one side has 32768 steps: 0.1 * 32768 = 3276.8, which rounds to 3277. The
    // negative input must land on the mirrored code.
    EXPECT_EQ(fx->nonlin(fx->chans[0], 0.1f, 0), 3277.0f / 32768.0f);
    EXPECT_EQ(fx->nonlin(fx->chans[0], -0.1f, 0), -3277.0f / 32768.0f);

    SlotParams z = card(21, 1);
    setPlain(z, 1, 4.0f);
    auto zero = configured(z);
    // Four bits give 8 steps per side. This character places its levels halfway between steps, so
    // silence becomes 0.5 / 8 = 0.0625 and no input can produce an exact 0.
    EXPECT_EQ(zero->nonlin(zero->chans[0], 0.0f, 0), 0.5f / 8.0f);
    for (int i = -200; i <= 200; ++i)
        ASSERT_NE(zero->nonlin(zero->chans[0], float(i) / 173.0f, 0), 0.0f) << i;
}

TEST(DistortionDigital, CompandersFollowG711)
{
    // Both laws map a magnitude of 0..1 to 0..1. Applying them to the output undoes the expansion
    // and shows which companded step was chosen.
    auto muLaw = [](double a) { return std::log1p(255.0 * a) / std::log(256.0); };
    auto aLaw = [](double a) {
        const double A = 87.6;
        return (a < 1.0 / A ? A * a : 1.0 + std::log(A * a)) / (1.0 + std::log(A));
    };
    for (int character : {3, 4}) {
        SlotParams s = card(21, character);
        setPlain(s, 1, 8.0f);
        auto fx = configured(s);
        // The value 0.0114 lies just below the A-law corner at 1 / 87.6, about 0.011416, so both
        // sides of the corner are covered.
        for (double x : {0.001, 0.005, 0.0114, 0.03, 0.2, 0.77, -0.4}) {
            const double y = fx->nonlin(fx->chans[0], float(x), 0);
            EXPECT_EQ(std::signbit(y), std::signbit(x));
            const double c = character == 3 ? muLaw(std::abs(y)) : aLaw(std::abs(y));
            const double cx = character == 3 ? muLaw(std::abs(x)) : aLaw(std::abs(x));
            // The sign takes one of the 8 bits, leaving 128 steps for the magnitude, so c * 128
            // must be close to a whole number.
            EXPECT_NEAR(c * 128.0, std::round(c * 128.0), 2e-3) << x; // on the 8-bit companded grid
            EXPECT_LE(std::abs(c - cx), 0.5 / 128.0 + 1e-6) << x;     // the nearest step
        }
        if (character == 4) {
            // Below 1 / 87.6 the A-law is linear: equal steps in the input.
            const double step = 1.0 / 128.0 * (1.0 + std::log(87.6)) / 87.6;
            EXPECT_NEAR(fx->nonlin(fx->chans[0], float(3.1 * step), 0), 3.0 * step, 1e-7);
        }
    }
}

TEST(DistortionDigital, ClocksAndSecondCrush)
{
    // The Rate role at 48000 (its default) leaves the second crush off.
    SlotParams s = card(21, 0);
    setPlain(s, 1, 16.0f);
    auto fx = configured(s);
    // Starting at 2, outside the sine's range, makes the first sample count as a change. A total
    // of 480 then means that no sample was held.
    float previous = 2.0f;
    int changes = 0;
    for (int i = 0; i < 480; ++i) {
        const float y = fx->nonlin(fx->chans[0], float(std::sin(0.05 * i)), 0);
        changes += y != previous;
        previous = y;
    }
    EXPECT_EQ(changes, 480);

    // Downsample at Ultra holds at the set rate in hertz.
    for (int quality : {0, 3}) {
        SlotParams d = card(20, 0, quality);
        setPlain(d, 1, 4000.0f);
        setPlain(d, 6, 16.0f); // Bits
        auto down = configured(d);
        // Each quality step doubles the number of shaper samples in a second, from 48000 at 0 to
        // 384000 at 3. The loop covers one second at that rate, so the number of changes equals
        // the hold rate in hertz. The 997 Hz sine does not divide 4000 evenly, which keeps
        // successive held values apart.
        const int E = 48000 << quality;
        previous = 2.0f;
        changes = 0;
        for (int i = 0; i < E; ++i) {
            const float y = down->nonlin(down->chans[0], float(std::sin(2.0 * kPi * 997.0 * i / E)), 0);
            changes += y != previous;
            previous = y;
        }
        EXPECT_NEAR(changes, 4000, 2) << quality;
    }
}

TEST(DistortionDigital, Overflow)
{
    for (int character : {0, 3, 6}) {
        SlotParams s = card(22, character);
        setPlain(s, 1, 0.0f); // Wrap 0: g = 1
        auto fx = configured(s);
        for (float x : {-0.99f, -0.3f, 0.0f, 0.5f, 0.999f})
            EXPECT_EQ(fx->nonlin(fx->chans[0], x, 0), x) << character << " " << x;
    }
    SlotParams s = card(22, 0);
    setPlain(s, 1, 0.0f);
    auto wrap = configured(s);
    // The input passes the top by 0.5 and comes back in from the bottom: 1.5 - 2 = -0.5.
    EXPECT_NEAR(wrap->nonlin(wrap->chans[0], 1.5f, 0), -0.5f, 1e-6f);

    SlotParams x = card(22, 4);
    auto xr = configured(x); // Wrap 40: g = 0.64
    const float g = 0.64f;
    for (float v : {0.1f, -0.3f, 0.6f}) {
        // The input is divided by g, rounded on the 16-bit scale and multiplied by g again. Even
        // 0.6 / 0.64 = 0.9375 stays below 1, so none of these inputs overflows and the rounding is
        // the whole effect.
        const float want = g * float(std::round(32767.0 * v / g)) / 32767.0f;
        EXPECT_NEAR(xr->nonlin(xr->chans[0], v, 0), want, 1e-7f) << v;
    }
    // Every character at extreme levels stays finite and within ±2.
    for (int c = 0; c < 8; ++c) {
        auto fx = configured(card(22, c));
        for (float v : {1e9f, -1e9f, 3.3e5f, -7.7f, 0.999f})
            ASSERT_LE(std::abs(fx->nonlin(fx->chans[0], v, 0)), 2.0f) << c << " " << v;
    }
}

TEST(DistortionDigital, FeedbackStaysBounded)
{
    SlotParams s = card(21, 0);
    setPlain(s, 11, 100.0f); // Feedback
    auto fx = configured(s);
    // A constant input for 48000 samples gives the loop time to build up, should its gain be too
    // high.
    for (int i = 0; i < 48000; ++i) {
        const float y = fx->nonlin(fx->chans[0], 0.9f, 0);
        ASSERT_LE(std::abs(y), 2.0f) << i;
        // The feedback memory is checked as well, because a limited output could hide a stored
        // value that has run away.
        ASSERT_TRUE(std::isfinite(fx->chans[0].mem.digitalFb)) << i;
    }
}

// Every float of a channel's shaper memories is finite.
bool memoriesFinite(const Distortion::Chan& ch)
{
    // Reads the whole memory struct as an array of floats, so a new float member is covered
    // without a change here. This holds only while the struct is trivially copyable and made of
    // floats: the bits of another type would be taken for a float and could look non-finite.
    constexpr size_t n = sizeof(Distortion::Memory) / sizeof(float);
    float values[n];
    std::memcpy(values, &ch.mem, sizeof(values));
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    // These envelopes and filter states sit outside mem, so each is listed by name, and a new one
    // has to be added by hand.
    for (float v : {ch.peak, ch.driveEnv, ch.sagEnv, ch.inEnv, ch.emphLp, ch.deemphLp, ch.toneLp, ch.sagLp, ch.dcY})
        if (!std::isfinite(v))
            return false;
    return true;
}

TEST(DistortionPath, EveryTypeStaysFiniteOverADriveSweep)
{
    test::warmTables();
    for (int type = 0; type < 23; ++type)
        for (int quality = 0; quality < 4; ++quality) {
            for (int character : {0, 3, 7}) {
                SlotParams s = card(type, character, quality);
                // Raises knobs 4 to 11 to 0.8 of their normalised range, so that the further
                // controls take part as well as the main ones.
                for (int k = 4; k < 12; ++k)
                    s.knobs[size_t(k)] = 0.8f;
                auto fx = std::make_unique<Distortion>();
                fx->prepare(48000.0, 4096);
                std::vector<float> l, r;
                test::noise(l, r, 4096, 1.0f, uint64_t(type + 1));
                for (size_t i = 0; i < l.size(); ++i) {
                    // The overloaded first half comes before the normal one on purpose: a state
                    // that turned non-finite under overload would carry into the later samples or
                    // show up in the memory check.
                    const float level = i < 2048 ? 9e5f : 0.3f; // up to the base's limit, then normal
                    l[i] *= level;
                    r[i] *= level;
                }
                for (size_t at = 0; at < l.size(); at += 256) {
                    // Drive moves once per block of 256 samples, over 16 blocks. The loud half
                    // covers 0 to 43.75 % and the normal half 50 to 93.75 %.
                    s.knobs[0] = float(at) / float(l.size()); // Drive 0..100 %
                    fx->process(s.params, l.data() + at, r.data() + at, 256, test::fixedTime());
                }
                for (size_t i = 0; i < l.size(); ++i)
                    ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << type << " " << quality << " " << i;
                // The states are checked in addition to the output, since a bad value in a memory
                // need not have reached the samples yet.
                EXPECT_TRUE(memoriesFinite(fx->chans[0]) && memoriesFinite(fx->chans[1]))
                    << type << " " << quality << " " << character;
            }
        }
}

} // namespace
} // namespace vtl::fx
