/*
 * Checks what the lanes with memories or generators add to the signal: verb, delay, grain and
 * noise. A typical test builds a one-lane rig at a given amount, sets its knobs, lets it settle
 * and renders a probe in place. The probe is an impulse, a ramp, a constant or seeded noise,
 * chosen so that the result can be predicted. Where the dry input stays in the output, a test
 * subtracts it to isolate the lane's share. The draw-order tests also replay the generator beside
 * the lane, so they depend on the exact number and order of draws.
 */
#include "ShaperRig.h"

#include "common/TestConstants.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::flow {
namespace {

using test::area;
using test::energy;
using test::settle;
using test::ShaperRig;

using vtl::test::kRate;

// --- sends at amount 0 --------------------------------------------------------

// With the amount at 0 nothing new reaches the memories: two different inputs
// after the switch leave the same added tail.
TEST(ShaperSends, AmountZeroFeedsNothingNewAndTheTailKeepsSounding)
{
    for (LaneKind kind : {LaneKind::Verb, LaneKind::Delay}) {
        std::vector<float> added[2];
        for (int run = 0; run < 2; ++run) {
            ShaperRig rig = test::oneLane(kind, 1.0f);
            rig.lane(0, Shaper::K2) = 80.0f;
            settle(rig);
            // Both runs use the same seed here, so their memories hold the same audio when the
            // amount drops to 0.
            Rng rng(7);
            std::vector<float> l(4800), r(4800);
            for (size_t i = 0; i < l.size(); ++i)
                l[i] = r[i] = 0.5f * rng.bipolar();
            rig.run(l, r);
            rig.draw(0, test::flat(0.0f));
            Rng other(100 + uint64_t(run));
            const size_t n = 24000;
            std::vector<float> in(n), ol(n), orr(n);
            // Run 0 hears only silence, while run 1 gets noise after 480 silent frames. Anything
            // the change of amount still lets through in those first frames is therefore the same
            // in both runs.
            for (size_t i = 0; i < n; ++i)
                in[i] = ol[i] = orr[i] = run == 0 || i < 480 ? 0.0f : 0.5f * other.bipolar();
            rig.run(ol, orr);
            added[run].resize(n);
            // Taking away the dry input leaves the tail alone, which assumes that the lane passes
            // its input at unity gain when the amount is 0.
            for (size_t i = 0; i < n; ++i)
                added[run][i] = ol[i] - in[i];
        }
        // Without this check a lane that cut its tail at once would pass the comparison below with
        // two silent results.
        EXPECT_GT(energy(added[0], 0, 12000), 1e-3) << int(kind);
        for (size_t i = 0; i < added[0].size(); ++i)
            ASSERT_NEAR(added[0][i], added[1][i], 1e-6) << int(kind) << " " << i;
    }
}

TEST(ShaperSends, GrainAndNoiseAddNothingAtAmountZero)
{
    for (LaneKind kind : {LaneKind::Grain, LaneKind::Noise}) {
        ShaperRig rig = test::oneLane(kind, 0.0f);
        settle(rig);
        Rng rng(3);
        std::vector<float> l(48000), r(48000);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = 0.5f * rng.bipolar();
        const std::vector<float> in = l;
        rig.run(l, r);
        // Exact equality is intended: at amount 0 the sample must come through with no rounding
        // from a mix stage.
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_EQ(l[i], in[i]) << int(kind) << " " << i;
    }
}

// --- VERB ------------------------------------------------------------------------

// The Hadamard mix is orthonormal, so the loop loses 20 log10(feedback) dB per
// pass of the average comb delay.
TEST(ShaperVerb, DecayPerAverageCombDelayFollowsTheFeedback)
{
    const struct {
        int type;
        float size, decay;
    } cases[] = {{0, 50.0f, 50.0f}, {2, 30.0f, 80.0f}, {1, 100.0f, 20.0f}};
    for (const auto& c : cases) {
        ShaperRig rig = test::oneLane(LaneKind::Verb, 1.0f);
        rig.lane(0, Shaper::Type) = float(c.type);
        rig.lane(0, Shaper::K1) = c.size;
        rig.lane(0, Shaper::K2) = c.decay;
        rig.lane(0, Shaper::K3) = 100.0f;
        settle(rig);
        const size_t n = 96000;
        std::vector<float> l(n), r(n);
        l[0] = r[0] = 1.0f;
        rig.run(l, r);
        // The prediction rebuilds the comb lengths from type and size. For type 0 at size 50 the
        // scale is (0.5 + 0.5) * 0.6 = 0.6, inside the clamp.
        const double factor = c.type == 0 ? 0.6 : c.type == 1 ? 0.9 : 1.6;
        const double scale = std::clamp((c.size / 100.0 + 0.5) * factor, 0.2, 2.9);
        double average = 0.0;
        // Each comb is floored to whole samples before averaging. At 48 kHz and scale 0.6 the
        // lengths are 1065, 1238, 1526 and 1756, which average 1396.25.
        for (double t : {0.037, 0.043, 0.053, 0.061})
            average += std::floor(kRate * t * scale) / 4.0;
        // A decay of 50 gives 0.55 + 0.21 = 0.76, or about -2.4 dB per pass.
        const double feedback = 0.55 + 0.42 * c.decay / 100.0;
        // Below 500 Hz the damping loses next to nothing per pass.
        const double lp = 1.0 - std::exp(-2.0 * std::numbers::pi * 500.0 / kRate);
        // Two one-pole low-passes in series filter each channel in place; their states start at
        // zero for each channel.
        for (std::vector<float>* x : {&l, &r}) {
            double s1 = 0.0, s2 = 0.0;
            for (float& v : *x) {
                s1 += lp * (double(v) - s1);
                s2 += lp * (s1 - s2);
                v = float(s2);
            }
        }
        // Fit the level in 20 ms windows from 0.1 s until 60 dB down.
        const size_t win = 960;
        std::vector<double> t, db;
        const double e0 = energy(l, 4800, 4800 + win) + energy(r, 4800, 4800 + win);
        for (size_t at = 4800; at + win < n; at += win) {
            const double e = energy(l, at, at + win) + energy(r, at, at + win);
            if (e < e0 * 1e-6)
                break;
            t.push_back(double(at));
            db.push_back(10.0 * std::log10(e));
        }
        // A line fitted through fewer windows would say little about the decay, so a tail that
        // dies too early fails here.
        ASSERT_GE(t.size(), 5u);
        // Least squares needs the means of time and level first; the slope is then the covariance
        // sum over the variance sum.
        double mt = 0, md = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            mt += t[i] / double(t.size());
            md += db[i] / double(t.size());
        }
        double sxy = 0, sxx = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            sxy += (t[i] - mt) * (db[i] - md);
            sxx += (t[i] - mt) * (t[i] - mt);
        }
        // The slope is in dB per sample, so multiplying by the average comb length in samples
        // gives dB per pass, the unit of the expected value.
        const double measured = sxy / sxx * average;
        const double expected = 20.0 * std::log10(feedback);
        EXPECT_NEAR(measured, expected, 0.2 * std::abs(expected)) << c.type;
    }
}

// --- DELAY -----------------------------------------------------------------------

TEST(ShaperDelay, EchoesAtTheDelayTimeWithTheFeedbacksPowers)
{
    for (float feedback : {0.0f, 50.0f, 100.0f}) {
        ShaperRig rig = test::oneLane(LaneKind::Delay, 1.0f);
        rig.lane(0, Shaper::Type) = 0.0f;
        rig.lane(0, Shaper::K1) = 0.0f;
        rig.lane(0, Shaper::K2) = feedback;
        rig.lane(0, Shaper::K3) = 100.0f;
        rig.lane(0, Shaper::K4) = 0.0f;
        settle(rig);
        std::vector<float> l(4000), r(4000);
        l[0] = r[0] = 1.0f;
        rig.run(l, r);
        // The dry impulse at index 0 is left out, and the range stops before 480, where the first
        // echo lands: 10 ms at 48 kHz.
        EXPECT_EQ(energy(l, 1, 480), 0.0);
        EXPECT_GT(std::abs(l[480]), 0.5f);
        // Full feedback means a loop gain of 0.9. At 50 it is 0.45, so the echoes measure 1, 0.45,
        // 0.2025 and so on. At 0 the first is still 1, because pow(0, 0) is 1, and the rest are 0.
        const double fb = 0.9 * feedback / 100.0;
        for (int echo = 1; echo <= 6; ++echo) {
            // Windows of 470 samples fit within the 480-sample spacing, so no window reaches into
            // the next echo.
            const size_t at = size_t(480 * echo);
            EXPECT_NEAR(area(l, at, at + 470), std::pow(fb, echo - 1), 1e-4) << feedback << " " << echo;
            EXPECT_NEAR(area(r, at, at + 470), std::pow(fb, echo - 1), 1e-4) << feedback << " " << echo;
        }
    }
}

TEST(ShaperDelay, NeverShorterThan16Samples)
{
    // The shortest knob setting is 10 ms, which at this 1000 Hz rate would be 10 samples; the
    // minimum of 16 has to take over.
    ShaperRig rig = test::oneLane(LaneKind::Delay, 1.0f, 1000.0);
    rig.lane(0, Shaper::K1) = 0.0f;
    rig.lane(0, Shaper::K2) = 0.0f;
    rig.lane(0, Shaper::K3) = 100.0f;
    settle(rig);
    std::vector<float> l(64), r(64);
    l[0] = 1.0f;
    rig.run(l, r, 8);
    EXPECT_EQ(energy(l, 1, 16), 0.0);
    EXPECT_GT(l[16], 0.3f);
}

TEST(ShaperDelay, WidthOneCrossesTheSecondEcho)
{
    ShaperRig rig = test::oneLane(LaneKind::Delay, 1.0f);
    rig.lane(0, Shaper::Type) = 0.0f;
    rig.lane(0, Shaper::K1) = 0.0f;
    rig.lane(0, Shaper::K2) = 100.0f;
    rig.lane(0, Shaper::K3) = 100.0f;
    rig.lane(0, Shaper::K4) = 100.0f;
    settle(rig);
    std::vector<float> l(1500), r(1500);
    // Only the left side is fed, so any sound on the right must have crossed over.
    l[0] = 1.0f;
    rig.run(l, r);
    EXPECT_NEAR(area(l, 480, 950), 1.0, 1e-4);
    EXPECT_EQ(energy(r, 0, 950), 0.0);
    // The second echo is due at 960. Splitting the ranges at 950 puts it wholly in the later one,
    // where the left must be silent and the right must carry the 0.9 of one feedback pass.
    EXPECT_EQ(energy(l, 950, 1430), 0.0);
    EXPECT_NEAR(area(r, 950, 1430), 0.9, 1e-4);
}

// A slow ramp read back through the delay gives the delay itself.
TEST(ShaperDelay, TapeWobblesThreeTenthsOfAPercentAt0_6Hz)
{
    ShaperRig rig = test::oneLane(LaneKind::Delay, 1.0f);
    rig.lane(0, Shaper::Type) = 1.0f;
    rig.lane(0, Shaper::K1) = 50.0f;
    rig.lane(0, Shaper::K2) = 0.0f;
    rig.lane(0, Shaper::K3) = 100.0f;
    settle(rig);
    const size_t n = 4 * 48000;
    const std::vector<double> delay = test::rampDelay(rig, n, -0.001, 1e-8, true);
    // The expected centre is 100 ms, or 4800 samples, so the wobble should reach 0.003 * 4800 =
    // 14.4 samples either way, with a tolerance of 1.44.
    const double base = 48000.0 * 10.0 * 10.0 / 1000.0;
    double lo = 1e9, hi = -1e9;
    size_t loAt = 0, hiAt = 0;
    // The search skips the first 9600 samples, twice the centre delay, so that the start of the
    // ramp is not mistaken for wobble.
    for (size_t i = 9600; i < n; ++i) {
        const double d = delay[i];
        if (d < lo) {
            lo = d;
            loAt = i;
        }
        if (d > hi) {
            hi = d;
            hiAt = i;
        }
    }
    // The damping lag shifts the delay by a constant; the swing is what counts.
    EXPECT_NEAR((hi - lo) / 2.0, 0.003 * base, 0.1 * 0.003 * base);
    // The extremes may come from different cycles, as four seconds hold 2.4 of them. Taking the
    // distance modulo the period of 1.667 s brings 2.5 s back to 0.833 s, the same as neighbouring
    // extremes.
    const double halfPeriod = std::abs(double(hiAt) - double(loAt)) / 48000.0;
    EXPECT_NEAR(std::fmod(halfPeriod, 1.0 / 0.6), 0.5 / 0.6, 0.05);
}

// --- GRAIN -----------------------------------------------------------------------

// Spawns draw from the generator in a fixed order: a "Rise" rate, the offset,
// the pan.
TEST(ShaperGrain, DrawsFollowTheSeededGenerator)
{
    for (int type : {0, 1, 3}) {
        ShaperRig rig(kRate);
        rig.use(0, LaneKind::Grain);
        rig.draw(0, test::flat(1.0f));
        rig.lane(0, Shaper::Type) = float(type);
        rig.lane(0, Shaper::K1) = 50.0f;
        rig.lane(0, Shaper::K2) = 100.0f; // 60 grains a second
        rig.lane(0, Shaper::K3) = 75.0f;
        rig.lane(0, Shaper::K4) = 100.0f;
        std::vector<float> l(850), r(850); // one spawn, at 800 samples
        rig.run(l, r);
        const GrainState& st = rig.shaper->state().grain;
        // The reference must make the same draws in the same order as the lane. One draw too many
        // or too few shifts every later value, so the pan would already be wrong.
        Rng ref = Rng::withState(0x541290cac91411ecull);
        // K3 at 75 is expected to raise the pitch by half an octave, a rate of about 1.414; type 1
        // then scales that by a random factor from 1 up to 1.5.
        double rate = std::exp2(0.5);
        if (type == 1)
            rate *= 1.0 + 0.5 * double(ref.uniform());
        // Type 3 has a fixed offset and takes no draw for it, so its pan comes from the first
        // value.
        const float offsetDraw = type == 3 ? 0.0f : ref.uniform();
        const float pan = 2.0f * ref.uniform() - 1.0f;
        int active = 0;
        for (const Grain& g : st.grains)
            active += g.active ? 1 : 0;
        ASSERT_EQ(active, 1) << type;
        EXPECT_FLOAT_EQ(st.grains[0].pan, pan) << type;
        EXPECT_NEAR(st.grains[0].rate, rate, 1e-6) << type;
        // K1 at 50 gives 0.16 s, or about 7680 samples; type 3 doubles it.
        const double length = std::floor(kRate * (0.28 * 0.5 + 0.02) * (type == 3 ? 2.0 : 1.0));
        const double offset = type == 3 ? 0.1 * kRate : kRate * 0.4 * double(offsetDraw);
        const double start = length * rate + offset;
        // The read point moves at the grain's rate while the write point moves at 1, so the delay
        // changes by 1 - rate per sample. Starting at length * rate + offset, it ends at length +
        // offset and never overtakes the newest input.
        EXPECT_NEAR(st.grains[0].delay, start + double(st.grains[0].age) * (1.0 - rate), 2.0) << type;
        // Equal final states show that the lane made no draws beyond those replayed here.
        EXPECT_EQ(st.noise.state(), ref.state()) << type;
    }
}

TEST(ShaperGrain, NeverMoreThanEightAndASpawnWithAllBusyIsDropped)
{
    ShaperRig rig = test::oneLane(LaneKind::Grain, 1.0f);
    rig.lane(0, Shaper::Type) = 3.0f; // "Hover": 600 ms grains
    rig.lane(0, Shaper::K1) = 100.0f;
    rig.lane(0, Shaper::K2) = 100.0f;
    settle(rig);
    int most = 0;
    bool dropped = false;
    // Blocks of 32 are far shorter than the 800 samples between spawns, so a block holds at most
    // one and a dropped spawn cannot hide behind one that drew.
    std::vector<float> l(32), r(32);
    for (int block = 0; block < 1500; ++block) {
        // The buffers are refilled each time because run left the previous output in them.
        std::fill(l.begin(), l.end(), 0.1f);
        std::fill(r.begin(), r.end(), 0.1f);
        const uint64_t before = rig.shaper->state().grain.noise.state();
        const double due = rig.shaper->state().grain.spawn;
        rig.run(l, r);
        const GrainState& st = rig.shaper->state().grain;
        int active = 0;
        for (const Grain& g : st.grains)
            active += g.active ? 1 : 0;
        most = std::max(most, active);
        // A spawn fell due (the accumulator dropped) yet no grain drew.
        if (st.spawn < due && before == st.noise.state())
            dropped = true;
    }
    // 1500 blocks make one second. At 60 spawns a second, eight grains of 600 ms are all busy
    // after about 133 ms, so later spawns find no room.
    EXPECT_EQ(most, 8);
    EXPECT_TRUE(dropped);
}

// A grain over a rising ramp rises when it plays forwards and falls when it
// plays backwards.
TEST(ShaperGrain, RewindReadsBackwards)
{
    for (int type : {0, 5}) {
        ShaperRig rig(kRate);
        rig.use(0, LaneKind::Grain);
        rig.draw(0, test::flat(1.0f));
        rig.lane(0, Shaper::Type) = float(type);
        rig.lane(0, Shaper::K1) = 0.0f;
        rig.lane(0, Shaper::K2) = 0.0f;
        rig.lane(0, Shaper::K3) = 50.0f;
        rig.lane(0, Shaper::K4) = 0.0f;
        const size_t n = 3 * 48000;
        std::vector<float> l(n), r(n);
        for (size_t i = 0; i < n; ++i)
            l[i] = r[i] = 1.0f + float(i) * 3e-5f;
        const std::vector<float> in = l;
        rig.run(l, r);
        // Grains start every 9600 samples and last 960.
        size_t start = 9600 * 12 - 100;
        // The search starts 100 samples before a grain is due, long after the previous one has
        // ended, and stops at the first sample the lane changes.
        while (l[start] == in[start])
            ++start;
        std::vector<float> added(960);
        for (size_t i = 0; i < 960; ++i)
            added[i] = l[start + i] - in[start + i];
        // The first added sample is the window's second (its first is 0):
        // divided by the window, the grain is the ramp read at its rate.
        const auto read = [&](size_t i) { return added[i] / std::sin(std::numbers::pi * double(i + 1) / 960.0); };
        // The two points lie well inside the window; near its ends the sine is close to 0 and
        // dividing by it would magnify rounding errors.
        const double slope = (read(840) - read(120)) / 720.0;
        // The expected slope is half the input's 3e-5 per sample, negative for type 5, and may be
        // off by a tenth.
        EXPECT_NEAR(slope, (type == 5 ? -1.0 : 1.0) * 0.5 * 3e-5, 0.1 * 1.5e-5) << type;
    }
}

// --- NOISE -----------------------------------------------------------------------

TEST(ShaperNoise, SilentInputGetsNoNoise)
{
    for (int type = 0; type <= 13; ++type) {
        ShaperRig rig(kRate);
        rig.use(0, LaneKind::Noise);
        rig.draw(0, test::flat(1.0f));
        rig.lane(0, Shaper::Type) = float(type);
        rig.lane(0, Shaper::K4) = 100.0f;
        std::vector<float> l(9600), r(9600);
        // The buffers are zero-filled, so the exact zeros checked below mean that nothing at all
        // was added, even at full amount.
        rig.run(l, r);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << type << " " << i;
    }
}

// "Geiger" takes its trigger and impulse draws between the shared white and
// the two channel whites; the impulse level decays by 0.6 a sample.
TEST(ShaperNoise, DrawOrderFollowsTheSeededGenerator)
{
    for (int type : {0, 3}) {
        ShaperRig rig = test::oneLane(LaneKind::Noise, 1.0f);
        rig.lane(0, Shaper::Type) = float(type);
        rig.lane(0, Shaper::K1) = 50.0f;
        rig.lane(0, Shaper::K2) = 100.0f;
        rig.lane(0, Shaper::K3) = 0.0f;
        rig.lane(0, Shaper::K4) = 0.0f;
        settle(rig);
        // The settle ran silent: the generator stepped through 4800 samples.
        Rng ref = Rng::withState(0xe712f10031bb8358ull);
        float level = 0.0f;
        int impulses = 0;
        // Replays one sample of the lane's draws. Type 3 overwrites the two channel whites but
        // must still draw them, or the generator would fall out of step. The level decays after it
        // is used, so an impulse sounds at full height first.
        const auto sample = [&](float& left, float& right) {
            ref.uniform();
            if (type == 3 && ref.uniform() < 8e-4f) {
                level = 2.0f * ref.uniform() - 1.0f;
                ++impulses;
            }
            left = 2.0f * ref.uniform() - 1.0f;
            right = 2.0f * ref.uniform() - 1.0f;
            if (type == 3)
                left = right = 2.0f * level;
            level *= 0.6f;
        };
        float dummy0, dummy1;
        // The impulse level carries over as well as the generator, so the silent stretch is
        // replayed in full rather than skipped.
        for (int i = 0; i < 4800; ++i)
            sample(dummy0, dummy1);
        const size_t n = 48000;
        std::vector<float> l(n, 0.5f), r(n, 0.5f);
        rig.run(l, r);
        // Only impulses in the compared stretch should count. With a chance of 8e-4 per sample,
        // 48000 samples give about 38, well above the 10 asked for.
        impulses = 0;
        for (size_t i = 0; i < n; ++i) {
            float el, er;
            // The reference advances even for samples that are not compared, to stay aligned with
            // the lane.
            sample(el, er);
            if (i < 100)
                continue; // the input envelope opens the gate
            ASSERT_NEAR(l[i] - 0.5f, 0.25f * el, 2e-6f) << type << " " << i;
            if (type == 0) {
                ASSERT_NEAR(r[i] - 0.5f, 0.25f * er, 2e-6f) << type << " " << i;
            }
        }
        if (type == 3) {
            EXPECT_GT(impulses, 10);
        }
    }
}

TEST(ShaperNoise, WidthZeroIsTheSameOnBothSides)
{
    for (int type : {0, 1, 2, 8, 12}) {
        ShaperRig rig = test::oneLane(LaneKind::Noise, 1.0f);
        rig.lane(0, Shaper::Type) = float(type);
        rig.lane(0, Shaper::K2) = 0.0f;
        rig.lane(0, Shaper::K3) = 0.0f;
        settle(rig);
        std::vector<float> l(9600, 0.3f), r(9600, 0.3f);
        rig.run(l, r);
        float most = 0.0f;
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(l[i], r[i]) << type << " " << i;
            most = std::max(most, std::abs(l[i] - 0.3f));
        }
        // Matching sides would prove nothing if no noise had been added, so the left must also
        // have moved away from the constant input.
        EXPECT_GT(most, 1e-3f) << type;
    }
}

// Welch estimate of the noise's power in octave bands: pink falls about 3 dB
// an octave, brown about 6.
TEST(ShaperNoise, PinkAndBrownSlopes)
{
    const size_t seg = 2048;
    // Power of x in [lo, hi) Hz, averaged over Hann-windowed half-overlapping
    // segments, by a direct DFT of each bin.
    const auto bandPower = [&](const std::vector<float>& x, double lo, double hi) {
        double total = 0.0;
        int segments = 0;
        // Segments advance by half their length, and a remainder too short for a full one is left
        // out.
        for (size_t at = 0; at + seg <= x.size(); at += seg / 2, ++segments) {
            // Bins are 48000 / 2048 = 23.4 Hz apart, so 375 to 750 Hz covers bins 16 to 31. The
            // upper bin is excluded, which keeps adjoining bands from sharing one.
            for (size_t k = size_t(lo * seg / kRate); k < size_t(hi * seg / kRate); ++k) {
                double re = 0.0, im = 0.0;
                for (size_t i = 0; i < seg; ++i) {
                    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(seg));
                    const double a = 2.0 * std::numbers::pi * double(k * i) / double(seg);
                    re += w * x[at + i] * std::cos(a);
                    im -= w * x[at + i] * std::sin(a);
                }
                total += re * re + im * im;
            }
        }
        // The window's gain is not divided out; it cancels because only ratios of bands are used.
        return total / segments;
    };
    for (int type : {1, 2}) {
        ShaperRig rig = test::oneLane(LaneKind::Noise, 1.0f);
        rig.lane(0, Shaper::Type) = float(type);
        rig.lane(0, Shaper::K1) = 50.0f;
        rig.lane(0, Shaper::K3) = 0.0f;
        rig.lane(0, Shaper::K4) = 0.0f;
        settle(rig);
        const size_t n = 48000;
        std::vector<float> l(n, 0.5f), r(n, 0.5f);
        rig.run(l, r);
        // The first 1000 samples are dropped so that the input envelope's opening does not colour
        // the spectrum.
        std::vector<float> added(n - 1000);
        for (size_t i = 0; i < added.size(); ++i)
            added[i] = l[i + 1000] - 0.5f;
        // Bands 375-750, 750-1500 and 1500-3000 Hz: per-Hz density falls by
        // the slope plus 3 dB for the doubled width.
        const double p1 = bandPower(added, 375.0, 750.0), p2 = bandPower(added, 750.0, 1500.0),
                     p3 = bandPower(added, 1500.0, 3000.0);
        // Halving the upper band's power corrects for its double width. Ideal pink has equal power
        // in both bands, so the ratio is 2, or 3 dB; ideal brown has half as much in the upper
        // band, so it is 4, or 6 dB.
        const double slope1 = 10.0 * std::log10(p1 / (p2 / 2.0)), slope2 = 10.0 * std::log10(p2 / (p3 / 2.0));
        const double expected = type == 1 ? 3.0 : 6.0;
        EXPECT_NEAR(slope1, expected, 1.0) << type;
        EXPECT_NEAR(slope2, expected, 1.0) << type;
    }
}

} // namespace
} // namespace vtl::flow
