/*
 * Renders short stretches through an EngineRig and checks what the engine publishes in its
 * LiveState: voices, focus note, envelope rows, transport, meters and load. Publishing happens
 * during run, so each check follows a run; only the CPU figures are handed over by a direct call.
 * The same LiveState is updated in place, which is why one reference can be read again after later
 * runs.
 */
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <memory>

namespace vtl {
namespace {

using test::EngineRig;

// Counts the envelope rows with a nonzero stage, since a cleared row reads 0.
int shownRows(const LiveState& live, int voice)
{
    int rows = 0;
    for (int e = 0; e < kMaxEnv; ++e)
        rows += peek(live.voiceEnvStage[size_t(voice)][size_t(e)]) != 0 ? 1 : 0;
    return rows;
}

TEST(LivePublishTest, VoicesNotesAndFocus)
{
    EngineRig rig;
    rig.note(60, 0.5f, 0);
    rig.note(64, 0.6f, 4);
    rig.note(67, 0.7f, 8);
    rig.run(64);
    const LiveState& live = rig.engine->live();
    EXPECT_EQ(peek(live.voiceCount), 3);
    int shown = 0;
    // Slots without a voice hold -1, so exactly three others may remain.
    for (const auto& n : live.voiceNote)
        shown += peek(n) != -1 ? 1 : 0;
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(peek(live.voiceNote[2]), 67);
    EXPECT_GT(peek(live.voiceLevel[0]), 0.0f);
    EXPECT_EQ(peek(live.focusNote), 67); // the newest
    EXPECT_FLOAT_EQ(peek(live.focusVelocity), 0.7f);

    // A released focus voice shows no note.
    rig.note(67, 0.0f, 0, false);
    rig.run(32);
    EXPECT_EQ(peek(live.focusNote), -1);
}

TEST(LivePublishTest, EnvelopeRowsFollowThePatchCountAndClearOnce)
{
    for (int count : {3, 5, 12, 40}) {
        EngineRig rig;
        auto patch = std::make_shared<PatchData>(*rig.snapshot->patch);
        patch->env.count = count;
        rig.snapshot->patch = patch;
        rig.note(60, 1.0f, 0);
        rig.run(64);
        // The rows shown never drop below kNumEnvShown, however few envelopes the patch counts,
        // and stop at kMaxEnv.
        EXPECT_EQ(shownRows(rig.engine->live(), 0), std::clamp(count, kNumEnvShown, kMaxEnv)) << count;
    }

    // When the voice ends its rows are cleared at the next publish.
    EngineRig rig;
    // A tiny release lets the voice end within the 512 frames after its note-off; the checks below
    // need it inactive.
    rig.set("env1_release", 0.001f);
    rig.note(60, 1.0f, 0);
    rig.run(64);
    ASSERT_GT(shownRows(rig.engine->live(), 0), 0);
    rig.note(60, 0.0f, 0, false);
    rig.run(512);
    EXPECT_FALSE(rig.engine->voice(0)->active);
    EXPECT_EQ(shownRows(rig.engine->live(), 0), 0);
    EXPECT_EQ(peek(rig.engine->live().voiceNote[0]), -1);
    EXPECT_EQ(peek(rig.engine->live().voiceCount), 0);
}

TEST(LivePublishTest, TransportMetersAndLoad)
{
    EngineRig rig;
    rig.time.tempo = 97.0;
    rig.time.position = 12.5;
    rig.time.playing = true;
    // Holds the position still so that 12.5 can be compared exactly after the run.
    rig.advanceTime = false;
    rig.inL.assign(512, 0.25f);
    rig.inR.assign(512, -0.5f);
    rig.run(512);
    const LiveState& live = rig.engine->live();
    EXPECT_EQ(peek(live.bpm), 97.0);
    EXPECT_EQ(peek(live.ppq), 12.5);
    EXPECT_TRUE(peek(live.playing));
    EXPECT_EQ(peek(live.inPeakL), 0.25f);
    // Peaks are magnitudes: an input of -0.5 reads 0.5.
    EXPECT_EQ(peek(live.inPeakR), 0.5f);
    EXPECT_EQ(peek(live.outPeakL), 0.0f);

    // Meters fall by 0.995 per sub-block once the input is gone.
    rig.inL.clear();
    rig.inR.clear();
    rig.run(64);
    // 64 frames are two sub-blocks of 32, hence two factors: 0.25 falls to about 0.2475.
    EXPECT_FLOAT_EQ(peek(live.inPeakL), 0.25f * 0.995f * 0.995f);

    rig.engine->publishCpu(0.125f, 0.5f);
    EXPECT_EQ(peek(live.cpuAverage), 0.125f);
    EXPECT_EQ(peek(live.cpuPeak), 0.5f);
}

TEST(LivePublishTest, EffectBuildShowsNoNotes)
{
    EngineRig rig(true);
    rig.note(60, 1.0f, 0);
    rig.run(64);
    const LiveState& live = rig.engine->live();
    EXPECT_EQ(peek(live.voiceCount), 0);
    EXPECT_EQ(peek(live.voiceNote[0]), -1);
    EXPECT_EQ(peek(live.focusNote), -1);
    // The voice does run, so the blank fields above come from publishing and not from a note that
    // failed to start.
    EXPECT_TRUE(rig.engine->voice(0)->active);
}

} // namespace
} // namespace vtl
