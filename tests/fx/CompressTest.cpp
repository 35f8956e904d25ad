#include "FxTestKit.h"

#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "common/TestSignals.h"
#include "core/Rng.h"
#include "fx/Compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

namespace vtl::fx::compress_test {
namespace {

using test::SlotParams;

using vtl::test::kRate;
constexpr int kCompressBlock = 480; // a multiple of the 32-sample control step

enum Type { kExact, kBus, kFet, kOpto, kVariMu, kWideKnee, kRide, kLimit };
enum Knob { kPush, kRatio, kLift, kMix, kAttack, kRelease, kRound, kHearCut, kEdge, kCling, kTie, kBurn };

float norm(int knob, float plain)
{
    return CompressDesc().knobs[size_t(knob)].toNorm(plain);
}

SlotParams compressCard(int type = kExact, int character = 0)
{
    SlotParams s = SlotParams::card(int(Kind::Compress), type);
    s.params.menu1 = character;
    return s;
}

using test::sine;
using test::Stereo;

Stereo noise(size_t frames, float peak = 0.5f, uint64_t seed = 5)
{
    Stereo s;
    test::noise(s.l, s.r, frames, peak, seed);
    return s;
}

std::unique_ptr<Effect> prepared(double rate = kRate)
{
    auto fx = makeCompress();
    fx->prepare(rate, 4096);
    return fx;
}

void play(Effect& fx, const Params& p, Stereo& io, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, io.l.size());
    for (size_t at = from; at < to; at += kCompressBlock) {
        const int n = int(std::min<size_t>(kCompressBlock, to - at));
        fx.process(p, io.l.data() + at, io.r.data() + at, n, test::fixedTime());
    }
}

// `intoSound`: the instance is told that it takes over a sounding input.
Stereo render(const SlotParams& s, Stereo in, bool intoSound = false)
{
    auto fx = prepared();
    if (intoSound)
        fx->startIntoSound();
    play(*fx, s.params, in);
    return in;
}

using vtl::test::rms;

// Steady-state gain change in dB of a signal through the settings.
double gainDb(const SlotParams& s, const Stereo& in)
{
    const Stereo out = render(s, in);
    const size_t n = in.l.size();
    return 20.0 * std::log10(rms(out.l, n / 2, n) / rms(in.l, n / 2, n));
}

// The textbook soft-knee gain reduction in dB for a level, threshold,
// ratio and knee width (all dB).
double softKnee(double level, double threshold, double ratio, double knee)
{
    const double over = level - threshold;
    const double slope = 1.0 / ratio - 1.0;
    if (2.0 * std::abs(over) <= knee)
        return -slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
    return over > 0.0 ? -slope * over : 0.0;
}

TEST(CompressTest, DescriptorDefaultsAreTheTextbookSetting)
{
    const KindDesc& d = CompressDesc();
    ASSERT_EQ(d.types.size(), 8u);
    EXPECT_EQ(d.types[7].name, "Limit");
    EXPECT_EQ(d.types[1].options[0], "Quad Bus");
    EXPECT_EQ(d.menu2Options.size(), 5u);
    EXPECT_EQ(d.pillNames[0], "Auto");
    // Skewed knobs put their centre value at the middle of the travel.
    EXPECT_NEAR(d.knobs[kRatio].toPlain(0.5f), 4.0f, 1e-3f);
    EXPECT_NEAR(d.knobs[kAttack].toPlain(0.5f), 10.0f, 1e-2f);
    EXPECT_NEAR(d.knobs[kRelease].toPlain(0.5f), 150.0f, 0.1f);
    EXPECT_NEAR(d.knobs[kHearCut].toPlain(0.5f), 100.0f, 0.1f);
    EXPECT_EQ(makeCompress()->kind(), Kind::Compress);
}

// "Exact": threshold -18 dB, ratio 4, knee 6 dB. A square wave keeps the
// default peak detector steady; sines go through the average detector.
TEST(CompressTest, SteadySignalsFollowTheSoftKneeCurve)
{
    for (const double levelDb : {-40.0, -30.0, -21.0, -19.0, -18.0, -16.0, -15.0, -10.0, -5.0, 0.0}) {
        SCOPED_TRACE(levelDb);
        const double peak = std::pow(10.0, levelDb / 20.0);
        Stereo square = sine(1000.0, 1.0, 48000);
        for (size_t i = 0; i < square.l.size(); ++i)
            square.l[i] = square.r[i] = float(square.l[i] >= 0.0f ? peak : -peak);
        EXPECT_NEAR(gainDb(compressCard(), square), -softKnee(levelDb, -18.0, 4.0, 6.0), 0.5);
        SlotParams average = compressCard();
        average.params.menu2 = 2;
        EXPECT_NEAR(gainDb(average, sine(1000.0, peak, 48000)), -softKnee(levelDb - 3.0103, -18.0, 4.0, 6.0), 0.5);
    }
}

// Reduction of a 0 dBFS sine 18 dB over the threshold: the effective slope.
TEST(CompressTest, RatioTopAndOverCompression)
{
    struct Case {
        const char* name;
        int type, character;
        float ratioKnob;
        double slope;
    };
    const Case cases[] = {
        {"Exact, ratio knob at 0.999", kExact, 0, 0.999f, -1.0},
        {"Exact, ratio 1", kExact, 0, 0.0f, 0.0},
        {"Exact, ratio 4", kExact, 0, 0.5f, -0.75},
        {"Wide Knee Infinity", kWideKnee, 2, 0.9f, -1.0},
        {"Wide Knee Infinity Plus, top", kWideKnee, 3, 1.0f, -1.3},
        {"Wide Knee Infinity Plus, middle", kWideKnee, 3, 0.5f, -1.0},
        {"Wide Knee Anti, top", kWideKnee, 7, 1.0f, -2.0},
        {"Wide Knee Anti, three quarters", kWideKnee, 7, 0.75f, -1.5},
    };
    const Stereo in = sine(1000.0, 1.0, 48000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotParams s = compressCard(c.type, c.character);
        s.params.menu2 = 2; // Average: the level of a sine is its RMS, -3.01 dB
        s.knobs[kRatio] = c.ratioKnob;
        s.knobs[kRound] = 0.0f;
        const double over = -3.0103 + 18.0;
        // Wide Knee adds 18 dB of knee: still below the overshoot of 15 dB / 2.
        const double knee = c.type == kWideKnee ? 18.0 : 0.0;
        double expected = c.slope * over;
        if (2.0 * over <= knee)
            expected = c.slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
        EXPECT_NEAR(gainDb(s, in), expected, 0.5);
    }
}

// Push 0: no reduction below 0 dB; the limiter stage holds 0 dB.
TEST(CompressTest, PushZeroPutsTheThresholdAtZeroDb)
{
    SlotParams s = compressCard();
    s.knobs[kPush] = 0.0f;
    EXPECT_NEAR(gainDb(s, sine(1000.0, 0.5, 24000)), 0.0, 0.01);

    // Limit: the compressor stage starts at -6 dB, the ceiling sits at 0 dB.
    s = compressCard(kLimit);
    s.knobs[kPush] = 0.0f;
    s.knobs[kRatio] = 0.0f; // ratio 1: only the limiter acts
    const Stereo loud = render(s, sine(1000.0, 3.0, 24000));
    float peak = 0.0f;
    for (size_t i = 12000; i < loud.l.size(); ++i)
        peak = std::max(peak, std::abs(loud.l[i]));
    EXPECT_NEAR(peak, 1.0f, 0.02f);
    s.knobs[kRatio] = 0.5f; // ratio 4 above -6 dB for a -3 dB RMS sine
    EXPECT_NEAR(gainDb(s, sine(1000.0, 0.5, 24000)), -softKnee(-6.0206, -6.0, 4.0, 6.0), 0.5);
}

TEST(CompressTest, OutOfRangeMenusAndNullKnobs)
{
    const Stereo in = noise(9600);
    SlotParams spike = compressCard(), peak = compressCard(), above = compressCard(), below = compressCard();
    spike.params.menu2 = 4;
    peak.params.menu2 = 1;
    above.params.menu2 = 9;
    below.params.menu2 = -3;
    const Stereo spikeOut = render(spike, in);
    EXPECT_EQ(render(above, in).l, spikeOut.l);
    EXPECT_EQ(render(below, in).l, render(peak, in).l);
    EXPECT_NE(spikeOut.l, render(peak, in).l);

    SlotParams clamped = compressCard(kLimit, 3), outside = compressCard(kLimit, 3);
    outside.params.type = 12;
    outside.params.menu1 = 3;
    EXPECT_EQ(render(outside, in).l, render(clamped, in).l);

    SlotParams none = compressCard();
    none.params.knobs = nullptr;
    const Stereo nullOut = render(none, in);
    EXPECT_EQ(nullOut.l, render(compressCard(), in).l);
    EXPECT_NE(nullOut.l, in.l);
}

// A 40 Hz sine: the bottom of Hear Cut does not filter the detector except
// for "Quad Bus", which always hears through a 60 Hz high-pass.
TEST(CompressTest, HearCutAtTheBottomIsOffExceptQuadBus)
{
    const double hz = 40.0;
    const Stereo in = sine(hz, 1.0, 96000);
    // Magnitude of the 60 Hz Butterworth-like high-pass at 40 Hz.
    const double w = 2.0 * std::numbers::pi * 60.0 / kRate;
    const double alpha = std::sin(w) / 1.4142, cw = std::cos(w), a0 = 1.0 + alpha;
    const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
    const double t = 2.0 * std::numbers::pi * hz / kRate;
    const std::complex<double> z = std::polar(1.0, -t);
    const double hp = std::abs((b0 + b1 * z + b0 * z * z) / (1.0 + a1 * z + a2 * z * z));
    struct Case {
        const char* name;
        int type, character;
        double detected; // dB of the detector's input level
        double knee;
    };
    const Case cases[] = {
        {"Bus Hand Set", kBus, 1, 0.0, 9.0},
        {"Bus Quad Bus", kBus, 0, 20.0 * std::log10(hp), 9.0},
        {"Exact, Average", kExact, 0, 0.0, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotParams s = compressCard(c.type, c.character);
        s.params.menu2 = 3; // Patient: a smooth level of a slow sine
        s.knobs[kHearCut] = 0.0f;
        EXPECT_NEAR(gainDb(s, in), -softKnee(c.detected - 3.0103, -18.0, 4.0, c.knee), 0.5);
    }
}

// The level rider lifts what lies below the threshold, down to its floor,
// by at most its lift range, and lowers what lies above; "Only Up" and
// "Only Down" keep one direction.
TEST(CompressTest, RideLiftsAndLowersAroundTheThreshold)
{
    struct Case {
        const char* name;
        int character;
        double peakDb;
        double gainDb;
    };
    // Sine levels (RMS) are 3.01 dB below the peak; ratio 4 moves 0.75 dB per dB.
    const Case cases[] = {
        {"Level Rider, quiet: lift capped at 18 dB", 0, -40.0, 18.0},
        {"Level Rider, loud", 0, -3.0, -0.75 * (-6.0103 + 18.0)},
        {"Level Rider, below its floor", 0, -60.0, 0.0},
        {"Deep Floor, lift capped at 24 dB", 1, -60.0, 24.0},
        {"Only Up, loud", 2, -3.0, 0.0},
        {"Only Up, a little quiet", 2, -26.0, 0.75 * (26.0 + 3.0103 - 18.0)},
        {"Only Down, quiet", 3, -40.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(gainDb(compressCard(kRide, c.character), sine(1000.0, std::pow(10.0, c.peakDb / 20.0), 144000)),
                    c.gainDb, 0.5);
    }
}

TEST(CompressTest, AutoOnLimitPutsTheCeilingAtTheMakeupLevel)
{
    const Stereo in = noise(24000, 2.0f);
    for (const bool autoOn : {false, true}) {
        SCOPED_TRACE(autoOn);
        SlotParams s = compressCard(kLimit);
        s.params.pill1 = autoOn;
        s.knobs[kLift] = norm(kLift, 3.0f);
        const Stereo out = render(s, in);
        const double ceiling = std::pow(10.0, ((autoOn ? 0.0 : -18.0) + 3.0) / 20.0);
        float peak = 0.0f;
        for (size_t i = 0; i < out.l.size(); ++i)
            peak = std::max({peak, std::abs(out.l[i]), std::abs(out.r[i])});
        EXPECT_LE(peak, ceiling * 1.0001);
        EXPECT_GE(peak, ceiling * 0.95);
    }
}

TEST(CompressTest, LatencyFollowsTheLimitType)
{
    for (const auto& [rate, expected] : {std::pair{48000.0, 71}, std::pair{44100.0, 65}, std::pair{1000.0, 1}}) {
        SCOPED_TRACE(rate);
        auto fx = prepared(rate);
        EXPECT_EQ(fx->latencySamples(), 0);
        Stereo io = noise(64);
        SlotParams s = compressCard(kLimit);
        fx->process(s.params, io.l.data(), io.r.data(), 64, test::fixedTime());
        EXPECT_EQ(fx->latencySamples(), expected);
        s.params.type = kBus;
        fx->process(s.params, io.l.data(), io.r.data(), 64, test::fixedTime());
        EXPECT_EQ(fx->latencySamples(), 0);
    }
}

// Entering or leaving Limit starts from scratch with the knobs at their
// targets: the same as a fresh instance that takes over the sounding input.
// A character change keeps the state.
TEST(CompressTest, EnteringOrLeavingLimitResets)
{
    const Stereo in = noise(9600, 1.0f);
    SlotParams before = compressCard(kExact);
    before.knobs[kPush] = 0.9f;
    struct Case {
        const char* name;
        int fromType, toType, toCharacter;
        bool fresh;
    };
    const Case cases[] = {
        {"Exact to Limit", kExact, kLimit, 2, true},
        {"Limit to Bus", kLimit, kBus, 0, true},
        {"Exact to Bus", kExact, kBus, 0, false},
        {"character change", kExact, kExact, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotParams a = before, b = compressCard(c.toType, c.toCharacter);
        a.params.type = c.fromType;
        b.knobs[kPush] = 0.2f;
        b.knobs[kAttack] = 0.3f;
        auto fx = prepared();
        Stereo io = in;
        play(*fx, a.params, io, 0, 4800);
        play(*fx, b.params, io, 4800);
        Stereo alone(in);
        auto other = prepared();
        other->startIntoSound();
        play(*other, b.params, alone, 4800);
        const std::vector<float> tail(io.l.begin() + 4800, io.l.end());
        const std::vector<float> freshTail(alone.l.begin() + 4800, alone.l.end());
        if (c.fresh)
            EXPECT_EQ(tail, freshTail);
        else
            EXPECT_NE(tail, freshTail);
    }
}

// The same switches made in the silence after the sound, whether the
// instance still runs (20 ms later) or sleeps (0.5 s later), with a burst
// right after: the burst meets the attack as on a fresh instance that starts
// out of silence.
TEST(CompressTest, ALimitSwitchInSilenceMeetsTheNextOnsetCold)
{
    struct Case {
        const char* name;
        int fromType, toType;
        size_t silence;
    };
    const Case cases[] = {
        {"Exact to Limit, awake", kExact, kLimit, 960},
        {"Limit to Bus, awake", kLimit, kBus, 960},
        {"Exact to Limit, asleep", kExact, kLimit, 24000},
        {"Limit to Vari-Mu, asleep", kLimit, kVariMu, 24000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Noise, the silence, then the switch with a burst.
        const size_t at = 4800 + c.silence;
        Stereo in = noise(at + 9600, 1.0f);
        for (size_t i = 4800; i < at; ++i)
            in.l[i] = in.r[i] = 0.0f;
        SlotParams a = compressCard(c.fromType), b = compressCard(c.toType);
        a.knobs[kPush] = 0.9f;
        b.knobs[kPush] = 0.9f;
        b.knobs[kAttack] = 0.5f;
        auto fx = prepared();
        Stereo io = in;
        play(*fx, a.params, io, 0, at);
        play(*fx, b.params, io, at);
        Stereo alone(in);
        auto cold = prepared();
        play(*cold, b.params, alone, at);
        const std::vector<float> after(io.l.begin() + long(at), io.l.end());
        const std::vector<float> fresh(alone.l.begin() + long(at), alone.l.end());
        EXPECT_EQ(after, fresh);
    }
}

// A lone spike in a quiet sine: the gain has fully come down when the spike
// leaves the look-ahead, which lands it on the ceiling; the output never
// passes the ceiling.
TEST(CompressTest, LimitHoldsTheCeilingAfterTheLookAhead)
{
    const int L = 72;
    Stereo in = sine(500.0, 0.05, 9600);
    const size_t k = 6000;
    in.l[k] = 1.5f;
    in.r[k] = -0.9f;
    SlotParams s = compressCard(kLimit);
    s.knobs[kRatio] = 0.0f;
    const Stereo out = render(s, in);
    const float cv = float(std::pow(10.0, -18.0 / 20.0));
    for (size_t i = 0; i < out.l.size(); ++i) {
        ASSERT_LE(std::abs(out.l[i]), cv * 1.00001f) << i;
        ASSERT_LE(std::abs(out.r[i]), cv * 1.00001f) << i;
    }
    EXPECT_NEAR(out.l[k + L - 1], cv, 1e-4f * cv);
    // Linked: the right side is lowered by the left's peak.
    EXPECT_NEAR(out.r[k + L - 1], -0.9f * cv / 1.5f, 1e-4f);
    // Before the spike the quiet signal passes delayed and untouched.
    for (size_t i = 1000; i + L <= k; ++i)
        ASSERT_NEAR(out.l[i + L - 1], in.l[i], 1e-6f) << i;
}

TEST(CompressTest, LimitAtMixZeroIsTheDelayedInput)
{
    const Stereo in = noise(4800, 2.0f);
    SlotParams s = compressCard(kLimit);
    s.knobs[kMix] = 0.0f;
    const Stereo out = render(s, in);
    for (size_t i = 0; i < in.l.size(); ++i) {
        const float expectL = i >= 71 ? in.l[i - 71] : 0.0f;
        const float expectR = i >= 71 ? in.r[i - 71] : 0.0f;
        ASSERT_EQ(out.l[i], expectL) << i;
        ASSERT_EQ(out.r[i], expectR) << i;
    }
}

// Started just short of the counter's rebase point (and once far past it),
// the limiter renders bit for bit as one started at 0: the rebase keeps the
// delay line and the look-ahead window in step.
TEST(CompressTest, LimitCounterRebaseIsSeamless)
{
    const Stereo in = noise(12000, 2.0f);
    SlotParams s = compressCard(kLimit);
    for (const double rate : {48000.0, 44100.0}) {
        Stereo want = in;
        play(*prepared(rate), s.params, want);
        for (const int start : {1073741822 - 5000, 1073741822, 2147483647 - 3000}) {
            auto fx = prepared(rate);
            ASSERT_TRUE(startLimitCounterAt(*fx, start));
            Stereo got = in;
            play(*fx, s.params, got);
            for (size_t i = 0; i < in.l.size(); ++i) {
                ASSERT_EQ(got.l[i], want.l[i]) << rate << " " << start << " " << i;
                ASSERT_EQ(got.r[i], want.r[i]) << rate << " " << start << " " << i;
            }
            EXPECT_FALSE(startLimitCounterAt(*fx, 0)); // it has run
        }
    }
    auto unprepared = makeCompress();
    EXPECT_FALSE(startLimitCounterAt(*unprepared, 5));
}

// Every type and character with every knob away from its default, through
// the limiter's long-run counter: no allocation, finite output.
// "Judder" wobbles the gain reduction by 2 % of itself; fed back into the
// reduction every sample of a release it compounded, half a wobble cycle at
// a time, until the output hit the broken-sample limit. Across settings its
// output stays near what "Precise" gives for the same settings.
TEST(CompressTest, JudderWobbleStaysBounded)
{
    Rng rng(17);
    const Stereo in = noise(48000, 0.25f, 9);
    float worst = 0.0f;
    for (int trial = 0; trial < 40; ++trial) {
        SlotParams judder = compressCard(kExact, 7);
        for (int k = 0; k < kNumKnobs; ++k)
            judder.knobs[size_t(k)] = rng.uniform();
        judder.knobs[kLift] = 0.0f;
        judder.knobs[kRelease] = 0.5f + 0.5f * rng.uniform();
        judder.params.pill1 = rng.below(2) == 0;
        SlotParams precise = judder;
        precise.params.menu1 = 0;
        float peaks[2] = {};
        for (int i = 0; i < 2; ++i) {
            Stereo io = in;
            auto fx = prepared();
            play(*fx, (i == 0 ? judder : precise).params, io);
            for (size_t j = 0; j < io.l.size(); ++j)
                peaks[i] = std::max({peaks[i], std::abs(io.l[j]), std::abs(io.r[j])});
        }
        worst = std::max(worst, peaks[0] / std::max(peaks[1], 1e-3f));
        EXPECT_LT(peaks[0], 2.0f * std::max(peaks[1], 0.25f)) << "trial " << trial;
    }
    EXPECT_LT(worst, 2.0f);
}

// A new instance that takes over a loud signal (as when a program replaces
// a sounding one, and the engine tells it so) is no louder over its first
// 50 ms than once settled, for every character, on noise and on a low sine,
// with and without Auto.
TEST(CompressTest, AStartIntoALoudSignalIsNoLouderThanItsSteadyState)
{
    test::warmTables();
    constexpr size_t kFrames = size_t(2.5 * kRate), kStart = size_t(0.05 * kRate), kSettled = size_t(1.5 * kRate);
    const Stereo low = sine(80.0, 0.9, kFrames, std::numbers::pi / 2.0); // met at its crest, already sounding
    const Stereo loud[2] = {noise(kFrames, 0.9f), low};
    float worst = 0.0f;
    for (int type = 0; type < 8; ++type)
        for (int character = 0; character < 8; ++character)
            for (int run = 0; run < 4; ++run) {
                const int signal = run % 2;
                SlotParams s = compressCard(type, character);
                s.knobs[kPush] = norm(kPush, 50.0f);
                s.params.pill1 = run >= 2;
                const Stereo out = render(s, loud[signal], true);
                const float ratio = test::stereoPeak(out, 0, kStart) / test::stereoPeak(out, kSettled, kFrames);
                worst = std::max(worst, ratio);
                EXPECT_LE(ratio, 1.0593f) << "type " << type << " character " << character << " run " << run;
            }
    std::printf("highest start against the settled peak: %.3f\n", double(worst));
}

// Every onset out of silence meets the attack: the first after prepare
// too, on the very first sample or later, and the first of an instance told
// of a sounding start whose input was silent after all. A slow attack lets
// each onset through, and a later identical one (after a sleep) comes out
// the same.
TEST(CompressTest, EveryOnsetOutOfSilenceKeepsItsAttack)
{
    const size_t burst = size_t(0.1 * kRate), later = size_t(1.15 * kRate), frames = size_t(1.65 * kRate);
    SlotParams s = compressCard(kExact);
    s.knobs[kPush] = norm(kPush, 50.0f);
    s.knobs[kAttack] = norm(kAttack, 30.0f);
    for (const size_t first : {size_t(0), size_t(0.05 * kRate)}) {
        SCOPED_TRACE(first == 0 ? "on the first sample" : "told of a sounding start, silent");
        // Silence, a burst, silence, the same burst going on as steady noise.
        Stereo in = noise(frames, 0.9f);
        for (size_t i = 0; i < later; ++i) {
            const bool burstNow = i >= first && i < first + burst;
            in.l[i] = burstNow ? in.l[later + i - first] : 0.0f;
            in.r[i] = burstNow ? in.r[later + i - first] : 0.0f;
        }
        const Stereo out = render(s, in, first != 0);
        const float settled = test::stereoPeak(out, later + size_t(0.3 * kRate), frames);
        const float hit1 = test::stereoPeak(out, first, first + size_t(0.005 * kRate));
        const float hit2 = test::stereoPeak(out, later, later + size_t(0.005 * kRate));
        EXPECT_GT(hit1, 2.0f * settled);
        EXPECT_NEAR(20.0 * std::log10(hit1 / hit2), 0.0, 0.1);
    }
}

TEST(CompressTest, EveryCharacterRunsWithoutAllocating)
{
    test::warmTables();
    Stereo in = noise(2048, 1.5f);
    for (int type = 0; type < 8; ++type)
        for (int character = 0; character < 8; ++character) {
            SlotParams s = compressCard(type, character);
            for (int k = 0; k < kNumKnobs; ++k)
                s.knobs[size_t(k)] = 0.2f + 0.06f * float(k);
            s.params.pill1 = character % 2 == 1;
            auto fx = prepared();
            Stereo io = in;
            {
                vtl::test::AllocationScope scope;
                play(*fx, s.params, io);
                EXPECT_EQ(scope.count(), 0u);
                EXPECT_EQ(scope.locks(), 0u);
            }
            for (size_t i = 0; i < io.l.size(); ++i)
                ASSERT_TRUE(std::isfinite(io.l[i]) && std::isfinite(io.r[i])) << type << " " << character;
        }
}

} // namespace
} // namespace vtl::fx::compress_test
