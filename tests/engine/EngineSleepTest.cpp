#include "EngineRig.h"
#include "TestEffects.h"

#include "osc/OscParams.h"

#include <gtest/gtest.h>

#include <memory>

namespace vtl {
namespace {

using test::EngineRig;
using test::kIn;

// An engine allowed to sleep, with an input (silent unless set) that also
// reaches the output.
struct SleepRig : EngineRig {
    explicit SleepRig(bool effect = false) : EngineRig(effect)
    {
        engine->setSleepAllowed(true);
        inL.assign(1, 0.0f);
        inR.assign(1, 0.0f);
        snapshot->graph.masterInputs.push_back(kIn);
    }
    // Runs silent 512-frame blocks until asleep; returns the frames it took.
    int sleepNow(int limit = 10 * 48000)
    {
        int frames = 0;
        while (!engine->isSleeping() && frames < limit) {
            run(512);
            frames += 512;
        }
        return frames;
    }
    void input(float v)
    {
        inL.resize(inPos + 512, v);
        inR.resize(inPos + 512, v);
        std::fill(inL.begin() + long(inPos), inL.end(), v);
        std::fill(inR.begin() + long(inPos), inR.end(), v);
    }
};

TEST(EngineSleepTest, SleepsAfterOneSecondOfSilence)
{
    SleepRig rig;
    EXPECT_EQ(rig.engine->holdSamples(), 48000);
    // 93 blocks are 47616 samples, 94 are 48128: asleep after the 94th.
    EXPECT_EQ(rig.sleepNow(), 94 * 512);
    EXPECT_FALSE(peek(rig.engine->live().sleeping)); // set by the next block
    const uint64_t counter = rig.engine->sampleCounter();
    const uint64_t tapped = rig.engine->spectrum().count();
    rig.run(300);
    EXPECT_TRUE(peek(rig.engine->live().sleeping));
    EXPECT_EQ(rig.engine->sampleCounter(), counter + 300);
    EXPECT_EQ(rig.engine->spectrum().count(), tapped + 300);
}

// A snapshot that arrives while the engine sleeps reaches the effect graph
// at once, so that the one before it can be given back.
TEST(EngineSleepTest, ASnapshotWhileAsleepReachesTheGraph)
{
    SleepRig rig(true);
    auto fx = std::make_shared<test::TestEffect>();
    rig.graph({EngineRig::effectStep(0, 18, {kIn})}, {18});
    rig.snapshot->effects[0] = fx;
    rig.sleepNow();
    rig.run(512);
    ASSERT_TRUE(rig.engine->isSleeping());
    rig.build();
    rig.graph({}, {kIn});
    rig.run(512);
    EXPECT_TRUE(rig.engine->isSleeping());
    EXPECT_EQ(rig.engine->graphSequence(), rig.sequence);
    EXPECT_EQ(rig.engine->snapshotsInUseFrom(), rig.sequence);
}

TEST(EngineSleepTest, WakeUps)
{
    enum Wake { Note, Panic, Preview, StopFade, TransportStart, LoudInput };
    for (Wake w : {Note, Panic, Preview, StopFade, TransportStart, LoudInput}) {
        SleepRig rig;
        rig.sleepNow();
        ASSERT_TRUE(rig.engine->isSleeping());
        switch (w) {
        case Note: rig.note(60, 1.0f, 10); break;
        case Panic: rig.engine->requestPanic(); break;
        case Preview: rig.engine->requestPreview(60, 1.0f, 0, 1.0); break;
        case StopFade: rig.engine->requestStopFade(); break;
        case TransportStart: rig.time.playing = true; break;
        case LoudInput: rig.input(1.001e-5f); break;
        }
        const size_t from = rig.outL.size();
        rig.run(512);
        EXPECT_FALSE(rig.engine->isSleeping()) << w;
        EXPECT_FALSE(peek(rig.engine->live().sleeping)) << w;
        if (w == Note || w == Preview) {
            EXPECT_GE(rig.firstSound(from), int(from)) << "sounds in the waking block";
        }
    }
}

TEST(EngineSleepTest, ExactlyTheThresholdNeitherSleepsNorWakes)
{
    // Awake: input at 1e-5 is not silence, so the count never reaches the hold.
    SleepRig awake;
    awake.input(1e-5f);
    for (int i = 0; i < 200; ++i) {
        awake.run(512);
        awake.input(1e-5f);
    }
    EXPECT_FALSE(awake.engine->isSleeping());

    // Asleep: the same input does not wake the engine; a hair more does.
    SleepRig asleep;
    asleep.sleepNow();
    asleep.input(1e-5f);
    asleep.run(512);
    EXPECT_TRUE(asleep.engine->isSleeping());
    EXPECT_EQ(asleep.outL.back(), 0.0f);
    asleep.input(-1.1e-5f);
    asleep.run(512);
    EXPECT_FALSE(asleep.engine->isSleeping());
}

TEST(EngineSleepTest, HoldFollowsTheGraph)
{
    struct Case {
        graph::NodeKind kind;
        fx::Kind fxKind;
        int64_t hold;
    };
    const Case cases[] = {
        {graph::NodeKind::Effect, fx::Kind::Reverb, 6 * 48000},   {graph::NodeKind::Effect, fx::Kind::Delay, 6 * 48000},
        {graph::NodeKind::Effect, fx::Kind::Splitter, 6 * 48000}, {graph::NodeKind::Effect, fx::Kind::Chorus, 48000},
        {graph::NodeKind::Glitch, fx::Kind::Reverb, 2 * 48000},
    };
    for (const Case& c : cases) {
        SleepRig rig;
        graph::Step s = EngineRig::effectStep(0, 18, {kIn});
        s.kind = c.kind;
        rig.graph({s}, {18});
        rig.snapshot->effects[0] = std::make_shared<test::TestEffect>(c.fxKind);
        rig.run(32);
        EXPECT_EQ(rig.engine->holdSamples(), c.hold) << int(c.fxKind);
        // 32 silent frames already counted, then whole blocks up to the hold.
        EXPECT_EQ(rig.sleepNow(), int((c.hold - 32 + 511) / 512) * 512);
    }
}

TEST(EngineSleepTest, BlockedByVoicesAndDeckSteps)
{
    // A sounding voice, even an inaudible one, keeps the engine awake.
    SleepRig voice;
    voice.set(oscPrefix(0) + "level", 0.0f);
    voice.note(60, 1.0f, 0);
    voice.runBlocks(3 * 48000);
    EXPECT_TRUE(voice.engine->sleepBlocked());
    EXPECT_FALSE(voice.engine->isSleeping());
    EXPECT_EQ(voice.firstSound(), -1);

    SleepRig deck;
    graph::Step s;
    s.kind = graph::NodeKind::Deck;
    s.bus = 18;
    s.inputs = {kIn};
    s.bypass = true;
    deck.graph({s}, {18});
    deck.runBlocks(3 * 48000);
    EXPECT_FALSE(deck.engine->isSleeping());

    // The effect build's voice 0 does not count.
    SleepRig effect(true);
    EXPECT_LT(effect.sleepNow(), 3 * 48000);
}

TEST(EngineSleepTest, SleepOnlyWhileAllowed)
{
    SleepRig rig;
    rig.engine->setSleepAllowed(false);
    rig.runBlocks(3 * 48000);
    EXPECT_FALSE(rig.engine->isSleeping());

    rig.engine->setSleepAllowed(true);
    rig.sleepNow();
    ASSERT_TRUE(rig.engine->isSleeping());
    rig.engine->setSleepAllowed(false);
    EXPECT_FALSE(rig.engine->isSleeping());
    rig.note(60, 1.0f, 0);
    rig.run(512);
    EXPECT_GE(rig.firstSound(rig.outL.size() - 512), 0);
}

} // namespace
} // namespace vtl
