/*
 * Runs the LFO through advance() in small fixed steps and compares its output, phase and cycle
 * count with values worked out from elapsed time. A test fills a patch, bakes it into tables, then
 * passes those tables with parameters and host time to each call; the tables hold the curves,
 * while the running state lives in the Lfo. prepare() comes before the first advance(), and
 * noteOn() after it where a note start matters. Later edits to the patch need another bake().
 */
#include "mod/Lfo.h"
#include "LfoTestUtil.h"
#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "core/HostTime.h"
#include "mod/LfoParams.h"
#include "mod/LfoPattern.h"
#include "mod/LfoTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace vtl::mod;
using vtl::HostTime;

namespace {

using vtl::test::kRate;
// At the 48 kHz test rate, 1500 of these steps make one second and 375 a quarter of a 1 Hz cycle;
// the step counts below rely on it.
constexpr int kStep = 32;

// Shape i goes into slot i, so the list must not be longer than the patch's slots; the other slots
// keep their defaults. The patch can go away on return because the tables carry what advance()
// needs.
std::unique_ptr<LfoTables> bakeSlots(std::vector<int> shapes, std::vector<int> chain = {0})
{
    LfoPatchData d;
    for (size_t i = 0; i < shapes.size(); ++i)
        d.slots[i].shape = shapes[i];
    d.chain = std::move(chain);
    auto t = std::make_unique<LfoTables>();
    t->bake(d);
    return t;
}

// Without a noteOn() the LFO keeps this base seed, which lets the random tests state expected
// values as Lfo::hash(seed, cycle).
Lfo preparedLfo(uint32_t seed = 1)
{
    Lfo l;
    l.setBaseSeed(seed);
    l.prepare(kRate);
    return l;
}

// The rate is in cycles per second. Shape -1 leaves the current slot with the curve it was baked
// with.
LfoParams freeParams(float rate)
{
    LfoParams p;
    p.rate = rate;
    p.shape = -1;
    return p;
}

using vtl::test::pt;

// Distance between two phases on the unit circle.
double phaseDistance(double a, double b)
{
    // Both phases must lie in 0..1. Taking the shorter way round keeps rounding at the wrap from
    // failing a test: 0.99 and 0.01 come out 0.02 apart, not 0.98.
    const double d = std::abs(a - b);
    return std::min(d, 1.0 - d);
}

using vtl::test::raised;

} // namespace

TEST(LfoTest, FreeSineDepthAndPolarity)
{
    const auto t = bakeSlots({int(LfoShape::Sine)});
    const HostTime host;
    struct Case {
        float depth;
        bool unipolar;
    };
    for (const Case c :
         {Case{1.0f, false}, Case{-1.0f, false}, Case{0.0f, false}, Case{0.5f, false}, Case{1.0f, true}}) {
        SCOPED_TRACE(c.depth);
        Lfo l = preparedLfo();
        LfoParams p = freeParams(1.0f);
        p.depth = c.depth;
        p.unipolar = c.unipolar;
        // Counting starts at 1 because advance() returns the value at the end of its step.
        for (int s = 1; s <= 3000; ++s) {
            const float out = l.advance(p, *t, kStep, host, 0);
            const double x = std::fmod(s * kStep / kRate, 1.0);
            const double v = raised(x);
            // Bipolar depth scales around 0.5, positive unipolar depth lifts above it. At the
            // sine's peak, v = 1, bipolar depth 0.5 gives 0.75, depth -1 gives 0 and unipolar
            // depth 1 gives 1.
            const double want = c.unipolar ? 0.5 + c.depth * 0.5 * v : 0.5 + c.depth * (v - 0.5);
            ASSERT_NEAR(out, want, 2e-5) << s;
            ASSERT_LT(phaseDistance(l.phase, x), 1e-9);
        }
    }
}

TEST(LfoTest, SyncedRateFollowsTheHostTempo)
{
    const auto t = bakeSlots({int(LfoShape::Saw)});
    struct Case {
        double tempo;
        int division;
        bool trip, dot;
        double hz;
    };
    // The expected rate is tempo / 60 times cycles per quarter. In the last row 150 BPM is 2.5
    // quarters per second and a dotted quarter lasts 1.5 of them: 2.5 / 1.5 = 5/3 Hz.
    const Case cases[] = {
        {120.0, 7, false, false, 2.0},        // 1/4
        {90.0, 8, false, false, 3.0},         // 1/8
        {120.0, 5, false, false, 0.5},        // 1 bar of 4/4
        {120.0, 7, true, false, 3.0},         // 1/4 triplet
        {150.0, 14, false, false, 5.0 / 3.0}, // 1/4.
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.division);
        HostTime host;
        host.tempo = c.tempo;
        LfoParams p = freeParams(0.0f);
        p.sync = true;
        p.cyclesPerQuarter = lfoDivCyclesPerQuarter(c.division, c.trip, c.dot, 4, 4);
        Lfo l = preparedLfo();
        const int steps = 1500; // one second
        for (int s = 0; s < steps; ++s)
            l.advance(p, *t, kStep, host, 0);
        EXPECT_NEAR(l.cycles, c.hz, 1e-9);
    }
}

TEST(LfoTest, HostLockReadsThePositionWhilePlaying)
{
    const auto t = bakeSlots({int(LfoShape::Saw)});
    HostTime host;
    host.tempo = 120.0;
    host.playing = true;
    host.position = 7.3;
    LfoParams p = freeParams(0.0f);
    p.sync = true;
    p.cyclesPerQuarter = lfoDivCyclesPerQuarter(8, false, false, 4, 4); // 1/8: two cycles per quarter

    // Different seeds and histories must not matter, since a locked phase follows from the host
    // position alone.
    Lfo a = preparedLfo(1), b = preparedLfo(2);
    a.noteOn(11);
    for (int s = 0; s < 37; ++s)
        a.advance(p, *t, kStep, host, 0); // voice a has been running for a while
    b.noteOn(12);
    const int64_t offset = 640;
    const float va = a.advance(p, *t, kStep, host, offset);
    const float vb = b.advance(p, *t, kStep, host, offset);
    // At 120 BPM a quarter lasts 24000 samples. The offset counts from host.position and the phase
    // belongs to the end of the step: 7.3 + 672 / 24000 = 7.328 quarters, times two is 14.656
    // cycles, so the phase is 0.656.
    const double quarters = host.position + double(offset + kStep) / 24000.0;
    const double want = std::fmod(2.0 * quarters, 1.0);
    EXPECT_NEAR(a.phase, want, 1e-9);
    EXPECT_NEAR(b.phase, want, 1e-9);
    EXPECT_EQ(va, vb);

    // Host off or transport stopped: the LFO runs on its own clock.
    p.host = false;
    Lfo c = preparedLfo();
    c.advance(p, *t, kStep, host, offset);
    EXPECT_NEAR(c.cycles, 2.0 * 2.0 * kStep / kRate, 1e-12);
}

TEST(LfoTest, SwingStretchesEvenCycles)
{
    const auto t = bakeSlots({int(LfoShape::Saw), int(LfoShape::SawDown)}, {0, 1});
    const HostTime host;
    LfoParams p = freeParams(1.0f);
    p.swing = 1.0f;
    Lfo l = preparedLfo();
    // Steps of 32 samples: 1000 steps = 2/3 s.
    struct Probe {
        int step;
        double phase;
        bool secondSlot;
    };
    // Full swing at 1 Hz gives the even cycle 4/3 s and the odd one 2/3 s, so a pair still lasts
    // two seconds. Step 2250 is at 1.5 s, 1/6 s into the odd cycle, which is a quarter of its 2/3
    // s.
    const Probe probes[] = {{500, 0.25, false}, {1000, 0.5, false}, {1500, 0.75, false},
                            {2250, 0.25, true}, {2500, 0.5, true},  {3250, 0.125, false}};
    int s = 0;
    for (const Probe& pr : probes) {
        float out = 0.0f;
        while (s < pr.step) {
            out = l.advance(p, *t, kStep, host, 0);
            ++s;
        }
        EXPECT_NEAR(l.phase, pr.phase, 1e-6) << pr.step;
        const double v = pr.secondSlot ? 1.0 - pr.phase : pr.phase;
        EXPECT_NEAR(out, v, 1e-4) << pr.step;
    }
}

TEST(LfoTest, ChainPlaysSlotsInTurnAndWrapsAt1680Cycles)
{
    // Cycle n plays chain entry n modulo the chain's length: even cycles use slot 2, odd ones slot
    // 5.
    const auto t = bakeSlots({0, 0, int(LfoShape::Saw), 0, 0, int(LfoShape::SawDown)}, {2, 5});
    const HostTime host;
    Lfo l = preparedLfo();
    const LfoParams p = freeParams(1.0f);
    for (int s = 0; s < 375; ++s)
        l.advance(p, *t, kStep, host, 0); // 0.25 s
    EXPECT_NEAR(l.output, 0.25f, 1e-4f);
    for (int s = 0; s < 1500; ++s)
        l.advance(p, *t, kStep, host, 0); // 1.25 s: odd cycle, slot 5
    EXPECT_NEAR(l.output, 0.75f, 1e-4f);

    // The wrap keeps the chain position: cycle 1679 (odd) is followed by cycle 0 (even).
    l.cycles = 1679.5;
    // 1680 divides evenly by each chain length from 1 to 8, so going back to zero does not skip or
    // repeat an entry. This step stays below the wrap and still reads slot 5.
    l.advance(p, *t, kStep, host, 0);
    EXPECT_NEAR(l.output, 1.0 - (0.5 + kStep / kRate), 1e-4);
    l.cycles = 1679.9999;
    l.advance(p, *t, kStep, host, 0);
    EXPECT_NEAR(l.cycles, 1679.9999 + kStep / kRate - 1680.0, 1e-9);
    EXPECT_NEAR(l.output, l.cycles, 1e-4); // slot 2 again

    // An empty chain plays the current slot.
    LfoPatchData d;
    d.slots[4].shape = int(LfoShape::Saw);
    d.current = 4;
    d.chain.clear();
    LfoTables te;
    te.bake(d);
    Lfo m = preparedLfo();
    for (int s = 0; s < 375; ++s)
        m.advance(p, te, kStep, host, 0);
    EXPECT_NEAR(m.output, 0.25f, 1e-4f);
}

TEST(LfoTest, RetrigDelayAndRise)
{
    const auto t = bakeSlots({int(LfoShape::Saw)});
    const HostTime host;
    LfoParams p = freeParams(1.0f);
    p.mode = int(LfoMode::Retrig);
    p.delay = 0.5f;
    p.rise = 1.0f;
    p.phase = 0.25f;
    Lfo l = preparedLfo();
    // Gives the LFO a phase that noteOn() has to discard for the formula below to hold.
    for (int s = 0; s < 100; ++s)
        l.advance(p, *t, kStep, host, 0);
    l.noteOn(5);
    for (int s = 1; s <= 2500; ++s) {
        const float out = l.advance(p, *t, kStep, host, 0);
        const double time = s * kStep / kRate;
        if (time <= 0.5) {
            ASSERT_EQ(out, 0.5f) << s;
            continue;
        }
        const double moved = time - 0.5;
        const double v = std::fmod(moved + 0.25, 1.0);
        const double fade = std::min(moved / 1.0, 1.0);
        // Phase and fade both start when the delay ends. At 1 s, moved is 0.5: the saw stands at
        // 0.75, the fade is at half, and the output is 0.5 + 0.5 * 0.25 = 0.625.
        ASSERT_NEAR(out, 0.5 + fade * (v - 0.5), 1e-4) << s;
    }
    // An LFO that never had a note start is not delayed.
    Lfo fresh = preparedLfo();
    EXPECT_NE(fresh.advance(p, *t, 4800, host, 0), 0.5f);
}

TEST(LfoTest, EnvModeRunsOnceOrLoopsUntilRelease)
{
    LfoPatchData d;
    d.slots[0].shape = int(LfoShape::Saw);
    LfoTables t;
    t.bake(d);
    const HostTime host;
    LfoParams p = freeParams(1.0f);
    p.mode = int(LfoMode::Env);

    Lfo once = preparedLfo();
    once.noteOn(1);
    for (int s = 0; s < 3000; ++s)
        once.advance(p, t, kStep, host, 0);
    EXPECT_TRUE(once.finished);
    EXPECT_EQ(once.output, 1.0f);

    d.slots[0].loopback = 0.25f;
    // The loop point is stored in the slot, not in the parameters, so it takes another bake to
    // reach the tables.
    t.bake(d);
    p.loop = true;
    Lfo loop = preparedLfo();
    loop.noteOn(1);
    double lowest = 1.0;
    for (int s = 0; s < 6000; ++s) { // four seconds
        loop.advance(p, t, kStep, host, 0);
        // The first pass starts from phase 0, so the minimum is taken after it; later passes start
        // again at 0.25.
        if (s > 1500)
            lowest = std::min(lowest, loop.phase);
        ASSERT_LT(loop.phase, 1.0);
    }
    EXPECT_FALSE(loop.finished);
    EXPECT_GE(lowest, 0.25);
    EXPECT_LT(lowest, 0.26);
    // After the release the current pass runs on to its end instead of jumping back. At most 0.75
    // of a cycle is left, so one more second is enough.
    loop.noteOff();
    for (int s = 0; s < 1500; ++s)
        loop.advance(p, t, kStep, host, 0);
    EXPECT_TRUE(loop.finished);
    EXPECT_EQ(loop.output, 1.0f);

    // Ping in Env mode goes out and back within the one shot.
    p.loop = false;
    p.direction = int(LfoDirection::Ping);
    Lfo ping = preparedLfo();
    ping.noteOn(1);
    for (int s = 0; s < 375; ++s)
        ping.advance(p, t, kStep, host, 0);
    EXPECT_NEAR(ping.output, 0.5f, 1e-4f); // x = 1 - |2 * 0.25 - 1|
    for (int s = 0; s < 375; ++s)
        ping.advance(p, t, kStep, host, 0);
    EXPECT_NEAR(ping.output, 1.0f, 1e-3f);
    for (int s = 0; s < 1000; ++s)
        ping.advance(p, t, kStep, host, 0);
    EXPECT_NEAR(ping.output, 0.0f, 1e-6f);
}

TEST(LfoTest, DirectionsInFreeMode)
{
    const auto t = bakeSlots({int(LfoShape::Saw)});
    const HostTime host;
    for (int dir : {0, 1, 2}) {
        LfoParams p = freeParams(1.0f);
        p.direction = dir;
        Lfo l = preparedLfo();
        for (int s = 1; s <= 3000; s += 1) {
            const float out = l.advance(p, *t, kStep, host, 0);
            const double time = s * kStep / kRate;
            const double ph = std::fmod(time, 1.0);
            // Ping in free mode turns round on odd cycles, while Env mode folds both ways into
            // one. At 1.25 s cycle 1 is running backwards, so x = 0.75.
            const bool odd = int(std::floor(time)) % 2 == 1;
            const double x = dir == 0 ? ph : dir == 1 ? 1.0 - ph : (odd ? 1.0 - ph : ph);
            if (phaseDistance(ph, 0.0) < 1e-6)
                continue; // the saw's jump
            ASSERT_NEAR(out, x, 1e-4) << dir << " " << s;
        }
    }
}

TEST(LfoTest, ShapeParameterReplacesOnlyTheCurrentSlotWithAStockShape)
{
    LfoPatchData d;
    d.slots[0].shape = int(LfoShape::Custom);
    d.slots[0].points = {pt(0, 0.2f), pt(1, 0.2f)};
    d.slots[1].shape = int(LfoShape::Custom);
    d.slots[1].points = {pt(0, 0.9f), pt(1, 0.9f)};
    d.chain = {0, 1};
    d.current = 0;
    LfoTables t;
    t.bake(d);
    const HostTime host;
    for (int shape : {0, 4, 5, 7, 10}) {
        LfoParams p = freeParams(1.0f);
        p.shape = shape;
        Lfo l = preparedLfo();
        for (int s = 0; s < 375; ++s)
            l.advance(p, t, kStep, host, 0); // cycle 0, x = 0.25: current slot
        // Shapes 0 to 4 replace the current slot's curve with the stock one; the higher numbers
        // tried here leave its flat 0.2 in place.
        const float want0 = shape <= 4 ? lfoStockValue(LfoShape(shape), 0.25f) : 0.2f;
        EXPECT_NEAR(l.output, want0, 1e-4f) << shape;
        for (int s = 0; s < 1500; ++s)
            l.advance(p, t, kStep, host, 0); // cycle 1: the other slot keeps its shape
        EXPECT_NEAR(l.output, 0.9f, 1e-5f) << shape;
    }
}

TEST(LfoTest, RandomShapesAreSeededPerCycle)
{
    const auto t = bakeSlots({int(LfoShape::SampleHold)});
    const HostTime host;
    const LfoParams p = freeParams(10.0f);
    auto run = [&](uint32_t seed) {
        Lfo l = preparedLfo(seed);
        std::vector<float> out;
        for (int s = 0; s < 15000; ++s)
            out.push_back(l.advance(p, *t, kStep, host, 0));
        return out;
    };
    const std::vector<float> a = run(1), b = run(1), c = run(2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Constant within a cycle (150 steps at 10 Hz), spread over 0..1 across cycles.
    double sum = 0.0;
    int changes = 0;
    for (size_t i = 1; i < a.size(); ++i) {
        changes += a[i] != a[i - 1];
        sum += a[i];
    }
    // 100 cycles have 99 borders between them. The exact count also requires that no two
    // neighbouring cycles draw the same value.
    EXPECT_EQ(changes, 99);
    EXPECT_NEAR(sum / double(a.size()), 0.5, 0.08);
    EXPECT_EQ(a[0], Lfo::hash(1, 0));
    EXPECT_EQ(a[200], Lfo::hash(1, 1));

    // Rand glides between the same values with a half cosine.
    const auto tr = bakeSlots({int(LfoShape::Rand)});
    Lfo r = preparedLfo(3);
    float prev = r.advance(p, *tr, kStep, host, 0);
    float largest = 0.0f;
    for (int s = 1; s < 3000; ++s) {
        const float v = r.advance(p, *tr, kStep, host, 0);
        largest = std::max(largest, std::abs(v - prev));
        prev = v;
        // One step was taken before the loop, so this is the 150th, where the glide reaches the
        // value of cycle 1.
        if (s == 149) { // just before cycle 1
            EXPECT_NEAR(v, Lfo::hash(3, 1), 1e-3);
        }
    }
    // A half cosine over 150 steps moves at most pi / 2 / 150, about 0.0105, per step, even for a
    // full glide from 0 to 1.
    EXPECT_LT(largest, 0.02f);
}

TEST(LfoTest, ModulatedPointsMoveWithTheirSources)
{
    LfoPatchData d;
    d.slots[0].shape = int(LfoShape::Custom);
    d.slots[0].points = {pt(0, 0), pt(0.5f, 0.5f), pt(1, 0)};
    // The height becomes y plus amount times source: 0.5 + 0.5 * 1 = 1. The x position moves the
    // same way with source 4.
    d.slots[0].points[1].ySource = 3;
    d.slots[0].points[1].yAmount = 0.5f;
    d.slots[0].points[1].xSource = 4;
    d.slots[0].points[1].xAmount = 1.0f;
    d.slots[0].points[0].ySource = 150; // not a source code: ignored
    d.slots[0].points[0].yAmount = 1.0f;
    LfoTables t;
    t.bake(d);
    ASSERT_TRUE(t.modulated[0]);
    const HostTime host;
    float sources[101] = {};
    sources[3] = 1.0f;
    const LfoParams p = freeParams(1.0f);

    Lfo a = preparedLfo(), b = preparedLfo();
    for (int s = 0; s < 750; ++s) { // x = 0.5
        a.advance(p, t, kStep, host, 0, sources);
        b.advance(p, t, kStep, host, 0);
    }
    EXPECT_NEAR(a.output, 1.0f, 1e-6f); // y moved from 0.5 to 1
    EXPECT_NEAR(b.output, 0.5f, 1e-3f); // without sources the baked table plays

    // x moves but stays between its neighbours.
    sources[3] = 0.0f;
    sources[4] = -0.25f; // peak moves to x = 0.25
    Lfo c = preparedLfo();
    for (int s = 0; s < 375; ++s)
        c.advance(p, t, kStep, host, 0, sources);
    EXPECT_NEAR(c.output, 0.5f, 1e-6f);
    // An x of 0.5 - 3 would pass the first point, so the peak stops at x = 0. The curve then falls
    // straight from 0.5 to 0 and reads 0.375 at x = 0.25.
    sources[4] = -3.0f; // clamped onto the first point
    Lfo e = preparedLfo();
    for (int s = 0; s < 375; ++s)
        e.advance(p, t, kStep, host, 0, sources);
    EXPECT_NEAR(e.output, 0.5f * (1.0f - 0.25f), 1e-6f);
}

TEST(LfoTest, PathShapeReadsTheResampledOutline)
{
    LfoPatchData d;
    d.slots[0].shape = int(LfoShape::Path);
    // Coordinates come in x, y pairs, here the corners of the unit square. The outline closes
    // itself, so the side from the last corner back to the first is played too.
    d.slots[0].path = {0, 0, 1, 0, 1, 1, 0, 1};
    LfoTables t;
    t.bake(d);
    const HostTime host;
    const LfoParams p = freeParams(1.0f);
    Lfo l = preparedLfo();
    for (int s = 1; s <= 1500; ++s) {
        const float out = l.advance(p, t, kStep, host, 0);
        const double x = s * kStep / kRate;
        const double along = std::fmod(x, 1.0) * 4.0; // distance along the unit square
        const double y = along < 1.0 ? 0.0 : along < 2.0 ? along - 1.0 : along < 3.0 ? 1.0 : 4.0 - along;
        ASSERT_NEAR(out, y, 1.0 / 64.0 + 1e-4) << s;
    }
}

TEST(LfoTest, AttractorsStayBoundedAndRecover)
{
    for (int shape : {int(LfoShape::Lorenz), int(LfoShape::Rossler)}) {
        const auto t = bakeSlots({shape});
        const HostTime host;
        const LfoParams p = freeParams(3.0f);
        Lfo l = preparedLfo(7);
        float lo = 1.0f, hi = 0.0f;
        for (int s = 0; s < 20000; ++s) {
            const float v = l.advance(p, *t, kStep, host, 0);
            // This must come before the min and max, which would drop a NaN without a trace
            // because comparisons with it are false.
            ASSERT_TRUE(std::isfinite(v));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            ASSERT_LE(std::abs(l.chaosX), 1000.0);
        }
        EXPECT_GT(hi - lo, 0.3f) << shape;

        // Same seed, same motion.
        Lfo m = preparedLfo(7);
        Lfo n = preparedLfo(7);
        for (int s = 0; s < 100; ++s)
            EXPECT_EQ(m.advance(p, *t, kStep, host, 0), n.advance(p, *t, kStep, host, 0));

        // Puts the state far outside its normal range. The step must end exactly on the start
        // point, 1, 1 and a z that depends on the shape, with no integration after the reset.
        l.chaosX = 5000.0;
        l.stepChaos(shape, 0.01);
        EXPECT_EQ(l.chaosX, 1.0);
        EXPECT_EQ(l.chaosY, 1.0);
        EXPECT_EQ(l.chaosZ, shape == int(LfoShape::Rossler) ? 0.02 : 20.0);
        l.chaosY = NAN;
        l.stepChaos(shape, 0.01);
        EXPECT_TRUE(std::isfinite(l.chaosY));
    }
}

TEST(LfoTest, SmoothingFollowsItsTimeConstant)
{
    const auto t = bakeSlots({int(LfoShape::Square)});
    const HostTime host;
    LfoParams p = freeParams(1.0f);
    p.smooth = 1.0f; // tau = 0.25 s at 1 Hz
    Lfo l = preparedLfo();
    for (int s = 0; s < 750; ++s) // to x = 0.5, the square has been 1 until now
        l.advance(p, *t, kStep, host, 0);
    const double before = l.smoothed;
    for (int m = 1; m <= 100; ++m) {
        l.advance(p, *t, kStep, host, 0);
        // From here the square is 0 and the smoothed value decays. After 100 steps, 0.067 s, about
        // 77 percent of it is left.
        const double want = before * std::exp(-m * kStep / kRate / 0.25);
        ASSERT_NEAR(l.smoothed, want, 1e-4) << m;
    }
}

TEST(LfoTest, RateLimitsJoinAndEmptySteps)
{
    const auto t = bakeSlots({int(LfoShape::Saw)});
    const HostTime host;
    Lfo l = preparedLfo();
    LfoParams p = freeParams(1e6f);
    l.advance(p, *t, 30, host, 0);
    EXPECT_NEAR(l.cycles, 12000.0 * 30 / kRate, 1e-9); // a quarter of the sample rate

    p.rate = -5.0f;
    const double c = l.cycles;
    l.advance(p, *t, kStep, host, 0);
    EXPECT_EQ(l.cycles, c);
    const float out = l.output;
    EXPECT_EQ(l.advance(p, *t, 0, host, 0), out);

    Lfo other = preparedLfo(9);
    other.cycles = 3.3;
    other.phase = 0.3;
    other.smoothed = 0.1f;
    // Joining takes over the other LFO's position, seed and smoother state, so random shapes carry
    // on with the same values.
    l.joinPhase(other);
    EXPECT_EQ(l.cycles, 3.3);
    EXPECT_EQ(l.seed, 9u);
    EXPECT_EQ(l.smoothed, 0.1f);
}

TEST(LfoTest, BoundedOutputForHostileParameters)
{
    LfoPatchData d;
    for (int i = 0; i < 12; ++i)
        d.slots[size_t(i)].shape = i % 11;
    d.slots[7].points = {pt(0, 0), pt(0.5f, 1), pt(1, 0)};
    d.slots[7].points[1].ySource = 0;
    d.slots[7].points[1].yAmount = 1.0f;
    d.chain = {0, 1, 2, 3, 4, 5, 6, 7};
    LfoTables t;
    t.bake(d);
    const float values[] = {0.0f, -1.0f, 1e9f, NAN, INFINITY, 0.37f};
    float sources[101];
    for (float& s : sources)
        s = 1e9f;
    for (double rate : {8000.0, 44100.0, 192000.0}) {
        for (float v : values) {
            LfoParams p;
            p.rate = p.phase = p.depth = p.rise = p.delay = p.smooth = p.swing = v;
            p.cyclesPerQuarter = v;
            p.mode = int(v);
            p.shape = int(v) % 11;
            p.sync = v > 1.0f;
            p.unipolar = v < 0.0f;
            HostTime host;
            host.tempo = v;
            host.position = v;
            host.playing = true;
            Lfo l;
            l.prepare(rate);
            l.noteOn(3);
            for (int s = 0; s < 200; ++s) {
                const float out = l.advance(p, t, kStep, host, s * kStep, sources);
                // Written as two comparisons, the check fails for NaN too, since both are then
                // false.
                ASSERT_TRUE(out >= 0.0f && out <= 1.0f) << v;
            }
        }
    }
}

TEST(LfoTest, AdvancesWithoutAllocating)
{
    LfoPatchData d;
    d.slots[0].shape = int(LfoShape::Custom);
    d.slots[0].points = {pt(0, 0), pt(0.5f, 1), pt(1, 0)};
    d.slots[0].points[1].ySource = 0;
    d.slots[0].points[1].yAmount = 0.5f;
    d.slots[1].shape = int(LfoShape::Lorenz);
    d.slots[2].shape = int(LfoShape::Path);
    d.chain = {0, 1, 2};
    LfoTables t;
    t.bake(d);
    Lfo lfos[20];
    for (Lfo& l : lfos) {
        l.prepare(kRate);
        l.noteOn(4);
    }
    LfoParams p = freeParams(7.0f);
    p.smooth = 0.3f;
    const HostTime host;
    float sources[101] = {};
    // Counting starts when the scope is built, so baking, prepare() and noteOn() come before it
    // and are not counted.
    vtl::test::AllocationScope scope;
    // 500 steps are a third of a second, or 2.33 cycles at 7 Hz, which is enough to reach all
    // three slots of the chain.
    for (int s = 0; s < 500; ++s)
        for (Lfo& l : lfos)
            l.advance(p, t, kStep, host, 0, sources);
    EXPECT_EQ(scope.count(), 0u);
}
