#include "ModDelayKit.h"

#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "fx/Chorus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vtl::fx::chorus_test {
namespace {

using test::kModRate;
using test::SlotParams;

enum Knob { kRate = 0, kDepth = 1, kFdbk = 2, kMix = 3, kTime = 4, kDetune = 5, kWidth = 6, kFlutter = 7, kDrift = 8 };
enum Knob2 { kLowKeep = 10, kPhase = 11 };

using vtl::test::kTwoPi;
constexpr double kSlope = 1e-4; // of the ramp input, per sample

float plainOf(int knob, float n)
{
    return ChorusDesc().knobs[size_t(knob)].toPlain(n);
}

SlotParams chorus(int type, int character)
{
    SlotParams s = SlotParams::card(int(Kind::Chorus), type);
    s.params.menu1 = character;
    return s;
}

// The colour stage's coefficient for a cutoff at sample rate 48 kHz.
double colourCoef(double hz)
{
    return 1.0 - std::exp(-kTwoPi * std::min(hz, 0.45 * kModRate) / kModRate);
}

// A ramp on both sides through the chorus: the output in units of the ramp's slope.
void rampResponse(const SlotParams& s, size_t frames, std::vector<double>& left, std::vector<double>& right,
                  const HostTime& time = test::timeAt(120, 4))
{
    std::vector<float> l(frames), r(frames);
    for (size_t n = 0; n < frames; ++n)
        l[n] = r[n] = float(kSlope * double(n));
    auto fx = makeChorus();
    test::playThrough(*fx, s, l, r, time);
    left.assign(l.begin(), l.end());
    right.assign(r.begin(), r.end());
}

// Largest difference, in samples of delay, from 2000 frames on.
double worstDelayError(const std::vector<double>& got, const std::vector<double>& want)
{
    double worst = 0.0;
    for (size_t n = 2000; n < got.size(); ++n)
        worst = std::max(worst, std::abs(got[n] - want[n]) / kSlope);
    return worst;
}

TEST(ChorusTest, DefaultsSweepOneTapASideAroundSevenMilliseconds)
{
    SlotParams s = chorus(0, 0);
    s.knobs[kMix] = 1.0f; // wet only; Mix 50 is checked below
    const size_t frames = 48000;
    std::vector<double> l, r;
    rampResponse(s, frames, l, r);

    // Undo the width's 0.07 Hz wobble around width 1 to get each side's taps.
    std::vector<double> wetL(frames), wetR(frames);
    for (size_t n = 0; n < frames; ++n) {
        const double wobble = 0.75 + 0.25 * std::sin(kTwoPi * 0.07 * double(n + 1) / kModRate);
        const double mid = (l[n] + r[n]) / 2.0, side = (l[n] - r[n]) / 2.0 / wobble;
        wetL[n] = mid + side;
        wetR[n] = mid - side;
    }
    const double rate = plainOf(kRate, s.knobs[kRate]);
    const double time = 0.007 * kModRate;
    const double depth = 0.4 * 0.4 * 2.2 * 3.0 * 0.001 * kModRate; // 1.056 ms
    auto delay = [&](double offset) {
        return [=](size_t n) {
            return time + depth * 0.5 * (std::sin(kTwoPi * (double(n + 1) * rate / kModRate + offset)) + 1.0);
        };
    };
    const double a = colourCoef(16000.0);
    EXPECT_LT(worstDelayError(wetL, test::rampThroughDelay(frames, kSlope, delay(0.0), a, 2)), 0.05);
    EXPECT_LT(worstDelayError(wetR, test::rampThroughDelay(frames, kSlope, delay(0.25), a, 2)), 0.05);
    // A lagging right side would be far off.
    EXPECT_GT(worstDelayError(wetR, test::rampThroughDelay(frames, kSlope, delay(-0.25), a, 2)), 10.0);

    // Mix 50: the dry impulse at full level, and the wet one whole.
    SlotParams half = chorus(0, 0);
    half.knobs[kDepth] = 0.0f;
    std::vector<float> il(4000, 0.0f), ir(4000, 0.0f);
    il[0] = ir[0] = 1.0f;
    auto fx = makeChorus();
    test::playThrough(*fx, half, il, ir);
    EXPECT_FLOAT_EQ(il[0], 1.0f);
    double sum = 0.0;
    for (size_t n = 1; n < il.size(); ++n)
        sum += il[n];
    EXPECT_NEAR(sum, 1.0, 1e-4);
    EXPECT_EQ(std::max_element(il.begin() + 1, il.end()) - il.begin(), 336);
}

TEST(ChorusTest, SweepRates)
{
    struct Case {
        const char* name;
        int type, character;
        bool sync;
        float rateKnob;
        int numerator;
        double hz; // expected; 0: 9.75 * (knob + 0.5)
    };
    const Case cases[] = {
        {"Sync, knob at 0: 4 bars", 0, 0, true, 0.0f, 4, 1.0 / 8.0},
        {"Sync, knob at 1: 1/256", 0, 0, true, 1.0f, 4, 128.0},
        {"Sync, 1 bar in 3/4", 0, 0, true, 1.0f - 16.0f / 18.0f, 3, 1.0 / 1.5},
        {"I Plus II", 1, 2, false, 0.3f, 4, 0.0},
        {"I Plus II, synced 1/4", 1, 2, true, 1.0f - 11.0f / 18.0f, 4, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotParams s = chorus(c.type, c.character);
        s.params.pill1 = c.sync;
        s.knobs[kRate] = c.rateKnob;
        s.knobs[kMix] = 1.0f;
        s.knobs[kPhase] = 0.0f; // both sides alike
        s.knobs[kDepth] = c.hz > 50.0 ? 0.1f : 0.5f;
        const bool june = c.type == 1;
        const double hz = c.hz > 0.0 ? c.hz : 9.75 * (double(c.rateKnob) + 0.5);
        const double depth =
            double(s.knobs[kDepth]) * s.knobs[kDepth] * 2.2 * (june ? 2.6 * 0.35 : 3.0) * 0.001 * kModRate;
        auto delay = [&](size_t n) {
            const double p = std::fmod(double(n + 1) * hz / kModRate, 1.0);
            const double h = june ? (p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4) : std::sin(kTwoPi * p);
            return 0.007 * kModRate + depth * 0.5 * (h + 1.0);
        };
        std::vector<double> l, r;
        rampResponse(s, 48000, l, r, test::timeAt(120, c.numerator));
        // June's right side is the left one inverted: the left alone holds the taps.
        const double a = colourCoef(june ? 9000.0 : 16000.0);
        EXPECT_LT(worstDelayError(l, test::rampThroughDelay(l.size(), kSlope, delay, a, 2)), 0.05);
    }
}

TEST(ChorusTest, PedalVibratoIsWetOnlyAtAnyMix)
{
    std::vector<float> first;
    for (float mix : {0.0f, 0.5f, 1.0f}) {
        SlotParams s = chorus(2, 1);
        s.knobs[kMix] = mix;
        std::vector<float> l, r;
        test::noise(l, r, 4000, 0.25f);
        l[0] = r[0] = 1.0f;
        auto fx = makeChorus();
        test::playThrough(*fx, s, l, r);
        EXPECT_EQ(l[0], 0.0f) << mix; // no dry at the first sample
        if (first.empty())
            first = l;
        EXPECT_EQ(l, first) << mix;
    }
}

TEST(ChorusTest, JuneOneHoldsTheMonoSumAndInvertsTheRight)
{
    SlotParams s = chorus(1, 0);
    s.knobs[kMix] = 1.0f;
    std::vector<float> noise, unused;
    test::noise(noise, unused, 6000, 0.25f);
    std::vector<float> l1 = noise, r1(noise.size(), 0.0f);
    std::vector<float> l2(noise.size(), 0.0f), r2 = noise;
    auto a = makeChorus();
    auto b = makeChorus();
    test::playThrough(*a, s, l1, r1);
    test::playThrough(*b, s, l2, r2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    double level = 0.0;
    for (size_t n = 0; n < l1.size(); ++n) {
        ASSERT_EQ(r1[n], -l1[n]) << n;
        level = std::max(level, double(std::abs(l1[n])));
    }
    EXPECT_GT(level, 0.05);
}

TEST(ChorusTest, MicroStudioOneDetunesByNineCents)
{
    SlotParams s = chorus(5, 0);
    s.knobs[kMix] = 1.0f;
    ASSERT_EQ(s.knobs[kDetune], 0.0f);
    const size_t frames = 72000;
    std::vector<float> l(frames), r(frames);
    for (size_t n = 0; n < frames; ++n)
        l[n] = r[n] = float(0.5 * std::sin(kTwoPi * 1000.0 * double(n) / kModRate));
    auto fx = makeChorus();
    test::playThrough(*fx, s, l, r);
    const std::vector<float> tailL(l.begin() + 24000, l.end()), tailR(r.begin() + 24000, r.end());
    EXPECT_NEAR(test::peakFrequency(tailL, 990.0, 1020.0), 1000.0 * std::exp2(9.0 / 1200.0), 0.1);
    EXPECT_NEAR(test::peakFrequency(tailR, 980.0, 1010.0), 1000.0 * std::exp2(-9.0 / 1200.0), 0.1);
}

TEST(ChorusTest, LowKeepPassesTheLowBandDry)
{
    const size_t frames = 24000;
    std::vector<float> in(frames);
    for (size_t n = 0; n < frames; ++n)
        in[n] = float(0.5 * std::sin(kTwoPi * 50.0 * double(n) / kModRate));
    const std::vector<double> low = test::lowPass24(in, 1000.0);
    for (float keep : {1.0f, 0.0f}) {
        SlotParams s = chorus(0, 0);
        s.knobs[kMix] = 1.0f;
        s.knobs[kLowKeep] = keep; // 1000 Hz, or 20 Hz: off
        std::vector<float> l = in, r = in;
        auto fx = makeChorus();
        test::playThrough(*fx, s, l, r);
        double worst = 0.0;
        for (size_t n = 4800; n < frames; ++n)
            worst = std::max(worst, std::abs(double(l[n]) - low[n]));
        if (keep > 0.0f)
            EXPECT_LT(worst, 1e-3);
        else
            EXPECT_GT(worst, 0.1); // the whole band delayed
    }
}

TEST(ChorusTest, ABlockEndingBetweenGridPointsContinuesItsRamps)
{
    std::vector<float> l0, r0;
    test::noise(l0, r0, 256, 0.25f);
    // Mix moves from 50 to 100 with the block at sample `at`.
    auto render = [&](size_t at) {
        SlotParams s = chorus(0, 0);
        std::vector<float> l = l0, r = r0;
        auto fx = makeChorus();
        fx->prepare(kModRate, 4096);
        const HostTime time = test::timeAt(120, 4);
        fx->process(s.params, l.data(), r.data(), int(at), time);
        s.knobs[kMix] = 1.0f;
        fx->process(s.params, l.data() + at, r.data() + at, int(l.size() - at), time);
        return l;
    };
    const std::vector<float> onGrid = render(64);
    EXPECT_EQ(render(40), onGrid);  // the knob is read at 64 either way
    EXPECT_NE(render(256), onGrid); // and it does change the sound there
}

TEST(ChorusTest, ResetDrawsMatchAnIndependentGenerator)
{
    const struct {
        uint64_t seed;
        float first, second;
    } draws[] = {{3, -0.08542264f, 0.42707705f}, {9, -0.0033986568f, -0.29264295f}, {17, -0.96987879f, -0.14718068f}};
    for (const auto& d : draws) {
        Rng rng(d.seed);
        EXPECT_FLOAT_EQ(2.0f * rng.uniform() - 1.0f, d.first);
        EXPECT_FLOAT_EQ(2.0f * rng.uniform() - 1.0f, d.second);
    }

    // Flutter and drift move the single tap by those sources.
    SlotParams s = chorus(0, 0);
    s.knobs[kMix] = 1.0f;
    s.knobs[kDepth] = 0.0f;
    s.knobs[kPhase] = 0.0f;
    s.knobs[kFlutter] = 1.0f;
    s.knobs[kDrift] = 1.0f;
    const size_t frames = 48000;
    const double rate = plainOf(kRate, s.knobs[kRate]);
    std::vector<double> delays(frames);
    Rng flutterRng(9), driftRng(3);
    auto wander = [](Rng& rng, double step) {
        struct State {
            Rng* rng;
            double step, phase = 0.0, previous, next;
        };
        State st{&rng, step, 0.0, 2.0 * rng.uniform() - 1.0, 0.0};
        st.next = 2.0 * rng.uniform() - 1.0;
        return st;
    };
    auto flutter = wander(flutterRng, 11.0 / kModRate);
    auto drift = wander(driftRng, 0.4 / kModRate);
    auto advance = [](auto& w) {
        w.phase += w.step;
        if (w.phase >= 1.0) {
            w.phase -= 1.0;
            w.previous = w.next;
            w.next = 2.0 * w.rng->uniform() - 1.0;
        }
        return w.previous + (w.next - w.previous) * (0.5 - 0.5 * std::cos(std::numbers::pi * w.phase));
    };
    for (size_t n = 0; n < frames; ++n) {
        const double phi = std::fmod(double(n + 1) * rate / kModRate, 1.0);
        const double fl = 0.6 * std::sin(kTwoPi * std::fmod(13.7 * phi, 1.0)) + 0.4 * advance(flutter);
        const double dr = 2.5 * advance(drift);
        delays[n] = 0.007 * kModRate + (fl + dr) * 0.0015 * kModRate;
    }
    std::vector<double> l, r;
    rampResponse(s, frames, l, r);
    const auto want = test::rampThroughDelay(
        frames, kSlope, [&](size_t n) { return delays[n]; }, colourCoef(16000.0), 2);
    EXPECT_LT(worstDelayError(l, want), 0.05);
}

// With the feedback, depth and detune at the top and the colour at its
// grittiest, every type and character dies away once its input stops: the
// effect sleeps and its output is exactly silent within 6 s (the loop's
// gain above 1 kept every one of them sounding for good).
TEST(ChorusTest, FullFeedbackDiesAwayAndSleeps)
{
    constexpr size_t kBurst = 12000, kAfter = 336000, kSilentFrom = kBurst + 288000;
    for (int type = 0; type < 8; ++type)
        for (int character = 0; character < 8; ++character) {
            SlotParams s = chorus(type, character);
            s.knobs[kFdbk] = 1.0f;
            s.knobs[kDepth] = 1.0f;
            s.knobs[kDetune] = 1.0f;
            s.knobs[9] = 0.0f; // Colour
            std::vector<float> l, r;
            test::noise(l, r, kBurst, 0.5f, uint64_t(type * 8 + character + 1));
            l.resize(kBurst + kAfter, 0.0f);
            r.resize(kBurst + kAfter, 0.0f);
            auto fx = makeChorus();
            test::playThrough(*fx, s, l, r);
            size_t last = 0;
            for (size_t i = 0; i < l.size(); ++i)
                if (l[i] != 0.0f || r[i] != 0.0f)
                    last = i;
            EXPECT_LT(last, kSilentFrom) << "type " << type << ", character " << character;
        }
}

// How long the wet output rings on after half a second of noise stops: the
// time its level (over 2 ms windows) takes to fall 30 dB below the level it
// held before the stop, interpolated between windows in dB.
double ringTime(SlotParams s, float fdbk)
{
    s.knobs[kFdbk] = fdbk;
    s.knobs[kMix] = 1.0f;
    const size_t stop = size_t(0.5 * kModRate), window = size_t(0.002 * kModRate);
    std::vector<float> l, r;
    test::noise(l, r, stop, 0.5f, 7);
    l.resize(size_t(5.0 * kModRate), 0.0f);
    r.resize(l.size(), 0.0f);
    auto fx = makeChorus();
    test::playThrough(*fx, s, l, r);
    const auto level = [&](size_t from, size_t count) {
        double sum = 0.0;
        for (size_t i = from; i < from + count; ++i)
            sum += double(l[i]) * l[i] + double(r[i]) * r[i];
        return 10.0 * std::log10(sum / double(count) + 1e-30);
    };
    const double held = level(stop - size_t(0.1 * kModRate), size_t(0.1 * kModRate));
    double before = 0.0;
    for (size_t k = 0; stop + (k + 1) * window <= l.size(); ++k) {
        const double now = level(stop + k * window, window) - held;
        if (now < -30.0)
            return (double(k) - 1.0 + (before + 30.0) / (before - now)) * double(window) / kModRate;
        before = now;
    }
    return double(l.size() - stop) / kModRate;
}

// The Fdbk knob's range, where it would take the loop past its stable gain,
// is scaled onto the stable range instead of clipped: every type rings longer
// at every step of the knob up to the top (the clip left the top 30-40 % of
// the knob dead on Ensemble and Dark), the top still reaches far beyond 70 %,
// and the ring dies away at the top.
TEST(ChorusTest, FeedbackRingsLongerOverTheWholeKnob)
{
    for (int type = 0; type < 8; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        const SlotParams s = chorus(type, 0);
        std::vector<double> times = {ringTime(s, 0.0f)};
        std::string text = std::to_string(times[0]);
        for (int step = 1; step <= 10; ++step) {
            times.push_back(ringTime(s, 0.1f * float(step)));
            EXPECT_GT(times[size_t(step)], times[size_t(step) - 1]) << "Fdbk " << step * 10;
            text += " " + std::to_string(times.back());
        }
        EXPECT_GT(times[10], 1.5 * times[7]);
        EXPECT_LT(times[10], 1.0);
        RecordProperty("type " + std::to_string(type), text);
    }
}

TEST(ChorusTest, NothingAllocatesAcrossTypesAndCharacters)
{
    test::warmTables();
    auto fx = makeChorus();
    fx->prepare(kModRate, 512);
    std::vector<float> l, r;
    test::noise(l, r, 256, 0.25f);
    SlotParams s = chorus(0, 0);
    s.knobs[kDetune] = 0.5f;
    s.knobs[kFlutter] = s.knobs[kDrift] = 0.5f;
    s.knobs[kLowKeep] = 0.5f;
    vtl::test::AllocationScope scope;
    for (int t = 0; t < 8; ++t)
        for (int c = 0; c < 8; ++c) {
            s.params.type = t;
            s.params.menu1 = c;
            fx->process(s.params, l.data(), r.data(), int(l.size()), test::timeAt(120, 4));
        }
    EXPECT_EQ(scope.count(), 0u);
    for (float v : l)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace vtl::fx::chorus_test
