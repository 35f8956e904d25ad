/*
 * Checks what VOL and TIME lanes do to the sound, with signals whose result can be computed. VOL
 * is tested with constants and sines, where the output shows the gain directly. TIME is mostly
 * tested with a rising ramp: reading it back d samples late gives slope x (n - d), so level tells
 * delay and slope tells playback speed. rampThrough first fills the delay memory with the lane
 * off, then switches it on at clock 0 and records output, delay and crossfade counter for each
 * sample.
 */
#include "ShaperRig.h"
#include "common/TestConstants.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::flow {
namespace {

using test::ShaperRig;

using vtl::test::kRate;

// A high half-cycle, then a low one.
std::vector<float> halfGate()
{
    // Points are triples of x, y and tension. The two points at x = 0.5 make a vertical step from
    // 1 to 0.
    return {0.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
}

using vtl::test::rms;

TEST(ShaperVol, GainAtDepthZeroIsTheIdentityAndDuckSettlesAtTheFloor)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    rig.lane(0, Shaper::Depth) = 0.0f;
    // Punch is at full, so the exact match shows that depth 0 takes it out as well.
    rig.lane(0, Shaper::K3) = 100.0f; // punch
    std::vector<float> l, r;
    test::sine(l, r, 20000, 330.0, kRate);
    const std::vector<float> in = l;
    rig.run(l, r);
    EXPECT_EQ(l, in);

    ShaperRig duck;
    duck.use(0, LaneKind::Vol);
    // In this mode a high shape pulls the gain down instead of up. A flat 1 rests on the 30 %
    // floor: 0.8 becomes 0.24 and -0.4 becomes -0.12.
    duck.lane(0, Shaper::M1) = 1.0f;
    duck.lane(0, Shaper::Floor) = 30.0f;
    duck.draw(0, test::flat(1.0f));
    std::vector<float> a(20000, 0.8f), b(20000, -0.4f);
    duck.run(a, b);
    EXPECT_NEAR(a.back(), 0.8f * 0.3f, 1e-5f);
    EXPECT_NEAR(b.back(), -0.4f * 0.3f, 1e-5f);
}

TEST(ShaperVol, HoldKeepsTheGainUpTo250ms)
{
    for (float hold : {0.0f, 100.0f}) {
        ShaperRig rig;
        rig.use(0, LaneKind::Vol);
        rig.lane(0, Shaper::Rate) = 3.0f; // 1/2: high for 24000 samples, then low
        rig.lane(0, Shaper::K4) = hold;
        rig.draw(0, halfGate());
        rig.shaper->debugSetClock(0, rig.samplesPerQuarter());
        std::vector<float> l(48000, 1.0f), r(48000, 1.0f);
        rig.run(l, r);
        // The shape drops half way through the 48000-sample cycle. Limits are read 500 samples
        // after each release starts, enough for the gain to fall below a thousandth.
        const size_t drop = 24000;
        if (hold == 0.0f) {
            EXPECT_LT(l[drop + 500], 1e-3f);
        } else {
            EXPECT_NEAR(l[drop + 11900], 1.0f, 1e-4f); // held for 12000 samples
            EXPECT_LT(l[drop + 12500], 1e-3f);         // then released
        }
    }
}

TEST(ShaperVol, DefaultGateOpensTheFirstHalfOfEveryEighth)
{
    // use() is not called, so kind, shape, rate and depth all come from the registry's defaults,
    // which are what this test pins down.
    ShaperRig rig;
    rig.lane(0, Shaper::LaneOn) = 1.0f;
    rig.lane(0, Shaper::Trig) = float(Shaper::Sync);
    rig.time.playing = true;
    std::vector<float> l, r;
    test::sine(l, r, 96000 * 2, 1000.0, kRate);
    const std::vector<float> in = l;
    rig.run(l, r, 128);
    const float level = rms(in, 0, 96000);
    // An eighth is 12000 samples, 6000 open and 6000 shut. The windows stay 600 samples clear of
    // each edge to leave out the gain's attack and release, and the first eighth is skipped
    // because the lane is still fading in.
    for (size_t e = 1; e < 16; ++e) {
        const size_t at = e * 12000;
        EXPECT_NEAR(rms(l, at + 600, at + 5400) / level, 1.0f, 0.02f) << e;
        EXPECT_LT(rms(l, at + 6600, at + 11400) / level, 1e-3f) << e;
    }
}

TEST(ShaperTime, FlatShapeAtOneIsTheIdentity)
{
    ShaperRig rig;
    // The delay is 2 x cycle x (1 - shape), so a shape at 1 means delay 0 and the output has to
    // equal the input exactly.
    rig.use(0, LaneKind::Time);
    std::vector<float> l, r;
    test::sine(l, r, 30000, 440.0, kRate);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = 0.3f * std::cos(0.001f * float(i));
    const std::vector<float> inL = l, inR = r;
    rig.run(l, r, 100);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);
}

// A rising ramp through a TIME lane on a 1/4 cycle, read back per sample.
struct RampRun {
    std::vector<float> out;
    std::vector<double> delay;
    // Samples left in the running crossfade; a rise from one sample to the next marks a new jump.
    std::vector<int> fadeCount;
};

// Lane 0 stays off (feeding the ring) for the first 48000 samples, then
// comes on with its clock at 0.
RampRun rampThrough(ShaperRig& rig, size_t frames, float slope)
{
    RampRun run;
    // Covers the longest delay of a 1/4 cycle, 2 x 24000 = 48000 samples, so reads find ramp and
    // not empty memory.
    constexpr size_t kLead = 48000;
    rig.lane(0, Shaper::LaneOn) = 0.0f;
    std::vector<float> l(kLead), r(kLead);
    for (size_t i = 0; i < kLead; ++i)
        l[i] = r[i] = slope * float(i);
    rig.run(l, r);
    rig.lane(0, Shaper::LaneOn) = 1.0f;
    rig.shaper->debugSetClock(0, rig.samplesPerQuarter());
    for (size_t i = 0; i < frames; ++i) {
        // Carries on where the lead ended, so the ramp has no step at the switch-on.
        float l = slope * float(i + kLead), r = l;
        rig.run(&l, &r, 1, 1);
        run.out.push_back(l);
        run.delay.push_back(rig.shaper->state().time.readDelay);
        run.fadeCount.push_back(rig.shaper->state().time.fadeCount);
    }
    return run;
}

TEST(ShaperTime, FallingShapePlaysBackwardsAtNormalSpeed)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Time);
    rig.lane(0, Shaper::Rate) = 2.0f; // 1/4: 24000 samples
    rig.draw(0, test::ramp(1.0f, 0.0f));
    const float slope = 1e-4f;
    const RampRun run = rampThrough(rig, 20000, slope);
    // The delay grows by 48000 / 24000 = 2 samples per sample, so the read point moves at 1 - 2 =
    // -1 and the output falls by one slope. The first 2000 samples are left to the start-up fades.
    for (size_t i = 2000; i < 20000; ++i)
        ASSERT_NEAR(run.out[i] - run.out[i - 1], -slope, slope * 0.05f) << i;
}

TEST(ShaperTime, RangeZeroNeverPlaysFasterThanNormal)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Time);
    rig.lane(0, Shaper::Rate) = 0.0f; // 1/16: 6000 samples
    rig.lane(0, Shaper::K3) = 0.0f;
    std::vector<float> wave;
    for (int i = 0; i <= 16; ++i)
        wave.insert(wave.end(), {float(i) / 16.0f, float(0.5 + 0.5 * std::sin(i * 1.7)), 0.0f});
    rig.draw(0, wave);
    const RampRun run = rampThrough(rig, 30000, 1e-4f);
    int jumps = 0;
    // Outside jumps the delay may only hold or grow: a shrinking delay would mean playback faster
    // than normal. Growth of 2 is the other limit, backwards at normal speed.
    for (size_t i = 1; i < run.delay.size(); ++i) {
        const double change = run.delay[i] - run.delay[i - 1];
        if (run.fadeCount[i] > run.fadeCount[i - 1]) {
            ++jumps; // a crossfaded jump, not playback
            continue;
        }
        ASSERT_GE(change, -1e-9) << i; // speed 1 - change: at most 1
        ASSERT_LE(change, 2.0 + 1e-9) << i;
    }
    // The wave also rises, which calls for shorter delays that only a jump can reach here; without
    // any jump the loop above would prove little.
    EXPECT_GT(jumps, 0);
}

TEST(ShaperTime, JumpCrossfadesOverTheFadeLength)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Time);
    rig.lane(0, Shaper::Rate) = 2.0f; // 24000 samples
    rig.lane(0, Shaper::K1) = 50.0f;
    // Delay 0 for half a cycle, then 2 x 24000 x 0.5 = 24000 samples.
    rig.draw(0, {0.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f});
    const float slope = 1e-5f;
    const RampRun run = rampThrough(rig, 20000, slope);
    // Knob 1 at 50 % gives 49 x 0.5 + 1 = 25.5 ms, 1224 samples at 48000 Hz.
    const int fade = int(kRate * (49.0 * 0.5 + 1.0) / 1000.0);
    // The step lands on sample 12000; the jump waits for the smoothed
    // target to settle.
    size_t start = 0;
    for (size_t i = 1000; i < run.fadeCount.size(); ++i)
        if (run.fadeCount[i] > run.fadeCount[i - 1]) {
            start = i;
            break;
        }
    ASSERT_GT(start, 12000u);
    ASSERT_LT(start, 12200u);
    EXPECT_EQ(run.fadeCount[start], fade - 1); // counted down once on its first sample
    const double old = run.delay[start - 1];
    EXPECT_GT(run.delay[start] - old, 20000.0);
    // The old read point keeps its delay and plays on at normal speed while the new one fades in.
    // The weight g of the old one is 1 at k = 0, 0.5 at k = 612 and 0 from k = 1224; the 50 extra
    // samples check that only the new one remains.
    for (int k = 0; k < fade + 50; ++k) {
        const size_t i = start + size_t(k);
        const double before = double(slope) * (double(i + 48000) - old);
        const double fresh = double(slope) * (double(i + 48000) - run.delay[i]);
        const int counter = fade - k;
        const double g = counter >= 1 ? 0.5 - 0.5 * std::cos(std::numbers::pi * counter / fade) : 0.0;
        ASSERT_NEAR(run.out[i], fresh + (before - fresh) * g, 1e-5) << k;
    }
}

TEST(ShaperTime, SubSampleDelayReadsNothingOfTheOldestAudio)
{
    ShaperRig rig;
    rig.lane(0, Shaper::Kind) = float(int(LaneKind::Time));
    rig.lane(0, Shaper::Depth) = 100.0f;
    rig.lane(0, Shaper::Smooth) = 0.0f;
    rig.lane(0, Shaper::Rate) = 0.0f; // 6000 samples: delay 12000 (1 - shape)
    // Gives a delay of 12000 x 0.5 / 12000 = 0.5 samples. Rounding the shape to float moves it by
    // some 4e-4, hence the tolerance of 1e-3 further down.
    rig.draw(0, test::flat(1.0f - 0.5f / 12000.0f));
    // Off, the lane keeps writing: fill the ring with loud audio, then a
    // little silence.
    const size_t ring = size_t(rig.shaper->state().mem->timeRing.length);
    std::vector<float> l(ring, 1.0f), r(ring, -1.0f);
    rig.run(l, r, 4096);
    std::vector<float> z(64, 0.0f), z2(64, 0.0f);
    rig.run(z, z2);
    rig.lane(0, Shaper::LaneOn) = 1.0f;
    z.assign(2000, 0.0f);
    z2.assign(2000, 0.0f);
    rig.run(z, z2);
    EXPECT_NEAR(rig.shaper->state().time.readDelay, 0.5, 1e-3);
    // Reading between samples this close to the write point could touch the place just ahead of
    // it, which in a ring holds the oldest audio, here at full level. The exact 0 shows that none
    // of it gets in.
    for (size_t i = 0; i < z.size(); ++i) {
        ASSERT_EQ(z[i], 0.0f) << i;
        ASSERT_EQ(z2[i], 0.0f) << i;
    }
}

} // namespace
} // namespace vtl::flow
