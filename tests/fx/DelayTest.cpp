#include "FxTestKit.h"

#include "common/TestConstants.h"
#include "core/Rng.h"
#include "fx/Delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numbers>
#include <vector>

namespace vtl::fx::delay_test {
namespace {

using test::SlotParams;

using vtl::test::kRate;

enum Knob { kTime = 0, kFdbk = 1, kMix = 3, kTimeL = 4, kTimeR = 5, kSpread = 6, kModDepth = 9 };

float delayNorm(int knob, float plain)
{
    const KnobDesc& k = DelayDesc().knobs[size_t(knob)];
    return k.toNorm(plain);
}

// Echoes only: Digital, Clean, no feedback, Mix 100.
SlotParams echoesOnly(int type = 0)
{
    SlotParams s = SlotParams::card(int(Kind::Delay), type);
    s.knobs[kFdbk] = 0.0f;
    s.knobs[kMix] = 1.0f;
    return s;
}

HostTime timeAt(double bpm, int numerator)
{
    HostTime t;
    t.tempo = bpm;
    t.numerator = numerator;
    t.sampleRate = kRate;
    return t;
}

// Plays the buffers through a fresh Delay in 512-frame blocks, in place.
void playDelay(const SlotParams& s, std::vector<float>& l, std::vector<float>& r, const HostTime& time = timeAt(120, 4))
{
    auto fx = makeDelay();
    fx->prepare(kRate, 512);
    for (size_t at = 0; at < l.size(); at += 512) {
        const int n = int(std::min<size_t>(512, l.size() - at));
        fx->process(s.params, l.data() + at, r.data() + at, n, time);
    }
}

size_t peak(const std::vector<float>& x)
{
    size_t best = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (std::abs(x[i]) > std::abs(x[best]))
            best = i;
    return best;
}

// An impulse on both sides: where the left and the right echo land.
std::pair<size_t, size_t> echoes(const SlotParams& s, double seconds, const HostTime& time = timeAt(120, 4))
{
    std::vector<float> l(size_t(seconds * kRate), 0.0f), r(l.size(), 0.0f);
    l[0] = r[0] = 1.0f;
    playDelay(s, l, r, time);
    return {peak(l), peak(r)};
}

TEST(DelayTest, ImpulseLandsAtTheSetTime)
{
    for (float ms : {10.0f, 375.0f, 1000.0f}) {
        SlotParams s = echoesOnly();
        s.knobs[kTime] = delayNorm(kTime, ms);
        const auto [left, right] = echoes(s, ms / 1000.0 + 0.1);
        const auto want = size_t(std::lround(0.001 * ms * kRate));
        EXPECT_EQ(left, want) << ms;
        EXPECT_EQ(right, want) << ms;
    }
}

// The times each setting gives, read from where the echoes land.
TEST(DelayTest, SyncSpreadAndUnlinkSetTheTimes)
{
    struct Case {
        const char* name;
        double bpm;
        int numerator;
        int menu2; // with Sync on; -1: Sync off
        float spread;
        bool unlink;
        double wantLeftMs, wantRightMs;
    };
    const Case cases[] = {
        {"1/4 at 120 BPM", 120, 4, 7, 0.0f, false, 500, 500},
        {"4 bar in 3/4", 120, 3, 1, 0.0f, false, 6000, 6000},
        {"4 bar at 40 BPM clamps", 40, 4, 1, 0.0f, false, 8000, 8000},
        {"Spread 100", 120, 4, -1, 1.0f, false, 375, 562.5},
        {"unlinked: knob 6, Spread inert", 120, 4, -1, 1.0f, true, 375, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotParams s = echoesOnly();
        s.params.pill1 = c.menu2 >= 0;
        s.params.menu2 = std::max(c.menu2, 0);
        s.params.pill3 = c.unlink;
        s.knobs[kSpread] = c.spread;
        s.knobs[kTimeR] = delayNorm(kTimeR, 200.0f);
        const auto [left, right] =
            echoes(s, std::max(c.wantLeftMs, c.wantRightMs) / 1000.0 + 0.05, timeAt(c.bpm, c.numerator));
        EXPECT_NEAR(double(left), 0.001 * c.wantLeftMs * kRate, 1.0);
        EXPECT_NEAR(double(right), 0.001 * c.wantRightMs * kRate, 1.0);
    }
}

TEST(DelayTest, KnobFiveIsInertAndMixZeroIsTheInput)
{
    std::vector<float> inL, inR;
    test::noise(inL, inR, 24000, 0.25f);
    SlotParams s = SlotParams::card(int(Kind::Delay), 1);
    s.knobs[kModDepth] = 0.7f;
    std::vector<float> l = inL, r = inR;
    playDelay(s, l, r);
    SlotParams moved = s;
    moved.knobs[kTimeL] = 0.9f;
    std::vector<float> l2 = inL, r2 = inR;
    playDelay(moved, l2, r2);
    EXPECT_EQ(l2, l);
    EXPECT_EQ(r2, r);

    for (int type = 0; type < 4; ++type) {
        SlotParams dry = s;
        dry.params.type = type;
        dry.knobs[kMix] = 0.0f;
        std::vector<float> dl = inL, dr = inR;
        playDelay(dry, dl, dr);
        EXPECT_EQ(dl, inL) << type;
        EXPECT_EQ(dr, inR) << type;
    }
}

// Frequency of each cycle of x between upward zero crossings, relative to f0.
std::vector<double> cycleRatios(const std::vector<float>& x, size_t from, size_t to, double f0)
{
    std::vector<double> ratios;
    double last = -1.0;
    for (size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
            if (last >= 0.0)
                ratios.push_back(kRate / (at - last) / f0);
            last = at;
        }
    }
    return ratios;
}

// Time moved from 100 to 200 ms while a 1 kHz tone plays: the Tape glides,
// its read position moving by at most half a sample per sample, so the
// echo's pitch stays within 0.5..1.5 of the tone and drops on the way;
// Digital changes over by crossfades, its pitch steady.
TEST(DelayTest, TapeGlidesAndDigitalCrossfadesWhenTimeMoves)
{
    const double f0 = 1000.0;
    const size_t change = 24064, total = 96256; // whole 512-frame blocks
    std::vector<float> inL(total), inR(total);
    for (size_t i = 0; i < total; ++i)
        inL[i] = inR[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * f0 * double(i) / kRate));

    for (int type : {0, 1}) {
        SCOPED_TRACE(type == 0 ? "Digital" : "Tape");
        SlotParams s = echoesOnly(type);
        s.knobs[kTime] = delayNorm(kTime, 100.0f);
        auto fx = makeDelay();
        fx->prepare(kRate, 512);
        std::vector<float> l = inL, r = inR;
        for (size_t at = 0; at < total; at += 512) {
            if (at == change)
                s.knobs[kTime] = delayNorm(kTime, 200.0f);
            fx->process(s.params, l.data() + at, r.data() + at, 512, timeAt(120, 4));
        }
        const std::vector<double> before = cycleRatios(l, 9600, change, f0);
        const std::vector<double> during = cycleRatios(l, change, total, f0);
        ASSERT_FALSE(during.empty());
        for (double v : before)
            EXPECT_NEAR(v, 1.0, 0.01);
        const auto [lo, hi] = std::minmax_element(during.begin(), during.end());
        if (type == 1) {
            EXPECT_GE(*lo, 0.5 - 0.02);
            EXPECT_LE(*hi, 1.5 + 0.02);
            EXPECT_LT(*lo, 0.8) << "no pitch drop";
            EXPECT_NEAR(during.back(), 1.0, 0.01) << "the glide has not settled";
        } else {
            // Cycles where the two crossfaded echoes cancel carry no pitch;
            // every cycle of full level keeps the tone's.
            size_t steady = 0;
            for (size_t c = 0; c < during.size(); ++c) {
                const size_t at = change + size_t(double(c) * 48.0);
                float level = 0.0f;
                for (size_t i = at; i < std::min(total, at + 48); ++i)
                    level = std::max(level, std::abs(l[i]));
                if (level > 0.4f) {
                    EXPECT_NEAR(during[c], 1.0, 0.03) << c;
                    ++steady;
                }
            }
            EXPECT_GT(steady, during.size() / 2);
        }
    }
}

// Digital moves its time in crossfades of 1440 samples (30 ms at 48 kHz).
// The effect is linear here (Clean, no drive or modulation), so a sine and a
// cosine run side by side give the echo as a phasor w: a single delay is a
// point on a circle, a crossfade the straight chord between two such points,
// walked at the smoothstep rate. A pitch glide would walk the circle instead.
TEST(DelayTest, DigitalCrossfadesOver1440Samples)
{
    const double f0 = 1000.0, w0 = 2.0 * std::numbers::pi * f0 / kRate;
    const size_t change = 9600, total = 9600 + 3 * 1440 + 512;
    std::vector<std::complex<double>> w(total);
    std::vector<float> out[2];
    for (int part = 0; part < 2; ++part) {
        std::vector<float> l(total), r(total);
        for (size_t i = 0; i < total; ++i)
            l[i] = r[i] = float(0.5 * (part == 0 ? std::sin(w0 * double(i)) : std::cos(w0 * double(i))));
        SlotParams s = echoesOnly(0);
        s.knobs[kTime] = delayNorm(kTime, 100.0f);
        auto fx = makeDelay();
        fx->prepare(kRate, 32);
        for (size_t at = 0; at < total; at += 32) {
            if (at == change)
                s.knobs[kTime] = delayNorm(kTime, 200.0f);
            const int n = int(std::min<size_t>(32, total - at));
            fx->process(s.params, l.data() + at, r.data() + at, n, timeAt(120, 4));
        }
        out[part] = l;
    }
    // cos + i sin: the echo's phasor, turned back by the carrier.
    for (size_t i = 0; i < total; ++i)
        w[i] = std::complex<double>(out[1][i], out[0][i]) * std::polar(1.0, -w0 * double(i)) / 0.5;
    EXPECT_NEAR(std::abs(w[change - 1]), 1.0, 0.01);
    size_t start = change;
    for (int fade = 0; fade < 3; ++fade) {
        SCOPED_TRACE(fade);
        const std::complex<double> from = w[start - 1], to = w[start + 1439];
        EXPECT_NEAR(std::abs(to), 1.0, 0.01) << "a crossfade ends on a single delay";
        ASSERT_GT(std::abs(to - from), 0.05) << "the delay did not move";
        double worst = 0.0, sag = 1.0;
        for (size_t k = 0; k < 1440; ++k) {
            const double t = double(k + 1) / 1440.0;
            const double rr = t * t * (3.0 - 2.0 * t);
            worst = std::max(worst, std::abs(w[start + k] - (from + rr * (to - from))));
            sag = std::min(sag, std::abs(w[start + k]));
        }
        EXPECT_LT(worst, 0.01);
        if (std::abs(to - from) > 0.5) {
            EXPECT_LT(sag, 0.99) << "a chord, not a glide along the circle";
        }
        start += 1440;
    }
}

// Lo-Fi: no hiss over silence, hiss with the echoes, gone once they have passed.
TEST(DelayTest, LoFiHissFollowsTheEchoes)
{
    SlotParams s = echoesOnly();
    s.params.menu1 = 4;
    s.knobs[kTime] = delayNorm(kTime, 100.0f);
    std::vector<float> l(96000, 0.0f), r(l.size(), 0.0f);
    for (size_t i = 24000; i < 28800; ++i)
        l[i] = r[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / kRate));
    playDelay(s, l, r);
    for (size_t i = 0; i < 24000; ++i)
        ASSERT_EQ(l[i], 0.0f) << i;
    float echo = 0.0f, after = 0.0f;
    for (size_t i = 28800; i < 33600; ++i)
        echo = std::max(echo, std::abs(l[i]));
    for (size_t i = 33600 + 48000; i < l.size(); ++i)
        after = std::max(after, std::abs(l[i]));
    EXPECT_GT(echo, 0.3f);
    EXPECT_LT(after, 1e-6f);
}

// An 8 s echo arrives: the Delay does not sleep through its own memory.
TEST(DelayTest, LongestEchoIsNeverCut)
{
    SlotParams s = echoesOnly();
    s.knobs[kTime] = 1.0f;
    const auto [left, right] = echoes(s, 8.1);
    EXPECT_EQ(left, 384000u);
    EXPECT_EQ(right, 384000u);
}

// Feedback at the top with every type and character stays bounded.
TEST(DelayTest, FullFeedbackStaysBounded)
{
    std::vector<float> inL, inR;
    test::noise(inL, inR, 48000, 0.9f);
    for (int type = 0; type < 4; ++type)
        for (int character : {0, 2, 4}) {
            SlotParams s = SlotParams::card(int(Kind::Delay), type);
            s.params.menu1 = character;
            s.knobs[kFdbk] = 1.0f;
            s.knobs[kTime] = delayNorm(kTime, 20.0f);
            std::vector<float> l = inL, r = inR;
            playDelay(s, l, r);
            for (size_t i = 0; i < l.size(); ++i) {
                ASSERT_LT(std::abs(l[i]), 3.0f) << type << " " << character << " " << i;
                ASSERT_LT(std::abs(r[i]), 3.0f) << type << " " << character << " " << i;
            }
        }
}

// At several rates, knobs at their ends, NaN or far outside, and any type,
// character and pill: the output stays finite and bounded.
TEST(DelayTest, AnyRateAndWildKnobsStayBounded)
{
    std::vector<float> inL, inR;
    test::noise(inL, inR, 9728, 0.5f); // whole 256-frame calls
    const float wild[] = {0.0f, 1.0f, NAN, 1e9f, -1e9f, INFINITY};
    for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
        int round = 0;
        for (float w : wild) {
            SlotParams s = SlotParams::card(int(Kind::Delay), round % 4);
            for (int k = 0; k < kNumKnobs; ++k)
                s.knobs[size_t(k)] = k % 2 == 0 ? w : wild[size_t(round + k) % std::size(wild)];
            s.params.menu1 = round * 3 - 2;
            s.params.menu2 = 25 - round * 5;
            s.params.pill1 = round & 1;
            s.params.pill2 = round & 2;
            s.params.pill3 = round & 4;
            ++round;
            auto fx = makeDelay();
            fx->prepare(rate, 256);
            std::vector<float> l = inL, r = inR;
            for (size_t at = 0; at < l.size(); at += 256)
                fx->process(s.params, l.data() + at, r.data() + at, 256, timeAt(round == 3 ? NAN : 120, 4));
            for (size_t i = 0; i < l.size(); ++i) {
                ASSERT_TRUE(std::abs(l[i]) < 4.0f) << rate << " " << w << " " << i;
                ASSERT_TRUE(std::abs(r[i]) < 4.0f) << rate << " " << w << " " << i;
            }
        }
    }
}

// cubicPair reads two lines as DelayLine::cubic does, bit for bit in each lane,
// across the ring's wrap; clampLanes clamps as std::clamp, NaN passing through.
TEST(DelayTest, LaneReadsAndClampsMatchTheScalarOnes)
{
    DelayLine a, b;
    a.allocate(64);
    b.allocate(64);
    Rng rng(5);
    for (int i = 0; i < 150; ++i) { // past the end: the reads wrap
        a.write(rng.bipolar());
        b.write(rng.bipolar());
    }
    const float top = float(a.mask - 3);
    const auto same = [](float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); };
    for (float p : {1.0f, 1.5f, 2.25f, 17.999998f, 30.0f, 44.7f, 59.0f, top, 3.1415927f}) {
        const float q = top + 1.0f - p;
        const Lanes r = cubicPair(a, b, Lanes{p, q, 0.0f, 0.0f});
        EXPECT_TRUE(same(r[0], a.cubic(p))) << p;
        EXPECT_TRUE(same(r[1], b.cubic(q))) << q;
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {-inf, -2.0f, 0.0f, -0.0f, 1.0f, 1.5f, 60.0f, 61.0f, inf}) {
        const Lanes c = clampLanes(Lanes{v, -v, 0.5f * v, v + 1.0f}, 1.0f, top);
        for (int l = 0; l < 4; ++l) {
            const float x = std::array{v, -v, 0.5f * v, v + 1.0f}[size_t(l)];
            EXPECT_TRUE(same(c[l], std::clamp(x, 1.0f, top))) << x;
        }
    }
    EXPECT_TRUE(std::isnan(clampLanes(Lanes{std::nanf(""), 0.0f, 0.0f, 0.0f}, 1.0f, top)[0]));
}

} // namespace
} // namespace vtl::fx::delay_test
