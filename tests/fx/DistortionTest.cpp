/*
 * Checks the distortion card from its smallest parts up to whole buffers. Single samples go
 * straight through nonlin on a Distortion whose control step has run, while buffers go through the
 * Effect from makeDistortion, in place and block by block. Expected values mostly come from the
 * same formulas worked in double. Channel state such as sagEnv, peak and slewState carries over
 * from one nonlin call to the next, so in those tests the order of the calls is part of what is
 * checked. Further tests hand over slot data and look at the tables baked from it, and the last
 * ones pin the descriptor's names and ranges.
 */
#include "DistortionKit.h"

#include "common/AllocationCounter.h"
#include "content/WavetableData.h"
#include "fx/Distortion.h"
#include "fx/DistortionEffect.h"
#include "fx/FxInstanceData.h"
#include "fx/SoftClip.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace vtl::fx::distortion_test {
namespace {

using namespace test;

// Knob indexes into the slot, with the back knobs starting at 4. Tests reach those as kBack1 + n:
// knob 7 is Sag on type 0 and Width on type 5, so an index means something only together with the
// type.
enum Knob { kDrive = 0, kFront, kTone, kMix, kBack1 };

// Renders in place, so callers keep a copy of the input if they compare against it. Only the
// length of l is looked at, and r must be at least as long.
void playDistortion(Effect& fx, const SlotParams& s, std::vector<float>& l, std::vector<float>& r, int block = 256)
{
    // The last block takes what is left: 9600 samples in blocks of 256 make 37 full blocks and one
    // of 128.
    for (size_t at = 0; at < l.size(); at += size_t(block)) {
        const int n = int(std::min(l.size() - at, size_t(block)));
        fx.process(s.params, l.data() + at, r.data() + at, n, test::fixedTime());
    }
}

// Unlike configured(), this gives the card behind the Effect interface with no settings taken yet;
// they arrive with each process call. The tables are warmed before prepare, as in the kit.
std::unique_ptr<Effect> preparedEffect()
{
    test::warmTables();
    auto fx = makeDistortion();
    fx->prepare(48000.0, 4096);
    return fx;
}

// The true tanh of 5 is about 0.99991, so the exact 1 shows that tanhP reaches its rails at a
// finite input. Between the rails it must still match tanh, as 0.3 shows.
TEST(DistortionShaping, SharedFunctions)
{
    EXPECT_EQ(tanhP(5.0f), 1.0f);
    EXPECT_EQ(tanhP(-5.0f), -1.0f);
    EXPECT_FLOAT_EQ(tanhP(0.3f), 0.29131263f);
    // At 20000 the formula with p = 1.5 is still about 2.4e-7 short of 1, more than a float's
    // spacing there, so an exact 1 needs the far corner to be cut off. The tolerance grows with
    // the input: at 9000 it is 0.018.
    for (float p : {1.5f, 2.0f, 3.0f, 8.0f, 66.0f}) {
        EXPECT_EQ(dist::powClip(0.0f, p), 0.0f);
        EXPECT_EQ(dist::powClip(20000.0f, p), 1.0f);
        EXPECT_EQ(dist::powClip(-20000.0f, p), -1.0f);
        for (float x : {-3.0f, -0.7f, 0.01f, 0.5f, 1.0f, 2.5f, 4.0f, -40.0f, 9000.0f})
            EXPECT_NEAR(dist::powClip(x, p), powClipRef(x, p), 2e-6 * std::max(1.0f, std::abs(x))) << x << " " << p;
    }
}

// powClip(x, 3) takes its cube root in float: within 4e-7 of the double
// formula, relative, over every 61st float from 1e-9 to 1e4 (the corners
// included), where the root's argument spans [1, 2].
TEST(DistortionShaping, PowClipThreeIsCloseToTheDoubleFormula)
{
    double worst = 0.0;
    float at = 0.0f;
    // Positive floats sort in the same order as their bit patterns, so stepping the pattern gives
    // each octave about the same number of points, some 5.9 million in all. A fixed step in x
    // would hardly touch the small values.
    for (uint32_t b = std::bit_cast<uint32_t>(1e-9f); b <= std::bit_cast<uint32_t>(1e4f); b += 61) {
        const float x = std::bit_cast<float>(b);
        const double want = double(x) / std::cbrt(std::pow(double(x), 3.0) + 1.0);
        // The error is relative because the result is about x for small x: near 1e-9 an absolute
        // limit of 4e-7 would let any tiny result pass.
        const double err = std::abs(double(dist::powClip(x, 3.0f)) - want) / want;
        if (err > worst)
            worst = err, at = x;
    }
    EXPECT_LT(worst, 4e-7) << "at " << at;
}

// The lane form of powClip(x, 3) is the scalar one bit for bit: over float
// patterns of every exponent, both signs, the corners at 1e-9, 1 and 1e4,
// infinities and NaN.
TEST(DistortionShaping, PowClipThreeInLanesIsTheScalarBitForBit)
{
    // The neighbours on both sides of 1, and just past the outer corners, show a lane comparison
    // that uses the wrong one of < and <=.
    std::vector<float> xs = {0.0f,
                             -0.0f,
                             1e-9f,
                             std::nextafter(1e-9f, 0.0f),
                             1.0f,
                             std::nextafter(1.0f, 2.0f),
                             std::nextafter(1.0f, 0.0f),
                             10000.0f,
                             std::nextafter(10000.0f, 1e5f),
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min()};
    // The counter is 64 bits wide because a 32-bit one could never exceed 0xffffffff and the loop
    // would not end. A step of 4093 gives about a million patterns, roughly 2049 for each
    // exponent.
    for (uint64_t bits = 0; bits <= 0xffffffffull; bits += 4093)
        xs.push_back(std::bit_cast<float>(uint32_t(bits)));
    // The count is taken before the loop, since the loop appends to the vector it reads and would
    // otherwise chase its own end.
    const size_t count = xs.size();
    for (size_t i = 0; i < count; ++i)
        xs.push_back(-xs[i]);
    // The lanes are loaded four at a time, so the list is padded to a multiple of four to keep the
    // last load inside it.
    while (xs.size() % 4 != 0)
        xs.push_back(0.5f);
    for (size_t i = 0; i < xs.size(); i += 4) {
        const Lanes y = dist::powClip3(Lanes{xs[i], xs[i + 1], xs[i + 2], xs[i + 3]});
        for (size_t j = 0; j < 4; ++j) {
            const float want = dist::powClip(xs[i + j], 3.0f);
            // A NaN need not have the same bits in both forms, so it is only required to be a NaN
            // in both. Everything else is compared as bits, which also tells -0 from 0.
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(y[j])) << xs[i + j];
            else
                ASSERT_EQ(std::bit_cast<uint32_t>(y[j]), std::bit_cast<uint32_t>(want)) << xs[i + j];
        }
    }
}

// The stage is a tanh shifted by a resting bias of 0.15, with its value at rest taken off and its
// slope at rest divided out. That makes 0 map to 0 and small signals pass at gain 1, although the
// curve is lopsided. A powClip with exponent 3 follows.
TEST(DistortionShaping, TubeLineStageIsUnityForSmallSignals)
{
    auto fx = configured(card(0, 2)); // "12AU7 Line", Bias 0, no Sag or Drift
    Distortion::Chan& ch = fx->chans[0];
    EXPECT_EQ(fx->nonlin(ch, 0.0f, 0), 0.0f);
    // The resting point is tanh(0.12), about 0.119. The derivative of the tanh there is 0.8 * (1 -
    // t0 * t0), which is the divisor in the formula below.
    const double t0 = std::tanh(0.8 * 0.15);
    for (double x : {-0.8, -0.2, -0.01, 0.003, 0.05, 0.4, 1.5}) {
        const double stage = (std::tanh(0.8 * (x + 0.15)) - t0) / (0.8 * (1.0 - t0 * t0));
        EXPECT_NEAR(fx->nonlin(ch, float(x), 0), powClipRef(stage, 3.0), 3e-4) << x;
    }
    // The slope is taken across both sides of zero so that the even-order bend from the bias
    // cancels out.
    const float slope = (fx->nonlin(ch, 1e-3f, 0) - fx->nonlin(ch, -1e-3f, 0)) / 2e-3f;
    EXPECT_NEAR(slope, 1.0f, 2e-3f);
}

// With Sag at 100 and its envelope at 1, the stage sees five times the input and gives back a
// fifth of the output. An input of 0.3 must therefore give what the plain stage gives for 1.5,
// divided by 5: tiny signals keep their gain and larger ones are squashed earlier.
TEST(DistortionShaping, SagScalesTheStage)
{
    SlotParams s = card(0, 2);
    auto plain = configured(s);
    setPlain(s, kBack1 + 3, 100.0f); // Sag
    auto sagged = configured(s);
    for (float x : {-0.6f, -0.05f, 0.02f, 0.3f}) {
        // The envelope is written before each call, so no result depends on what an earlier call
        // left in the channel.
        plain->chans[0].sagEnv = 1.0f; // without Sag the envelope does nothing
        const float ref = plain->nonlin(plain->chans[0], 5.0f * x, 0);
        plain->chans[0].sagEnv = 0.0f;
        EXPECT_EQ(plain->nonlin(plain->chans[0], 5.0f * x, 0), ref);
        sagged->chans[0].sagEnv = 1.0f;
        EXPECT_NEAR(sagged->nonlin(sagged->chans[0], x, 0), ref / 5.0f, 1e-6f) << x;
    }
}

// With the second pill on, these two types bring an input beyond the range of -1 to 1 back by 2
// before the clip: 1.5 becomes -0.5 and -1.5 becomes 0.5, while 0.8 stays as it is.
TEST(DistortionShaping, WrapFoldsIntoRangeBeforeClipping)
{
    for (int type : {5, 6}) {
        SlotParams s = card(type);
        s.params.pill2 = true;
        auto fx = configured(s);
        const double n = 1.0 - 0.3; // Knee 30 %
        // The Knee of 30 % gives n = 0.7 and n * n = 0.49, so the clip exponent is 8.86 for type 5
        // and 35.4 for type 6. A smaller knee means a higher exponent and a harder corner.
        const double p = type == 5 ? 2.0 + 14.0 * n * n : 6.0 + 60.0 * n * n;
        Distortion::Chan& ch = fx->chans[0];
        EXPECT_NEAR(fx->nonlin(ch, 1.5f, 0), powClipRef(-0.5, p), 1e-5) << type;
        EXPECT_NEAR(fx->nonlin(ch, -1.5f, 0), powClipRef(0.5, p), 1e-5) << type;
        EXPECT_NEAR(fx->nonlin(ch, 0.8f, 0), powClipRef(0.8, p), 1e-5) << type;
        s.params.pill2 = false;
        // The same instance takes the changed pill through configure. 1.5 now runs into the clip
        // directly and comes out near +1 instead of near -0.5.
        fx->configure(s.params);
        EXPECT_NEAR(fx->nonlin(ch, 1.5f, 0), powClipRef(1.5, p), 1e-5) << type;
    }
}

// The output is a rail chosen by the sign of the input, with a band of 2 % of the tracked peak in
// which the last rail is kept. Below a peak of 0.004 the rails shrink with the peak, so near
// silence does not turn into a full-scale square.
TEST(DistortionShaping, ComparatorAtKneeZeroGivesOnlyTheRails)
{
    SlotParams s = card(7, 0);
    setPlain(s, kFront, 0.0f);
    auto fx = configured(s);
    Distortion::Chan& ch = fx->chans[0];
    // A rising ramp from silence: scaled by peak / 0.004 until the peak passes it.
    for (int i = 1; i <= 8; ++i) {
        // On this ramp each sample is the new peak, so the outputs are 0.25, 0.5, 0.75, and then 1
        // from the fourth step on.
        const float x = 0.001f * float(i);
        const float y = fx->nonlin(ch, x, 0);
        EXPECT_NEAR(y, std::min(x / 0.004f, 1.0f), 1e-6f) << i;
    }
    // Fifty cycles of 96 samples. Even where the sine is exactly 0, as at the first sample, the
    // output must be a rail, because the band around zero holds the previous one.
    for (int i = 0; i < 4800; ++i) {
        const float y = fx->nonlin(ch, 0.5f * float(std::sin(2.0 * std::numbers::pi * i / 96.0)), 0);
        ASSERT_TRUE(y == 1.0f || y == -1.0f) << i << " " << y;
    }
    // The peak is copied first so that all five probes are fractions of the same number, whatever
    // the calls do to it. Each probe relies on the rail left by the one before: -0.019 is inside
    // the band, so it keeps the +1 that 0.025 has just set.
    const float peak = ch.peak;
    EXPECT_EQ(fx->nonlin(ch, -0.03f * peak, 0), -1.0f);
    EXPECT_EQ(fx->nonlin(ch, 0.015f * peak, 0), -1.0f); // inside ±2 %: latched
    EXPECT_EQ(fx->nonlin(ch, -0.015f * peak, 0), -1.0f);
    EXPECT_EQ(fx->nonlin(ch, 0.025f * peak, 0), 1.0f);
    EXPECT_EQ(fx->nonlin(ch, -0.019f * peak, 0), 1.0f);
}

// The state moves towards the input by at most 20000 / rate per sample. At 48 kHz that is about
// 0.417, so a step to 1 goes 0.417, 0.833, 1.
TEST(DistortionShaping, FastSlewClipFollowsAStepInAboutTwoAndAHalfSamples)
{
    SlotParams s = card(8, 0, 0);
    setPlain(s, kFront, 0.0f); // Knee 0: the hard limit
    auto fx = configured(s);
    Distortion::Chan& ch = fx->chans[0];
    const float limit = 20000.0f / 48000.0f;
    int samples = 0;
    // The loop watches the state and not the output, since the clip after it never lets the output
    // reach 1: a state of 1 with exponent 4 gives about 0.841. The second condition ends the loop
    // if the state gets stuck.
    while (ch.mem.slewState < 1.0f && samples < 10) {
        const float y = fx->nonlin(ch, 1.0f, 0);
        ++samples;
        EXPECT_NEAR(ch.mem.slewState, std::min(limit * float(samples), 1.0f), 1e-6f);
        EXPECT_NEAR(y, powClipRef(ch.mem.slewState, 4.0), 1e-6);
    }
    EXPECT_EQ(samples, 3); // 1 / limit = 2.4
    // At Ultra the limit is per oversampled sample: eight times as many steps.
    s.params.menu2 = 3;
    auto ultra = configured(s);
    samples = 0;
    while (ultra->chans[0].mem.slewState < 1.0f && samples < 40) {
        ultra->nonlin(ultra->chans[0], 1.0f, 0);
        ++samples;
    }
    // Eight times 2.4 is 19.2 steps, and the part step needs a call of its own.
    EXPECT_EQ(samples, 20);
}

// RMS of the second half of a buffer.
double tailRms(const std::vector<float>& v)
{
    double sum = 0.0;
    // The first half is left out to let the effect settle. For the 1 kHz sine of 9600 samples the
    // second half holds 100 whole cycles, so its RMS does not depend on phase.
    for (size_t i = v.size() / 2; i < v.size(); ++i)
        sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(v.size() - v.size() / 2));
}

// Small-signal gain in dB of each channel through the whole effect, for a 1 kHz sine.
std::array<double, 2> channelGainsDb(const SlotParams& s, double amplitude)
{
    auto fx = preparedEffect();
    test::Stereo in = test::sine(1000.0, amplitude, 9600);
    std::vector<float> l = in.l, r = in.r;
    playDistortion(*fx, s, l, r);
    // Both channels are measured against the left input, because the sine is the same on both
    // sides.
    const double ref = tailRms(in.l);
    return {20.0 * std::log10(tailRms(l) / ref), 20.0 * std::log10(tailRms(r) / ref)};
}

// Drive runs from 0 to 36 dB in even dB steps, so 50 gives 18. The second pill adds 20 dB on type
// 0 but no gain on type 5, where it folds instead. Character 0 of type 0 brings 6 dB of its own.
TEST(DistortionPath, DriveAndSlamGains)
{
    struct Case {
        int type, character;
        float drive;
        bool slam;
        double db;
    };
    const Case cases[] = {
        {0, 2, 0.0f, false, 0.0}, {0, 2, 100.0f, false, 36.0}, {0, 2, 50.0f, false, 18.0},
        {0, 2, 0.0f, true, 20.0}, {0, 2, 100.0f, true, 56.0},  {0, 0, 0.0f, false, 6.0},
        {5, 0, 0.0f, false, 0.0}, {5, 0, 0.0f, true, 0.0},     {5, 0, 100.0f, true, 36.0},
    };
    for (const Case& c : cases) {
        SlotParams s = card(c.type, c.character);
        setPlain(s, kDrive, c.drive);
        s.params.pill2 = c.slam;
        // The input is turned down by the expected gain, so the shaper sees a peak of about 1e-3
        // in each case and stays in its straight part. At 56 dB the input peak is only about
        // 1.6e-6.
        const double amplitude = 1e-3 * std::pow(10.0, -c.db / 20.0);
        const auto got = channelGainsDb(s, amplitude);
        // "12AX7 Tight" has a resting bias: its small-signal slope is not exactly 1.
        const double tolerance = c.character == 0 && c.type == 0 ? 0.5 : 0.05;
        EXPECT_NEAR(got[0], c.db, tolerance) << c.type << " " << c.drive << " " << c.slam;
        EXPECT_NEAR(got[1], c.db, tolerance) << c.type << " " << c.drive << " " << c.slam;
    }
}

// Full Width raises the left drive by 12 dB and lowers the right by the same amount. At 0 only the
// mid goes through the shaper and the side is added back as it came.
TEST(DistortionPath, WidthDrivesTheSidesApartOrBypassesTheSide)
{
    SlotParams s = card(5, 0);
    setPlain(s, kDrive, 0.0f);
    setPlain(s, kBack1 + 3, 100.0f); // Width
    const auto wide = channelGainsDb(s, 1e-4);
    EXPECT_NEAR(wide[0], 12.0, 0.05);
    EXPECT_NEAR(wide[1], -12.0, 0.05);

    // Width 0 at full drive: a pure side signal passes around the shaper untouched.
    setPlain(s, kDrive, 100.0f);
    // With the right side inverted the mid is zero. Full drive is about 63 times, so a side peak
    // of 0.5 that did reach the shaper would be driven to about 31 and clip, far outside the
    // tolerance of 1e-6.
    setPlain(s, kBack1 + 3, 0.0f);
    auto fx = preparedEffect();
    test::Stereo in = test::sine(440.0, 0.5, 4800);
    for (float& v : in.r)
        v = -v;
    std::vector<float> l = in.l, r = in.r;
    playDistortion(*fx, s, l, r);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_NEAR(l[i], in.l[i], 1e-6f) << i;
        ASSERT_NEAR(r[i], in.r[i], 1e-6f) << i;
    }
}

// The dry path runs through the same up and down filters as the wet one, so the two stay in step
// when mixed. A second pair of oversamplers gives the expected samples, and they must match
// exactly. Full drive makes the least leak of wet signal show.
TEST(DistortionPath, MixZeroIsTheAlignedDryInputForEveryType)
{
    std::vector<float> l0, r0;
    test::noise(l0, r0, 2000, 0.8f, 3);
    for (int quality = 0; quality < 4; ++quality) {
        b::Oversampler refL, refR;
        refL.init();
        refR.init();
        refL.setStages(quality);
        refR.setStages(quality);
        std::vector<float> wantL(l0.size()), wantR(r0.size());
        for (size_t i = 0; i < l0.size(); ++i) {
            // Each stage doubles the rate, so three stages fill all eight places. The buffer can
            // serve both channels because the left is brought down again before the right is
            // written.
            float up[8];
            refL.upsample(l0[i], up);
            wantL[i] = refL.downsample(up);
            refR.upsample(r0[i], up);
            wantR[i] = refR.downsample(up);
        }
        // Without stages the oversampler hands the sample through, so here the dry signal must
        // equal the input itself.
        if (quality == 0) {
            EXPECT_EQ(wantL, l0);
        }
        for (int type = 0; type < 23; ++type) {
            SlotParams s = card(type, 1, quality);
            setPlain(s, kMix, 0.0f);
            setPlain(s, kDrive, 100.0f);
            auto fx = preparedEffect();
            std::vector<float> l = l0, r = r0;
            playDistortion(*fx, s, l, r, 100);
            EXPECT_EQ(l, wantL) << type << " " << quality;
            EXPECT_EQ(r, wantR) << type << " " << quality;
        }
    }
}

TEST(DistortionPath, AutoGainIsBoundedBetweenThreeHundredthsAndFour)
{
    // Much louder wet (a comparator on a whisper) and much quieter wet (a gap
    // swallowing most of the wave): Auto scales by the bounds.
    struct Case {
        int type;
        float amplitude;
        int knob;
        float plain;
        double ratio;
    };
    // For the first case the rails are about peak / 0.004, or 0.25, against a sine RMS of about
    // 0.0007. Matching them would take a factor near 0.003, so the lower bound applies.
    const Case cases[] = {{7, 1e-3f, kFront, 0.0f, 0.03}, {5, 0.1f, kBack1 + 5, 30.0f, 4.0}};
    for (const Case& c : cases) {
        SlotParams s = card(c.type);
        setPlain(s, kDrive, 0.0f);
        setPlain(s, c.knob, c.plain);
        test::Stereo in = test::sine(300.0, c.amplitude, 24000);
        std::vector<float> offL = in.l, offR = in.r;
        playDistortion(*preparedEffect(), s, offL, offR);
        s.params.pill1 = true;
        std::vector<float> onL = in.l, onR = in.r;
        playDistortion(*preparedEffect(), s, onL, onR);
        EXPECT_NEAR(tailRms(onL) / tailRms(offL), c.ratio, 1e-3 * c.ratio) << c.type;
        EXPECT_GT(tailRms(offL), 0.0);
    }
    // Silence stays silent with Auto on.
    SlotParams s = card(0);
    s.params.pill1 = true;
    // With no level on either side the gain would be a zero over a zero. Exact zeros at the output
    // show that no NaN comes of it.
    std::vector<float> l(4800, 0.0f), r(4800, 0.0f);
    playDistortion(*preparedEffect(), s, l, r);
    for (float v : l)
        ASSERT_EQ(v, 0.0f);
}

// The character is held to the menu of the type: on type 5 the last entry is 3, so 7 and 1000
// sound like 3, and -4 sounds like 0. Entry 2 must differ, or equal renders would prove nothing.
TEST(DistortionPath, CharacterBeyondTheMenuTakesTheLast)
{
    std::vector<float> l0, r0;
    test::noise(l0, r0, 3000, 0.5f, 5);
    auto render = [&](int character) {
        SlotParams s = card(5, character, 1);
        std::vector<float> l = l0, r = r0;
        playDistortion(*preparedEffect(), s, l, r);
        return l;
    };
    const std::vector<float> growl = render(3);
    EXPECT_EQ(render(7), growl);
    EXPECT_EQ(render(1000), growl);
    EXPECT_NE(render(2), growl);
    EXPECT_EQ(render(-4), render(0));
}

// Type 17 has a curve starting at -0.7, the other two at -1. One instance goes through all three,
// so a curve kept from the type before would fail at the second or third step.
TEST(DistortionPath, TypeChangeToShaperAsymRebakesTheCurve)
{
    auto fx = configured(card(5));
    EXPECT_FLOAT_EQ(fx->curveTable[0], -1.0f);
    fx->configure(card(17).params);
    EXPECT_FLOAT_EQ(fx->curveTable[0], -0.7f);
    fx->configure(card(16).params);
    EXPECT_FLOAT_EQ(fx->curveTable[0], -1.0f);
}

// Two frames with different peaks, a sine at 0.5 and a ramp at 0.25, so that levelling them to 1
// needs different factors, 2 and 4. The NaN in the first frame must come out as 0 and must not
// upset that frame's peak.
std::shared_ptr<WavetableData> twoFrames()
{
    auto table = std::make_shared<WavetableData>();
    table->frameCount = 2;
    table->levels[0].resize(2 * 2048);
    for (int j = 0; j < 2048; ++j) {
        table->levels[0][size_t(j)] = 0.5f * float(std::sin(2.0 * std::numbers::pi * j / 2048.0));
        table->levels[0][size_t(2048 + j)] = 0.25f * float(j - 1024) / 1024.0f;
    }
    table->levels[0][7] = std::numeric_limits<float>::quiet_NaN();
    return table;
}

// The value at index 32 picks the oscillator, counted from 1, so 2 reads runtimeTables[1]. Its
// frames are spread over the 16 of oscTable by nearest position and each is scaled to a peak of 1.
TEST(DistortionPath, OscillatorFramesFromTheSlotData)
{
    auto fx = configured(card(19));
    ASSERT_EQ(fx->tableSource, dist::stockTable());
    FxInstanceData data;
    data.kind = kDistortion;
    data.extra.assign(33, 0.0f);
    data.extra[32] = 2.0f; // oscillator B
    data.runtimeTables[1] = twoFrames();
    {
        // The scope covers only the handover, which must do its baking in memory the effect
        // already owns.
        vtl::test::AllocationScope scope;
        fx->setInstanceData(&data, nullptr);
        EXPECT_EQ(scope.count(), 0u);
    }
    ASSERT_EQ(fx->tableSource, fx->oscTable.data());
    const std::vector<float>& src = data.runtimeTables[1]->levels[0];
    for (int i = 0; i < 16; ++i) {
        // Frame 7 sits at 7 / 15 = 0.47 and takes source frame 0; frame 8 sits at 0.53 and takes
        // frame 1.
        const int from = i < 8 ? 0 : 1; // round(i / 15)
        const float scale = from == 0 ? 2.0f : 4.0f;
        for (int j = 0; j < 2048; j += 97) {
            const float want = j == 7 && from == 0 ? 0.0f : src[size_t(from * 2048 + j)] * scale;
            ASSERT_NEAR(fx->oscTable[size_t(i * 2048 + j)], want, 1e-6f) << i << " " << j;
        }
        // The stride of 97 above steps over sample 7, so the place of the NaN is checked by
        // itself.
        EXPECT_EQ(fx->oscTable[size_t(i * 2048 + 7)], from == 0 ? 0.0f : src[size_t(2048 + 7)] * 4.0f);
    }

    // A source that is missing, out of range or short leaves the stock frames.
    struct Bad {
        float source;
        int frames;
        size_t samples;
    };
    // Each entry has one defect: a source below 1, a NaN, an oscillator without a table, three
    // frames claimed with samples for only two, and no frames at all.
    for (const Bad& bad :
         {Bad{0.4f, 2, 4096}, Bad{NAN, 2, 4096}, Bad{3.0f, 2, 4096}, Bad{2.0f, 3, 4096}, Bad{2.0f, 0, 4096}}) {
        FxInstanceData other = data;
        other.extra[32] = bad.source;
        // The table is copied, not shared, because the next lines change its size and the good one
        // is used again below.
        auto table = std::make_shared<WavetableData>(*data.runtimeTables[1]);
        table->frameCount = bad.frames;
        table->levels[0].resize(bad.samples);
        other.runtimeTables[1] = table;
        fx->setInstanceData(&other, nullptr);
        EXPECT_EQ(fx->tableSource, dist::stockTable()) << bad.source << " " << bad.frames;
    }
    // Sources above 4 take oscillator D.
    FxInstanceData high = data;
    high.extra[32] = 9.0f;
    high.runtimeTables[3] = twoFrames();
    fx->setInstanceData(&high, nullptr);
    EXPECT_EQ(fx->tableSource, fx->oscTable.data());
}

// Prepared again, it has forgotten the slot's data (the snapshot holding it
// may be gone by then) until the engine hands it over again: it bakes the
// stock frames, as a new instance.
TEST(DistortionPath, PrepareForgetsTheSlotData)
{
    auto fx = configured(card(19));
    FxInstanceData data;
    data.kind = kDistortion;
    data.extra.assign(33, 0.0f);
    data.extra[32] = 2.0f;
    data.runtimeTables[1] = twoFrames();
    fx->setInstanceData(&data, nullptr);
    // The user's frames must be in place first, or finding the stock table after prepare would
    // show nothing.
    ASSERT_EQ(fx->tableSource, fx->oscTable.data());
    fx->prepare(48000.0, 4096);
    EXPECT_EQ(fx->data, nullptr);
    EXPECT_EQ(fx->tableSource, dist::stockTable());
}

// Curve points come in threes, starting with x and y from 0 to 1, and are baked to the range of -1
// to 1. The first 32 extra values are two sets of 16 bars, so index 17 is the second bar of barsB.
// Bars are held to 1 at most, and a non-finite one becomes 0.
TEST(DistortionPath, CurveAndBarsFromTheSlotData)
{
    auto fx = configured(card(16));
    FxInstanceData data;
    data.curve = {0, 0, 0, 1, 1, 0};
    data.extra.assign(32, 0.25f);
    data.extra[0] = 3.0f;
    data.extra[17] = std::numeric_limits<float>::infinity();
    fx->setInstanceData(&data, nullptr);
    EXPECT_EQ(fx->curveTable[0], -1.0f);
    // A quarter of the way along the straight line y is 0.25, which maps to 2 * 0.25 - 1 = -0.5.
    EXPECT_NEAR(fx->curveTable[256], -0.5f, 1e-6f);
    EXPECT_TRUE(fx->userBars);
    EXPECT_EQ(fx->barsA[0], 1.0f);
    EXPECT_EQ(fx->barsA[1], 0.25f);
    EXPECT_EQ(fx->barsB[1], 0.0f);

    // A million triples, valid only after the 1024th: never searched that far.
    FxInstanceData hostile;
    hostile.curve.assign(3'000'000, std::numeric_limits<float>::quiet_NaN());
    for (size_t i = 3 * 1024; i < hostile.curve.size(); i += 3) {
        hostile.curve[i] = float(i % 1000) / 1000.0f;
        hostile.curve[i + 1] = 0.1f;
        hostile.curve[i + 2] = 0.0f;
    }
    vtl::test::AllocationScope scope;
    fx->setInstanceData(&hostile, nullptr);
    EXPECT_EQ(scope.count(), 0u);
    std::array<float, dist::kCurveSize> want{};
    // Baking with no points at all gives the default curve, and that is what a list whose first
    // 1024 triples are unusable must lead to.
    dist::bakeCurve(nullptr, 0, true, want.data());
    EXPECT_EQ(fx->curveTable, want);
    EXPECT_FALSE(fx->userBars);
}

// The tests above name types and characters by bare index, and this pins what those indexes mean,
// such as 7 for the comparator and the last option of 5.
TEST(DistortionDesc, TypesFamiliesAndCharacters)
{
    const KindDesc& d = DistortionDesc();
    EXPECT_EQ(d.kind, Kind::Distortion);
    ASSERT_EQ(d.types.size(), 23u);
    EXPECT_EQ(d.types[0].name, "Tube");
    EXPECT_EQ(d.types[0].group, "Analog");
    EXPECT_EQ(d.types[7].name, "Zero-Square");
    EXPECT_EQ(d.types[7].options.size(), 5u);
    EXPECT_EQ(d.types[5].options.back(), "Growl");
    EXPECT_EQ(d.types[12].group, "Diode");
    EXPECT_EQ(d.types[15].options[3], "Lockhart");
    EXPECT_EQ(d.types[19].group, "Shaper");
    EXPECT_EQ(d.types[22].group, "Digital");
    EXPECT_EQ(d.types[22].options.back(), "Melt");
    EXPECT_EQ(d.pillNames[0], "Auto");
    EXPECT_EQ(d.pillNames[1], "Slam");
    EXPECT_EQ(d.menuNames[1], "Quality");
    EXPECT_EQ(d.menu2Options, (std::vector<std::string>{"Off", "Standard", "High", "Ultra"}));
    EXPECT_TRUE(d.hasBack);
    EXPECT_EQ(d.knobs[0].name, "Drive");
    EXPECT_EQ(d.knobs[1].name, "Bias");
    EXPECT_EQ(d.knobs[11].name, "Snarl");
    EXPECT_EQ(syncInfo(kDistortion, 0).pill, -1);

    // The values start at zero, so the 1 for Quality can only have been written by the defaults.
    float values[kCardValues] = {};
    applyCardDefaults(kDistortion, 3, values);
    EXPECT_EQ(values[4], 1.0f); // Quality "Standard"
}

// A null entry in a variant leaves the kind's own knob, pill or menu in force. Each type replaces
// nine knobs, 1 and 4 to 11, and the second pill; Drive, Tone, Mix and Auto stay common to all.
TEST(DistortionDesc, VariantsReplaceFrontBackAndFamilyPill)
{
    EXPECT_EQ(DistortionVariant(-1), nullptr);
    EXPECT_EQ(DistortionVariant(23), nullptr);
    for (int t = 0; t < 23; ++t) {
        const KindVariant* v = DistortionVariant(t);
        ASSERT_NE(v, nullptr) << t;
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(v->knobs[size_t(k)] != nullptr, k == 1 || k >= 4) << t << " " << k;
        EXPECT_EQ(v->pillNames[0], nullptr);
        ASSERT_NE(v->pillNames[1], nullptr);
        EXPECT_EQ(v->pillNames[2], nullptr);
        EXPECT_EQ(v->menuNames[0], nullptr);
        EXPECT_EQ(v->menuNames[1], nullptr);
        EXPECT_EQ(v->menu2Options, nullptr);
        EXPECT_EQ(v->hasBack, -1);
    }
    struct Case {
        int type, knob;
        const char* name;
        float min, max, def;
    };
    // Types 20 and 21 share two knobs in swapped places: one has Rate in front and Bits at index
    // 6, the other the reverse. The back one defaults to its maximum.
    const Case cases[] = {
        {0, 1, "Bias", -100, 100, 0},       {5, 1, "Knee", 0, 100, 30},  {12, 1, "Asym", -100, 100, 0},
        {14, 1, "Symm", -100, 100, 0},      {18, 1, "Morph", 0, 100, 0}, {19, 1, "Morph", 0, 100, 30},
        {20, 1, "Rate", 200, 48000, 11025}, {21, 1, "Bits", 1, 16, 8},   {22, 1, "Wrap", 0, 100, 40},
        {5, 7, "Width", 0, 100, 50},        {9, 8, "Knee", 0, 100, 50},  {13, 7, "Stages", 1, 32, 6},
        {16, 10, "Beyond", 0, 100, 0},      {20, 6, "Bits", 1, 16, 16},  {21, 6, "Rate", 200, 48000, 48000},
        {22, 11, "Feedback", 0, 100, 0},    {0, 11, "Snarl", 0, 100, 0}, {0, 10, "Drift Rate", 0.02f, 30, 0.5f},
    };
    for (const Case& c : cases) {
        const KnobDesc& k = knobDesc(kDistortion, c.type, c.knob);
        EXPECT_EQ(k.name, c.name) << c.type << " " << c.knob;
        EXPECT_EQ(k.min, c.min) << c.name;
        EXPECT_EQ(k.max, c.max) << c.name;
        EXPECT_EQ(k.def, c.def) << c.name;
    }
    EXPECT_NE(knobDesc(kDistortion, 3, 11).tip, knobDesc(kDistortion, 0, 11).tip); // the sub-octave Snarl
    EXPECT_EQ(knobDesc(kDistortion, 20, 2).name, "Tone");
    EXPECT_EQ(pillName(kDistortion, 9, 1), "Octave");
    EXPECT_EQ(pillName(kDistortion, 20, 1), "Clean");
    EXPECT_EQ(pillName(kDistortion, 20, 0), "Auto");
}

} // namespace
} // namespace vtl::fx::distortion_test
