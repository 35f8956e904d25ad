#include "EngineRig.h"

#include "core/ModSrc.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vtl {
namespace {

using mod::EnvStage;
using test::EngineRig;

// The effect build with an input; envelope e + 1 of voice 0 listens to
// `trigger`. A route reads envelope 1 (at amount 0, to a voice parameter the
// effect build does not play): onsets are looked for only when a route can
// read what they start.
struct TriggerRig : EngineRig {
    explicit TriggerRig(bool routed = true) : EngineRig(true)
    {
        inL.assign(1, 0.0f);
        inR.assign(1, 0.0f);
        if (routed) {
            ModRoute r;
            r.src = ModSrc::Env1;
            r.dst = "oscA_level";
            r.amount = 0.0f;
            patch.routes.push_back(r);
            build();
        }
    }
    void listen(int envelope, float trigger) { set("env" + std::to_string(envelope + 1) + "_trigger", trigger); }
    EnvStage stage(int envelope) const { return engine->voice(0)->envelopes[size_t(envelope)].stage; }
    // Appends n input samples of value v (to be read by the next runs).
    void feed(int n, float v)
    {
        inL.insert(inL.end(), size_t(n), v);
        inR.insert(inR.end(), size_t(n), v);
    }
};

TEST(EffectTriggersTest, TransientOpensAndQuietReleasesAfter50ms)
{
    TriggerRig rig;
    rig.listen(0, 0.0f);
    rig.inL.clear();
    rig.inR.clear();
    rig.feed(512, 0.0f);
    rig.feed(64, 0.9f); // a kick: onset, then loud for two sub-blocks
    rig.feed(8000, 0.0f);
    rig.run(512);
    EXPECT_TRUE(rig.engine->voice(0)->active);
    EXPECT_EQ(rig.stage(0), EnvStage::Idle);
    rig.run(64);
    EXPECT_NE(rig.stage(0), EnvStage::Idle);
    EXPECT_NE(rig.stage(0), EnvStage::Release);

    // Quiet sub-blocks add 32 each; the flag clears once the count exceeds
    // 2400: after 76 sub-blocks (2432 samples), not after 75.
    rig.run(2400);
    EXPECT_NE(rig.stage(0), EnvStage::Release);
    rig.run(32);
    EXPECT_EQ(rig.stage(0), EnvStage::Release);
}

TEST(EffectTriggersTest, OnsetsAreLookedForOnceARouteReadsThem)
{
    TriggerRig rig(false);
    rig.listen(0, 0.0f);
    rig.inL.clear();
    rig.inR.clear();
    rig.feed(512, 0.0f);
    rig.feed(64, 0.9f);
    rig.feed(8000, 0.0f);
    rig.feed(64, 0.9f);
    rig.run(512 + 64);
    EXPECT_EQ(rig.stage(0), EnvStage::Idle); // nothing reads the envelope

    ModRoute r;
    r.src = ModSrc::Env1;
    r.dst = "oscA_level";
    r.amount = 0.0f;
    rig.patch.routes.push_back(r);
    rig.build();
    rig.run(8000);
    EXPECT_EQ(rig.stage(0), EnvStage::Idle);
    rig.run(64); // the second onset
    EXPECT_NE(rig.stage(0), EnvStage::Idle);
}

TEST(EffectTriggersTest, MidiNotesGateTheirEnvelopesAndStartNoVoices)
{
    TriggerRig rig;
    rig.listen(0, 0.0f); // Transient
    rig.listen(1, 1.0f); // MIDI
    rig.note(60, 1.0f, 0);
    rig.note(64, 1.0f, 0);
    rig.run(64);
    EXPECT_NE(rig.stage(1), EnvStage::Idle);
    EXPECT_EQ(rig.stage(0), EnvStage::Idle); // envelope 1 waits for a transient
    EXPECT_EQ(rig.engine->activeVoiceCount(), 0);
    EXPECT_EQ(peek(rig.engine->live().focusNote), -1);
    EXPECT_EQ(peek(rig.engine->live().voiceNote[0]), -1);

    rig.note(60, 0.0f, 0, false);
    rig.run(64);
    EXPECT_NE(rig.stage(1), EnvStage::Release); // one note still held
    rig.note(64, 0.0f, 0, false);
    rig.run(64);
    EXPECT_EQ(rig.stage(1), EnvStage::Release);
}

TEST(EffectTriggersTest, BeatAndBarGatesFollowTheTransport)
{
    // 120 BPM at 48 kHz: a beat gate lasts 12000 samples, a 4/4 bar gate 48000.
    TriggerRig rig;
    rig.listen(2, 2.0f); // Beat
    rig.listen(3, 3.0f); // Bar
    rig.time.playing = true;
    rig.time.position = 0.0;
    rig.runBlocks(11968);
    EXPECT_NE(rig.stage(2), EnvStage::Release);
    EXPECT_NE(rig.stage(2), EnvStage::Idle);
    rig.runBlocks(64); // past 12000
    EXPECT_EQ(rig.stage(2), EnvStage::Release);
    rig.runBlocks(12032); // the next beat at 24000 restarts it
    EXPECT_NE(rig.stage(2), EnvStage::Release);
    EXPECT_NE(rig.stage(3), EnvStage::Release);
    rig.runBlocks(48000 - 24064 + 32); // the bar gate ends at 48000
    EXPECT_EQ(rig.stage(3), EnvStage::Release);

    // Stopped: no new beats, but a running gate still counts down.
    TriggerRig stopped;
    stopped.listen(2, 2.0f);
    stopped.time.playing = true;
    stopped.run(512);
    ASSERT_NE(stopped.stage(2), EnvStage::Idle);
    stopped.time.playing = false;
    stopped.runBlocks(11968 - 512);
    EXPECT_NE(stopped.stage(2), EnvStage::Release);
    stopped.runBlocks(64);
    EXPECT_EQ(stopped.stage(2), EnvStage::Release);
    stopped.runBlocks(48000); // no new beat: released to the end
    EXPECT_TRUE(stopped.stage(2) == EnvStage::Release || stopped.stage(2) == EnvStage::Idle);
}

TEST(EffectTriggersTest, FirstEnvelopeTriggerRestartsTheEffectVoice)
{
    TriggerRig rig;
    rig.listen(0, 2.0f); // envelope 1 on the beat
    rig.time.playing = true;
    rig.run(32);
    const Voice* v = rig.engine->voice(0);
    const float alt = v->alt;
    const std::array<float, Voice::kRandom> first = v->randomTable;
    for (float r : first)
        ASSERT_TRUE(r >= 0.0f && r < 1.0f);
    rig.runBlocks(24000); // the second beat
    EXPECT_NE(v->alt, alt);
    EXPECT_NE(v->randomTable, first);
}

TEST(EffectTriggersTest, EffectVoiceSurvivesPanicCutAndAllNotesOff)
{
    TriggerRig rig;
    rig.run(32);
    const Voice* v = rig.engine->voice(0);
    ASSERT_TRUE(v->active);
    rig.engine->requestPanic();
    rig.event(NoteEvent::AllNotesOff, 0.0f, 0);
    rig.run(32);
    EXPECT_EQ(v->fadeRate, 0.0f);
    rig.engine->requestStopFade();
    rig.runBlocks(1024);
    EXPECT_TRUE(v->active);
    EXPECT_FALSE(v->released);
}

} // namespace
} // namespace vtl
