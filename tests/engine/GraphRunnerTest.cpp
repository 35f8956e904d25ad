#include "EngineRig.h"
#include "TestEffects.h"

#include "fx/FxRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;
using Step = graph::Step;
using test::kIn;

// A rig playing a prepared input through a hand-made graph.
struct InputRig : EngineRig {
    explicit InputRig(int frames, bool effect = false) : EngineRig(effect)
    {
        inL.assign(size_t(frames), 0.0f);
        inR.assign(size_t(frames), 0.0f);
    }
    void impulse(size_t at, float v)
    {
        inL[at] = v;
        inR[at] = v;
    }
    void constant(float v)
    {
        std::fill(inL.begin(), inL.end(), v);
        std::fill(inR.begin(), inR.end(), v);
    }
    // The patch the snapshot carries, with band lists for splitters.
    void bands(int slot, std::vector<std::vector<int32_t>> lists)
    {
        auto copy = std::make_shared<PatchData>(*snapshot->patch);
        copy->fx[size_t(slot)].bands = std::move(lists);
        snapshot->patch = copy;
    }
};

TEST(GraphRunnerTest, DelayedAndDirectPathsArriveAligned)
{
    // Input -> 100-sample effect -> 50-sample effect, mixed with the dry
    // input both at the second effect and at the output.
    InputRig rig(4096);
    rig.impulse(10, 0.25f);
    rig.graph({EngineRig::effectStep(0, 18, {kIn}), EngineRig::effectStep(1, 19, {18, kIn})}, {19, kIn});
    rig.snapshot->effects[0] = std::make_shared<test::DelayEffect>(100);
    rig.snapshot->effects[1] = std::make_shared<test::DelayEffect>(50);
    rig.runBlocks(4096, 100);

    // At effect 1 the dry input is delayed by 100 to meet effect 0's output;
    // both come out 50 later, and the output's dry input waits 150.
    std::vector<float> expected(4096, 0.0f);
    expected[160] = 0.25f + 0.25f + 0.25f;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(rig.outL[i], expected[i]) << i;
        ASSERT_EQ(rig.outR[i], expected[i]) << i;
    }
}

// A look-ahead limiter on one of two parallel paths: once it runs, the dry
// path waits for it, so an impulse below its threshold leaves as one impulse.
TEST(GraphRunnerTest, LimiterPathAndDryPathMeetAtOneSample)
{
    InputRig rig(8192, true);
    rig.impulse(4000, 0.01f);
    rig.graph({EngineRig::effectStep(0, 18, {kIn})}, {18, kIn});
    float card[fx::kCardValues] = {};
    fx::applyCardDefaults(int(fx::Kind::Compress), 7, card);
    const int first = rig.at("fx01_kind");
    for (int i = 0; i < fx::kCardValues; ++i)
        rig.set(first + i, card[i]);
    rig.set("fx01_on", 1.0f);
    auto limiter = fx::makeEffect(fx::Kind::Compress);
    limiter->prepare(EngineRig::kRate, 512);
    rig.snapshot->effects[0] = std::move(limiter);
    rig.runBlocks(8192, 256);

    ASSERT_EQ(rig.snapshot->effects[0]->latencySamples(), 71);
    for (size_t i = 2000; i < rig.outL.size(); ++i) {
        const float expected = i == 4000 + 71 ? 0.02f : 0.0f;
        ASSERT_EQ(rig.outL[i], expected) << i;
        ASSERT_EQ(rig.outR[i], expected) << i;
    }
}

TEST(GraphRunnerTest, OnlyTheFirst64EdgesAreCompensated)
{
    // Edge 0 feeds a 10-sample effect; the output mixes 70 dry inputs
    // (edges 1..70) and the effect (edge 71). Edges 1..63 are delayed to
    // match the effect, edges 64..70 are mixed as they come.
    InputRig rig(1024);
    rig.impulse(5, 1.0f);
    std::vector<int32_t> master(70, kIn);
    master.push_back(18);
    rig.graph({EngineRig::effectStep(0, 18, {kIn})}, master);
    rig.snapshot->effects[0] = std::make_shared<test::DelayEffect>(10);
    rig.run(1024);
    EXPECT_EQ(rig.outL[5], 7.0f);
    EXPECT_EQ(rig.outL[15], 64.0f);
    float rest = 0.0f;
    for (size_t i = 0; i < 1024; ++i)
        if (i != 5 && i != 15)
            rest += std::abs(rig.outL[i]);
    EXPECT_EQ(rest, 0.0f);
}

TEST(GraphRunnerTest, NonFiniteSamplesNeverReachTheOutput)
{
    InputRig rig(2048);
    for (size_t i = 0; i < 2048; ++i)
        rig.inL[i] = rig.inR[i] = 0.5f * std::sin(0.01f * float(i));
    rig.inL[100] = std::numeric_limits<float>::quiet_NaN();
    rig.inR[200] = std::numeric_limits<float>::infinity();
    rig.inL[300] = 1e-25f; // denormal range: flushed
    rig.inR[300] = 1e-25f;
    rig.graph({EngineRig::effectStep(0, 18, {kIn})}, {18, kIn});
    auto nan = std::make_shared<test::NanEffect>();
    rig.snapshot->effects[0] = nan;
    rig.runBlocks(2048);

    ASSERT_GT(nan->calls, 0);
    for (size_t i = 0; i < 2048; ++i) {
        ASSERT_TRUE(std::isfinite(rig.outL[i]) && std::isfinite(rig.outR[i])) << i;
        const bool bad = i == 100 || i == 200 || i == 300;
        // The effect's bus carries zeros; the dry input passes.
        if (!bad) {
            ASSERT_EQ(rig.outL[i], rig.inL[i]) << i;
            ASSERT_EQ(rig.outR[i], rig.inR[i]) << i;
        }
    }
    EXPECT_EQ(rig.outL[100], 0.0f);
    EXPECT_EQ(rig.outR[200], 0.0f);
    EXPECT_EQ(rig.outL[300], 0.0f);
    EXPECT_EQ(rig.outR[300], 0.0f);
    EXPECT_TRUE(std::isfinite(peek(rig.engine->live().inPeakL)));
}

TEST(GraphRunnerTest, SplitterBandsRunOtherSlotsWithoutEndlessRecursion)
{
    InputRig rig(256);
    rig.constant(0.125f);
    auto self = std::make_shared<test::SplitterEffect>();
    auto half = std::make_shared<test::GainEffect>(0.5f);
    auto a = std::make_shared<test::SplitterEffect>();
    auto b = std::make_shared<test::SplitterEffect>();
    auto bad = std::make_shared<test::SplitterEffect>();
    rig.graph(
        {EngineRig::effectStep(0, 18, {kIn}), EngineRig::effectStep(3, 19, {kIn}), EngineRig::effectStep(5, 20, {kIn})},
        {18, 19, 20});
    rig.snapshot->effects[0] = self;
    rig.snapshot->effects[1] = half;
    rig.snapshot->effects[3] = a;
    rig.snapshot->effects[4] = b;
    rig.snapshot->effects[5] = bad;
    rig.bands(0, {{0}, {1}}); // itself (left alone) and a gain of 0.5
    rig.bands(3, {{4}});      // 3 runs 4, which names 3 back
    rig.bands(4, {{3}});
    rig.bands(5, {{-1}, {48}, {100}, {7}}); // rejected slots and an empty one
    rig.run(256);

    // Slot 0: 1 + 0.5; slots 3 and 4: 1; slot 5: four bands of the input.
    const float expected = 0.125f * (1.5f + 1.0f + 4.0f);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ(rig.outL[i], expected) << i;
    EXPECT_EQ(self->maxDepth, 1);
    EXPECT_EQ(a->maxDepth, 1);
    EXPECT_EQ(b->maxDepth, 1);
    EXPECT_EQ(b->calls, a->calls);
    EXPECT_EQ(half->calls, self->calls);
}

// A prepared Splitter of `type` in `slot`, its slot values at the card's
// defaults with a 6 dB slope.
void placeSplitter(InputRig& rig, int slot, int type)
{
    float card[fx::kCardValues] = {};
    fx::applyCardDefaults(int(fx::Kind::Splitter), type, card);
    card[3] = 0.0f;
    const std::string id = (slot < 9 ? "fx0" : "fx") + std::to_string(slot + 1) + "_kind";
    const int first = rig.at(id);
    for (int i = 0; i < fx::kCardValues; ++i)
        rig.set(first + i, card[i]);
    auto splitter = fx::makeEffect(fx::Kind::Splitter);
    splitter->prepare(EngineRig::kRate, 512);
    rig.snapshot->effects[size_t(slot)] = std::move(splitter);
}

// "Low / High" at 6 dB with a 10-sample delay on its high band: the low band
// passes dry. Reference: the first-order low-pass at 250 Hz in double, the
// high band the input less it.
TEST(GraphRunnerTest, SplitterDelaysOnlyItsHighBand)
{
    InputRig rig(2048);
    for (size_t i = 0; i < 2048; ++i)
        rig.inL[i] = rig.inR[i] = float(0.3 * std::sin(0.002 * double(i * i)));
    rig.graph({EngineRig::effectStep(0, 18, {kIn})}, {18});
    placeSplitter(rig, 0, 0);
    rig.snapshot->effects[1] = std::make_shared<test::DelayEffect>(10);
    rig.bands(0, {{}, {1}});
    rig.runBlocks(2048, 256);

    const double split = double(fx::kindDesc(int(fx::Kind::Splitter))
                                    .knobs[0]
                                    .toPlain(fx::kindDesc(int(fx::Kind::Splitter)).knobs[0].toNorm(250.0f)));
    const double t = std::tan(std::numbers::pi * split / EngineRig::kRate);
    const double b0 = t / (t + 1.0), a1 = (t - 1.0) / (t + 1.0);
    std::vector<double> low(2048), high(2048);
    double x1 = 0.0, y1 = 0.0;
    for (size_t i = 0; i < 2048; ++i) {
        const double x = double(rig.inL[i]);
        low[i] = b0 * (x + x1) - a1 * y1;
        x1 = x;
        y1 = low[i];
        high[i] = x - low[i];
    }
    for (size_t i = 0; i < 2048; ++i) {
        const double want = low[i] + (i >= 10 ? high[i - 10] : 0.0);
        ASSERT_NEAR(rig.outL[i], want, 1e-5) << i;
        ASSERT_NEAR(rig.outR[i], want, 1e-5) << i;
    }
}

// Real Splitters naming themselves (past the patch's own repair) or each
// other render without recursion: each refused call leaves its band as it is.
TEST(GraphRunnerTest, SplittersNamingThemselvesOrEachOtherRender)
{
    InputRig rig(1024);
    rig.constant(0.125f);
    rig.graph({EngineRig::effectStep(0, 18, {kIn}), EngineRig::effectStep(3, 19, {kIn})}, {18, 19});
    for (int slot : {0, 3, 4})
        placeSplitter(rig, slot, 3);
    rig.bands(0, {{0}, {0}});
    rig.bands(3, {{4}});
    rig.bands(4, {{3}, {3, 4}});
    rig.runBlocks(1024, 256);
    for (size_t i = 0; i < 1024; ++i)
        ASSERT_NEAR(rig.outL[i], 0.25f, 1e-6f) << i;
}

// Six Splitters, each listing the next 48 times, the last a counting slot:
// the nested calls stop at 192 * (1 + 1) per rack-chain call of 32 frames.
// A lone Splitter with four 48-entry lists stays within that and loses no
// call over a 4096-frame block.
TEST(GraphRunnerTest, NestedSplitterCallsAreBoundedPerChainCall)
{
    {
        InputRig rig(512);
        rig.constant(0.125f);
        rig.graph({EngineRig::effectStep(0, 18, {kIn})}, {18});
        auto counter = std::make_shared<test::TestEffect>();
        for (int slot = 0; slot < 6; ++slot)
            placeSplitter(rig, slot, 0);
        rig.snapshot->effects[6] = counter;
        for (int slot = 0; slot < 6; ++slot)
            rig.bands(slot, {std::vector<int32_t>(48, slot + 1)});
        rig.run(512);
        EXPECT_GT(counter->calls, 0);
        EXPECT_LE(counter->calls, 384 * 512 / 32);
    }
    {
        InputRig rig(4096);
        rig.constant(0.125f);
        rig.graph({EngineRig::effectStep(0, 18, {kIn})}, {18});
        placeSplitter(rig, 0, 2);
        auto counter = std::make_shared<test::TestEffect>();
        rig.snapshot->effects[1] = counter;
        const std::vector<int32_t> list(48, 1);
        rig.bands(0, {list, list, list, list});
        rig.run(4096);
        EXPECT_EQ(counter->calls, 4 * 48 * 4096 / 32);
    }
}

TEST(GraphRunnerTest, EffectParametersAndBypass)
{
    InputRig rig(512);
    rig.constant(0.5f);
    auto dist = std::make_shared<test::TestEffect>(fx::Kind::Distortion);
    auto skipped = std::make_shared<test::GainEffect>(0.0f);
    Step bypassed = EngineRig::effectStep(1, 19, {kIn});
    bypassed.bypass = true;
    rig.graph({EngineRig::effectStep(0, 18, {kIn}), bypassed}, {19});
    rig.snapshot->effects[0] = dist;
    rig.snapshot->effects[1] = skipped;

    rig.set(rig.engine->ids().fx[0].knob[0], 0.375f);
    rig.engine->setFxQualityOverride(3);
    rig.run(64);
    EXPECT_EQ(dist->last.menu2, 3);
    rig.engine->setFxQualityOverride(-1);
    rig.engine->setMinFxQuality(2);
    rig.run(64);
    EXPECT_EQ(dist->last.menu2, 2);
    EXPECT_TRUE(dist->last.on);
    EXPECT_EQ(dist->knob0[0], rig.values[size_t(rig.engine->ids().fx[0].knob[0])]);

    // The bypassed slot is not run: its bus carries the plain input.
    EXPECT_EQ(skipped->calls, 0);
    EXPECT_EQ(rig.outL.back(), 0.5f);
}

// "on" at exactly 0.5 counts as on; a pill at exactly 0.5 as off; type and
// menus are truncated toward zero.
TEST(GraphRunnerTest, OnAndPillThresholds)
{
    InputRig rig(64);
    auto fx = std::make_shared<test::TestEffect>();
    rig.graph({EngineRig::effectStep(0, 18, {kIn})}, {18});
    rig.snapshot->effects[0] = fx;
    const FxSlotIndex& f = rig.engine->ids().fx[0];
    struct Case {
        float on, pill, type;
        bool wantOn, wantPill;
        int wantType;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 2.9f, true, false, 2},
        {0.49f, 0.51f, -1.5f, false, true, -1},
        {1.0f, 1.0f, 0.0f, true, true, 0},
    };
    for (const Case& c : cases) {
        rig.set(f.on, c.on);
        for (int p = 0; p < 3; ++p)
            rig.set(f.pill[size_t(p)], c.pill);
        rig.set(f.type, c.type);
        rig.set(f.menu1, c.type);
        rig.run(32);
        EXPECT_EQ(fx->last.on, c.wantOn) << c.on;
        EXPECT_EQ(fx->last.pill1, c.wantPill) << c.pill;
        EXPECT_EQ(fx->last.pill2, c.wantPill) << c.pill;
        EXPECT_EQ(fx->last.pill3, c.wantPill) << c.pill;
        EXPECT_EQ(fx->last.type, c.wantType) << c.type;
        EXPECT_EQ(fx->last.menu1, c.wantType) << c.type;
    }
}

TEST(GraphRunnerTest, SlotWithoutKnobParametersIsNotRun)
{
    InputRig rig(256);
    rig.constant(0.5f);
    EngineIds ids = test::engineTestIds();
    ids.fx[2].knob[0] = -1;
    rig.engine = std::make_unique<SynthEngine>(false, ids);
    rig.engine->prepare(EngineRig::kRate, 512);
    auto fx = std::make_shared<test::GainEffect>(0.0f);
    rig.graph({EngineRig::effectStep(2, 18, {kIn})}, {18});
    rig.snapshot->effects[2] = fx;
    rig.run(256);
    EXPECT_EQ(fx->calls, 0);
    EXPECT_EQ(fx->instanceCalls, 0);
    EXPECT_EQ(rig.outL.back(), 0.5f);
}

TEST(GraphRunnerTest, MasterGainGlidesBothWaysWhileTheMixSounds)
{
    const double coef = std::exp(-1.0 / (EngineRig::kRate * 0.02));
    InputRig rig(96000);
    rig.constant(0.5f);
    rig.graph({}, {kIn});
    rig.set("master_gain", -70.0f);
    rig.run(256);
    // After reset the gain jumps: exactly silent from the first sample.
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(rig.outL[i], 0.0f) << i;

    // Raised from silence over a sounding mix, 0 dB glides up with the 20 ms
    // one-pole: no step of the ramp is larger than the one-pole's first.
    rig.set("master_gain", 0.0f);
    rig.runBlocks(24000 - 256);
    for (int k : {0, 100, 479, 960}) {
        const double want = 0.5 * (1.0 - std::pow(coef, k + 1));
        EXPECT_NEAR(rig.outL[size_t(256 + k)], want, 1e-5) << k;
    }
    double largest = 0.0;
    for (size_t i = 256; i < 24000; ++i)
        largest = std::max(largest, double(std::abs(rig.outL[i] - rig.outL[i - 1])));
    EXPECT_LE(largest, 0.5 * (1.0 - coef) * 1.001);
    EXPECT_EQ(rig.outL[23999], 0.5f);

    // -6 dB glides down the same way.
    rig.set("master_gain", -6.0f);
    rig.run(1024);
    const double g = std::pow(10.0, -6.0 / 20.0);
    for (int k : {0, 100, 479, 960}) {
        const double want = 0.5 * (g + (1.0 - g) * std::pow(coef, k + 1));
        EXPECT_NEAR(rig.outL[size_t(24000 + k)], want, 1e-5) << k;
    }

    // -70 dB glides down and then snaps to exactly 0.
    rig.set("master_gain", -70.0f);
    const size_t from = rig.outL.size();
    rig.runBlocks(16384);
    const double start = g + (1.0 - g) * std::pow(coef, 1024.0);
    const double below = std::log(3e-5 / start) / std::log(coef); // samples until under 3e-5
    const size_t zeroFrom = from + size_t(std::ceil(below));
    EXPECT_NEAR(rig.outL[from + 100], 0.5 * start * std::pow(coef, 101.0), 1e-5);
    EXPECT_GT(rig.outL[zeroFrom - 3], 0.0f);
    for (size_t i = zeroFrom + 3; i < rig.outL.size(); ++i)
        ASSERT_EQ(rig.outL[i], 0.0f) << i - from;
}

TEST(GraphRunnerTest, MasterGainJumpsWhileNothingReachesIt)
{
    // The mix is silent for 1024 frames, then a constant.
    InputRig rig(2048);
    std::fill(rig.inL.begin() + 1024, rig.inL.end(), 0.5f);
    std::fill(rig.inR.begin() + 1024, rig.inR.end(), 0.5f);
    rig.graph({}, {kIn});
    rig.set("master_gain", -70.0f);
    rig.run(512);
    rig.set("master_gain", 0.0f);
    rig.run(512);
    // Nothing was there to glide over: the mix starts at 0 dB at once.
    rig.run(1024);
    EXPECT_EQ(rig.outL[1024], 0.5f);
    EXPECT_EQ(rig.outL[2047], 0.5f);
}

TEST(GraphRunnerTest, MasterGainGlideEndsExactlyOnItsTarget)
{
    InputRig rig(48000);
    rig.constant(0.5f);
    rig.graph({}, {kIn});
    rig.set("master_gain", -12.0f);
    rig.run(256);
    // A glide back to 0 dB while sounding passes the input unchanged once it
    // has run its course, not a few ulps below it.
    rig.set("master_gain", 0.0f);
    rig.runBlocks(48000 - 256);
    for (size_t i = 24000; i < rig.outL.size(); ++i)
        ASSERT_EQ(rig.outL[i], 0.5f) << i;
}

// A stop fade ramps the output to 0 over 10 ms, holds 0 to the end of that
// sub-block and cuts voices and effects. An input that still sounds then
// comes back: into the graph over 2 ms, the effects starting into it, and at
// the output over the same 10 ms from 0; after an input that fell silent,
// the next sound comes in whole.
TEST(GraphRunnerTest, StopFadeRampsToZeroCutsAndRisesWithASoundingInput)
{
    for (const bool sounding : {true, false}) {
        SCOPED_TRACE(sounding ? "input sounds at the cut" : "input silent at the cut");
        InputRig rig(4096);
        rig.constant(0.5f);
        if (!sounding) {
            std::fill(rig.inL.begin() + 960, rig.inL.begin() + 1200, 0.0f);
            std::fill(rig.inR.begin() + 960, rig.inR.begin() + 1200, 0.0f);
        }
        auto fx = std::make_shared<test::TestEffect>();
        rig.graph({EngineRig::effectStep(0, 18, {kIn})}, {18});
        rig.snapshot->effects[0] = fx;
        rig.note(60, 1.0f, 0);
        rig.run(500); // the fade starts off the grid, at sample 20 of a sub-block
        ASSERT_EQ(rig.engine->activeVoiceCount(), 1);

        rig.engine->requestStopFade();
        rig.run(400);
        rig.engine->requestStopFade(); // does not restart the running fade
        rig.run(1200);
        for (int i = 0; i < 460; ++i)
            ASSERT_FLOAT_EQ(rig.outL[size_t(500 + i)], 0.5f * float(480 - i) / 480.0f) << i;
        // Zero is held to the end of that sub-block (frame 992), then all is cut.
        for (int i = 980; i < 992; ++i)
            ASSERT_EQ(rig.outL[size_t(i)], 0.0f) << i;
        EXPECT_EQ(rig.engine->activeVoiceCount(), 0);
        EXPECT_EQ(fx->resets, 1);
        EXPECT_EQ(fx->startsIntoSound, sounding ? 1 : 0);
        if (sounding) {
            for (int i = 0; i < 480; ++i)
                ASSERT_FLOAT_EQ(rig.outL[size_t(992 + i)],
                                float(i) / 480.0f * (0.5f * std::min(float(i) / 96.0f, 1.0f)))
                    << i;
            EXPECT_EQ(rig.outL[992 + 480], 0.5f);
        } else {
            EXPECT_EQ(rig.outL[1199], 0.0f);
            EXPECT_EQ(rig.outL[1200], 0.5f);
        }
    }
}

} // namespace
} // namespace vtl
