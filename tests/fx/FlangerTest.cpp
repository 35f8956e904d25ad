/*
 * Checks the flanger's sound against exact positions, simple identities and a small delay model,
 * and tests its helpers envelopeReleaseMs, StepGenerator and endlessTaps directly. The tests of
 * the whole effect take a settings card from flanger(), overwrite the knobs that matter and let
 * test::playThrough run a new instance over the buffers in place. Expected sample positions follow
 * from a 48 kHz rate, where 2 ms is 96 samples and 25 ms is 1200. The last test instead keeps one
 * instance across a reset to see what survives it.
 */
#include "ModDelayKit.h"

#include "common/TestConstants.h"
#include "fx/Flanger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::fx::flanger_test {
namespace {

using test::kModRate;
using test::SlotParams;

// The values index both SlotParams::knobs and the descriptor's knobs, so they must follow the
// descriptor's order. Knobs a test leaves alone keep the card's values.
enum Knob { kRate = 0, kDepth = 1, kFdbk = 2, kMix = 3, kManual = 4, kSpread = 5, kWidth = 6, kDamping = 7 };
enum Knob2 { kBounce = 9, kLowCut = 11 };

using vtl::test::kTwoPi;

SlotParams flanger(int type, int character)
{
    SlotParams s = SlotParams::card(int(Kind::Flanger), type);
    s.params.menu1 = character;
    return s;
}

// Turns a value in the knob's own unit, such as Hz, into the normalized position that SlotParams
// stores.
float flangerNorm(int knob, float plain)
{
    return FlangerDesc().knobs[size_t(knob)].toNorm(plain);
}

// Feeds a unit impulse to both channels of a new flanger, so no earlier state colours the result.
// Returns the left output and copies the right one only when asked.
std::vector<float> impulseResponse(const SlotParams& s, size_t frames, std::vector<float>* right = nullptr)
{
    std::vector<float> l(frames, 0.0f), r(frames, 0.0f);
    l[0] = r[0] = 1.0f;
    auto fx = makeFlanger();
    test::playThrough(*fx, s, l, r);
    if (right != nullptr)
        *right = r;
    return l;
}

TEST(FlangerTest, TheLongestDelayFitsTheLine)
{
    // Drop scales Manual 20 ms by 1.8; the delay stops at 25 ms.
    SlotParams s = flanger(0, 5);
    s.knobs[kManual] = 1.0f;
    s.knobs[kDepth] = 0.0f;
    // Knob 0.5 is zero feedback, which leaves a single echo, so the largest sample marks the delay
    // itself: 20 ms times 1.8 is 36 ms, held at 25 ms, or sample 1200.
    s.knobs[kFdbk] = 0.5f;
    s.knobs[kMix] = 1.0f;
    const std::vector<float> l = impulseResponse(s, 4000);
    EXPECT_EQ(std::max_element(l.begin(), l.end()) - l.begin(), 1200);

    // Full depth and bounce at the longest Manual stay inside the line.
    s.knobs[kDepth] = s.knobs[kBounce] = 1.0f;
    s.knobs[kFdbk] = 1.0f;
    std::vector<float> nl, nr;
    test::noise(nl, nr, 96000, 0.5f);
    auto fx = makeFlanger();
    test::playThrough(*fx, s, nl, nr);
    // A NaN fails this comparison too, so the bound catches both runaway feedback and invalid
    // samples.
    for (size_t i = 0; i < nl.size(); ++i)
        ASSERT_TRUE(std::abs(nl[i]) < 100.0f && std::abs(nr[i]) < 100.0f) << i;
}

TEST(FlangerTest, LowCutSplitsAboveTwentyHertzOnly)
{
    std::vector<float> l0, r0;
    test::noise(l0, r0, 9600, 0.25f);
    for (float hz : {20.0f, 21.0f}) {
        SlotParams s = flanger(0, 0);
        // With no wet sound, any change to the input can come only from splitting it and summing
        // the bands again.
        s.knobs[kMix] = 0.0f; // dry only
        s.knobs[kLowCut] = flangerNorm(kLowCut, hz);
        std::vector<float> l = l0, r = r0;
        auto fx = makeFlanger();
        test::playThrough(*fx, s, l, r);
        double diff = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
            diff = std::max(diff, double(std::abs(l[i] - l0[i])));
        if (hz < 20.5f)
            EXPECT_EQ(diff, 0.0); // no split: the input as it came
        else
            EXPECT_GT(diff, 1e-4); // low and high parts summed again
    }

    // At 1000 Hz a 50 Hz tone skips the flanger: the low band alone, unchanged.
    std::vector<float> tone(24000);
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = float(0.5 * std::sin(kTwoPi * 50.0 * double(n) / kModRate));
    const std::vector<double> low = test::lowPass24(tone, 1000.0);
    SlotParams s = flanger(0, 0);
    s.knobs[kMix] = 1.0f;
    s.knobs[kLowCut] = 1.0f;
    std::vector<float> l = tone, r = tone;
    auto fx = makeFlanger();
    test::playThrough(*fx, s, l, r);
    // The first 100 ms are left out of the comparison, so the start of the tone does not count.
    for (size_t n = 4800; n < l.size(); ++n)
        ASSERT_NEAR(l[n], low[n], 1e-3) << n;
}

TEST(FlangerTest, Feedback)
{
    // Depth 0 keeps the delay still and full Mix removes the dry impulse, so the response holds
    // only the echoes.
    auto echoes = [](float fdbk, bool invert, int character = 0) {
        SlotParams s = flanger(0, character);
        s.knobs[kFdbk] = fdbk;
        s.knobs[kDepth] = 0.0f;
        s.knobs[kMix] = 1.0f;
        s.params.pill2 = invert;
        return impulseResponse(s, 4000);
    };
    // Fdbk 50: one echo at 2 ms, then nothing.
    const std::vector<float> none = echoes(0.5f, false);
    for (size_t n = 300; n < none.size(); ++n)
        ASSERT_EQ(none[n], 0.0f) << n;

    // Fdbk 70 (+0.4) and inverted (-0.4): the second echo, at 4 ms, flips.
    const std::vector<float> up = echoes(0.7f, false), down = echoes(0.7f, true);
    double same = 0.0, cross = 0.0, first = 0.0;
    // The window surrounds sample 192, twice the 96-sample delay. Equal echoes of opposite sign
    // would give cross = -same; the limit of half that proves the flip without asking for an exact
    // mirror image.
    for (size_t n = 180; n < 230; ++n) {
        same += double(up[n]) * up[n];
        cross += double(up[n]) * down[n];
    }
    for (size_t n = 90; n < 110; ++n)
        first = std::max(first, double(std::abs(up[n] - down[n])));
    EXPECT_LT(first, 1e-6); // the first pass is the same
    EXPECT_GT(same, 1e-4);
    EXPECT_LT(cross, -0.5 * same);

    // Fdbk 100 sits at the 0.97 cap.
    const std::vector<float> top = echoes(1.0f, false), capped = echoes(0.985f, false);
    for (size_t n = 0; n < top.size(); ++n)
        ASSERT_NEAR(top[n], capped[n], 1e-4) << n;
}

TEST(FlangerTest, MixAndWidth)
{
    std::vector<float> l0, r0;
    test::noise(l0, r0, 4800, 0.25f);
    auto render = [&](float mix, float width, bool leftOnly, std::vector<float>& l, std::vector<float>& r) {
        SlotParams s = flanger(0, 0);
        s.knobs[kMix] = mix;
        s.knobs[kWidth] = width;
        l = l0;
        r = leftOnly ? std::vector<float>(l0.size(), 0.0f) : r0;
        auto fx = makeFlanger();
        test::playThrough(*fx, s, l, r);
    };
    std::vector<float> l, r, wl, wr;
    render(0.0f, 0.625f, false, l, r);
    EXPECT_EQ(l, l0); // dry only
    EXPECT_EQ(r, r0);
    // This wet-only render stays in wl as the reference for the half-mix check below, where
    // subtracting the dry input must leave the same signal.
    render(1.0f, 0.625f, false, wl, wr);
    EXPECT_EQ(wl[0], 0.0f); // wet only: nothing before the delay
    render(0.5f, 0.625f, false, l, r);
    for (size_t n = 0; n < l.size(); ++n)
        ASSERT_NEAR(l[n] - l0[n], wl[n], 1e-6) << n; // gains 1 and 1

    // Width 62.5 is width 1: a left-only input leaves the right silent.
    render(1.0f, 0.625f, true, l, r);
    for (size_t n = 0; n < r.size(); ++n)
        ASSERT_NEAR(r[n], 0.0f, 1e-7) << n;
    // Width 0: the wet sound is mono.
    render(1.0f, 0.0f, true, l, r);
    EXPECT_EQ(l, r);
}

TEST(FlangerTest, SyncedSweepPeriods)
{
    struct Case {
        float knob;
        int numerator;
        double hz;
    };
    // At 120 BPM a quarter note lasts 0.5 s, so 12 of them take 6 s, or 1/6 Hz. A whole note lasts
    // 2 s, so 1/256 of it is 1/128 s, or 128 Hz.
    const Case cases[] = {{0.0f, 3, 1.0 / 6.0}, {1.0f, 4, 128.0}}; // 12 quarter notes; 1/256
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        SlotParams s = flanger(0, 0);
        s.params.pill1 = true;
        s.knobs[kRate] = c.knob;
        s.knobs[kFdbk] = 0.5f;
        s.knobs[kMix] = 1.0f;
        s.knobs[kDamping] = 0.0f;
        s.knobs[kDepth] = 0.5f;
        // A ramp turns delay into level: delayed by d samples, it reads slope * d lower. Dividing
        // the output error by slope therefore gives the delay error in samples, which must stay
        // under 0.05.
        const double slope = 1e-4;
        const size_t frames = 48000;
        std::vector<float> l(frames), r(frames);
        for (size_t n = 0; n < frames; ++n)
            l[n] = r[n] = float(slope * double(n));
        auto fx = makeFlanger();
        test::playThrough(*fx, s, l, r, test::timeAt(120, c.numerator));
        // Models the swept delay in samples. The triangle starts at 0, peaks at +1 a quarter in
        // and reaches -1 at three quarters; at half depth it moves the 96-sample centre between
        // about 57 and 161 samples. The n + 1 means the phase advances before the sample is read.
        auto delay = [&](size_t n) {
            const double p = std::fmod(double(n + 1) * c.hz / kModRate, 1.0);
            const double tri = p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
            return 0.002 * kModRate * std::exp2(-1.5 * 0.5 * tri);
        };
        // One-pole low-pass coefficient for a cutoff of 0.45 of the rate, about 0.94. Such a
        // filter lags a ramp by (1 - a) / a, about 0.06 samples, which is more than the tolerance,
        // so the model has to include it.
        const double a = 1.0 - std::exp(-kTwoPi * 0.45 * kModRate / kModRate);
        const std::vector<double> want = test::rampThroughDelay(frames, slope, delay, a, 1);
        double worst = 0.0;
        for (size_t n = 2000; n < frames; ++n)
            worst = std::max(worst, std::abs(l[n] - want[n]) / slope);
        EXPECT_LT(worst, 0.05);
    }
}

TEST(FlangerTest, EnvelopeReleaseTimes)
{
    // Without hold the time is 1 / (2 pi hz): 0.25 Hz gives 636.6 ms. Hold makes it six times
    // longer, up to 4000 ms. Below 0.05 Hz it stops growing, so 0.01 Hz gives the same 3183.1 ms
    // as 0.05 Hz.
    const struct {
        double hz;
        bool hold;
        float ms;
    } cases[] = {{0.25, false, 636.6f},  {0.25, true, 3819.7f}, {0.05, false, 3183.1f},
                 {0.01, false, 3183.1f}, {0.05, true, 4000.0f}, {0.01, true, 4000.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(flanger::envelopeReleaseMs(c.hz, c.hold), c.ms, 0.1f) << c.hz << " " << c.hold;
}

TEST(FlangerTest, StepPatternsAfterAReset)
{
    auto run = [](int pattern, int steps) {
        flanger::StepGenerator g;
        g.clock = 5.6; // kept by the reset
        g.reset();
        EXPECT_DOUBLE_EQ(g.clock, 5.6);
        std::vector<float> values;
        EXPECT_TRUE(g.advance(0.0, pattern)); // the first sample starts a step
        values.push_back(g.value);
        for (int i = 1; i < steps; ++i) {
            // The two increments add up to one step. From 5.6 the clock reaches 5.9, still in the
            // same step, then 6.6, which enters the next, so only the second call may report a new
            // step.
            EXPECT_FALSE(g.advance(0.3, pattern));
            EXPECT_TRUE(g.advance(0.7, pattern));
            values.push_back(g.value);
        }
        return values;
    };
    const std::vector<float> stairs = run(1, 9);
    const float stairWant[] = {1, 2, 3, 4, 5, 6, 7, 0, 1};
    for (size_t i = 0; i < stairs.size(); ++i)
        EXPECT_FLOAT_EQ(stairs[i], stairWant[i] / 7.0f) << i;

    // A full swing takes 14 steps because the end values 0 and 7 are not repeated; 28 steps check
    // that the second swing matches the first.
    const std::vector<float> pendulum = run(3, 28);
    const float pendulumWant[] = {3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4};
    for (size_t i = 0; i < pendulum.size(); ++i)
        EXPECT_FLOAT_EQ(pendulum[i], pendulumWant[i % 14] / 7.0f) << i;

    // Ratchet: odd counts hold, even counts draw.
    const std::vector<float> ratchet = run(4, 6);
    // The seed must equal the one the generator draws from after a reset, since the values are
    // compared exactly. The first step shows 0.5 because nothing has been drawn yet.
    Rng rng(13);
    const float u1 = rng.uniform(), u2 = rng.uniform(), u3 = rng.uniform();
    const float ratchetWant[] = {0.5f, u1, u1, u2, u2, u3};
    for (size_t i = 0; i < ratchet.size(); ++i)
        EXPECT_EQ(ratchet[i], ratchetWant[i]) << i;
}

TEST(FlangerTest, EndlessTaps)
{
    struct Case {
        unsigned flags;
        bool leftFalls, rightFalls;
    };
    const Case cases[] = {{0x0, false, false}, {0x1, true, true}, {0x2, false, true}};
    for (const Case& c : cases) {
        for (int ch = 0; ch < 2; ++ch) {
            const bool falls = ch == 0 ? c.leftFalls : c.rightFalls;
            for (double p = 0.0; p < 1.0; p += 0.01) {
                const auto t = flanger::endlessTaps(p, ch == 1, c.flags, 0.3f, 0.6f, 2.0f, 0.0f);
                ASSERT_NEAR(t.weightA + t.weightB, 1.0f, 1e-6f) << p;
                // Away from its wrap each tap's delay moves one way: falling
                // (longer) or rising (shorter).
                const auto later = flanger::endlessTaps(p + 0.001, ch == 1, c.flags, 0.3f, 0.6f, 2.0f, 0.0f);
                // Near its wrap a tap's delay jumps back against its direction, which would upset
                // the comparison. The tap is faded down there, so a low weight marks the points to
                // skip.
                if (t.weightA > 0.1f) {
                    ASSERT_EQ(later.delayA > t.delayA, falls) << c.flags << " " << ch << " " << p;
                }
            }
        }
    }
}

TEST(FlangerTest, StepClockRunsOnAcrossReset)
{
    SlotParams s = flanger(4, 1);
    s.knobs[kRate] = 0.8f;
    std::vector<float> l0, r0;
    test::noise(l0, r0, 6000, 0.25f);
    auto fx = makeFlanger();
    std::vector<float> a = l0, ar = r0;
    test::playThrough(*fx, s, a, ar);
    fx->reset();
    std::vector<float> b = l0, br = r0;
    // Calls process on the same instance with the same noise and settings, so the reset is what
    // separates the two runs. The last block is shorter: 6000 samples are 11 blocks of 512 and one
    // of 368.
    for (size_t at = 0; at < b.size(); at += 512)
        fx->process(s.params, b.data() + at, br.data() + at, int(std::min<size_t>(512, b.size() - at)),
                    test::timeAt(120, 4));
    EXPECT_NE(a, b); // the steps fall elsewhere the second time
}

} // namespace
} // namespace vtl::fx::flanger_test
