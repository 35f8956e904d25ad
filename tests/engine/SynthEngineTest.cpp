#include "EngineRig.h"
#include "TestEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;
using test::TestEffect;

TEST(SynthEngineTest, SilenceWithoutSnapshotOrPrepare)
{
    EngineRig rig;
    std::vector<float> l(300, 1.0f), r(300, 1.0f);
    EventList events;
    rig.engine->process(nullptr, rig.values.data(), events, nullptr, nullptr, l.data(), r.data(), 300, rig.time);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(l[size_t(i)] == 0.0f && r[size_t(i)] == 0.0f);

    auto unprepared = std::make_unique<SynthEngine>(false);
    std::fill(l.begin(), l.end(), 1.0f);
    std::fill(r.begin(), r.end(), 1.0f);
    unprepared->process(rig.snapshot.get(), rig.values.data(), events, nullptr, nullptr, l.data(), r.data(), 300,
                        rig.time);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(l[size_t(i)] == 0.0f && r[size_t(i)] == 0.0f);
    EXPECT_EQ(unprepared->activeVoiceCount(), 0);
    EXPECT_EQ(unprepared->newestVoice(), nullptr);
}

// A recording effect on the audio input, so every sub-block shows up as one call.
struct GridRig : EngineRig {
    GridRig()
    {
        snapshot->graph.steps = {effectStep(0, 18, {SynthEngine::kInputBus})};
        snapshot->graph.masterInputs.push_back(18);
        snapshot->graph.busCount = 19;
        snapshot->effects[0] = fx;
        inL.assign(1, 0.0f);
        inR.assign(1, 0.0f);
    }
    std::shared_ptr<TestEffect> fx = std::make_shared<TestEffect>();
};

TEST(SynthEngineTest, ChunksOfAtMost4096WithRebasedEventsAndAdvancedTime)
{
    GridRig rig;
    rig.time.tempo = 120.0; // 24000 samples per quarter at 48 kHz
    rig.time.position = 3.0;
    rig.advanceTime = false;
    rig.note(60, 0.8f, 4100);
    rig.run(5000);

    // 4096 frames are 128 sub-blocks, 904 are 28.25: 28 of 32 and one of 8.
    const TestEffect& fx = *rig.fx;
    ASSERT_EQ(fx.calls, 128 + 29);
    for (int c = 0; c < fx.calls - 1; ++c)
        EXPECT_EQ(fx.counts[size_t(c)], 32);
    EXPECT_EQ(fx.counts[size_t(fx.calls - 1)], 8);
    // Sub-block times: the second chunk starts 4096 / 24000 quarters later.
    EXPECT_DOUBLE_EQ(fx.positions[0], 3.0);
    EXPECT_DOUBLE_EQ(fx.positions[1], 3.0 + 32.0 / 24000.0);
    EXPECT_DOUBLE_EQ(fx.positions[128], 3.0 + 4096.0 / 24000.0);
    EXPECT_DOUBLE_EQ(fx.positions[129], 3.0 + 4128.0 / 24000.0);

    // The note at 4100 sounds from frame 4100 on: offset 4 of the second chunk.
    EXPECT_EQ(rig.firstSound(), 4100);
    EXPECT_EQ(rig.engine->sampleCounter(), 5000u);
}

TEST(SynthEngineTest, ControlGridRunsOnTheSampleCounterAcrossBlocks)
{
    // The effect reads its first knob from the module values, which change
    // only at control updates: a value changed between blocks shows up at
    // the next multiple of 32 of the running sample count.
    GridRig rig;
    const int knob = rig.engine->ids().fx[0].knob[0];
    rig.set(knob, 0.25f);
    rig.run(20);
    rig.set(knob, 0.75f);
    rig.run(20);
    rig.run(30);

    const TestEffect& fx = *rig.fx;
    // Block 1: one sub-block of 20 after the update at frame 0. Block 2: 12
    // frames up to the grid point, then 8 after the update at its frame 12.
    // Block 3: 24 up to the grid point at 64, then 6.
    ASSERT_EQ(fx.calls, 5);
    const int counts[] = {20, 12, 8, 24, 6};
    const float knobs[] = {0.25f, 0.25f, 0.75f, 0.75f, 0.75f};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(fx.counts[size_t(c)], counts[c]) << c;
        EXPECT_EQ(fx.knob0[size_t(c)], knobs[c]) << c;
    }
}

TEST(SynthEngineTest, EventIsAppliedAtItsSampleInsideTheSubBlock)
{
    // The chunk starts on the grid; a note at 40 is applied at sample 8 of
    // the second sub-block, after the voices rendered samples 0 to 7 of it.
    EngineRig rig;
    rig.note(60, 1.0f, 40);
    rig.run(128);
    EXPECT_EQ(rig.firstSound(), 40);
    const Voice* v = rig.engine->voice(0);
    ASSERT_TRUE(v->active);
    EXPECT_EQ(rig.script(0, 0).recorded, 128 - 40);
}

TEST(SynthEngineTest, ZeroFrameBlockConsumesRequestsOnly)
{
    EngineRig rig;
    rig.note(60, 1.0f, 0);
    rig.run(64);
    ASSERT_EQ(rig.engine->activeVoiceCount(), 1);
    const uint64_t counter = rig.engine->sampleCounter();

    rig.engine->requestPanic();
    rig.run(0);
    EXPECT_EQ(rig.engine->sampleCounter(), counter);
    // The panic was taken: the voice fades out by itself afterwards.
    EXPECT_GT(rig.engine->voice(0)->fadeRate, 0.0f);
    rig.run(512);
    EXPECT_EQ(rig.engine->activeVoiceCount(), 0);

    // A negative frame count behaves like 0.
    rig.run(-5);
    EXPECT_EQ(rig.engine->sampleCounter(), counter + 512);

    // Without output buffers nothing renders, but requests are still taken.
    rig.note(60, 1.0f, 0);
    rig.run(64);
    rig.engine->requestPanic();
    EventList none;
    rig.engine->process(rig.snapshot.get(), rig.values.data(), none, nullptr, nullptr, nullptr, nullptr, 64, rig.time);
    EXPECT_EQ(rig.engine->sampleCounter(), counter + 576);
    EXPECT_GT(rig.engine->voice(0)->fadeRate, 0.0f);
}

TEST(SynthEngineTest, SnapshotAdoptionBySequenceNumber)
{
    EngineRig rig;
    rig.run(32);
    EXPECT_EQ(peek(rig.engine->live().snapshotSeq), 1u);

    // Same pointer, new sequence number: adopted (instance data sent again).
    auto fx = std::make_shared<TestEffect>();
    rig.graph({EngineRig::effectStep(3, 20, {0})}, {20});
    rig.snapshot->effects[3] = fx;
    rig.run(64);
    EXPECT_EQ(fx->instanceCalls, 1);
    rig.snapshot->sequence = 7;
    rig.run(64);
    EXPECT_EQ(fx->instanceCalls, 2);
    EXPECT_EQ(peek(rig.engine->live().snapshotSeq), 7u);
    EXPECT_EQ(fx->host, rig.engine.get());
    EXPECT_EQ(fx->data, &rig.snapshot->patch->fx[3]);
}

TEST(SynthEngineTest, PreviewNoteEndsAfterItsDuration)
{
    EngineRig rig;
    rig.engine->requestPreview(64, 0.5f, 0, 0.5);
    rig.runBlocks(23552); // 46 blocks of 512
    const Voice* v = rig.engine->voice(0);
    ASSERT_TRUE(v->active);
    EXPECT_EQ(v->note, 64);
    EXPECT_EQ(v->lane, SynthEngine::kPreviewLane);
    EXPECT_NEAR(v->velocity, 128.0f / 255.0f, 1e-6f); // 0.5 * 255 rounds to 128
    EXPECT_FALSE(v->released);
    rig.run(448); // up to frame 23999
    EXPECT_FALSE(v->released);
    rig.run(1); // frame 24000
    EXPECT_TRUE(v->released);
}

TEST(SynthEngineTest, PreviewStopAndReplacement)
{
    EngineRig rig;
    rig.engine->requestPreview(60, 1.0f, 0x01, 10.0);
    rig.run(64);
    const Voice* first = rig.engine->voice(0);
    ASSERT_TRUE(first->active);
    EXPECT_EQ(first->oscMask, 0x01);

    // A new request replaces the sounding preview note.
    rig.engine->requestPreview(67, 1.0f, 0, 10.0);
    rig.run(64);
    EXPECT_TRUE(first->released);
    const Voice* second = rig.engine->newestVoice();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->note, 67);
    EXPECT_EQ(second->oscMask, 0xFF);

    rig.engine->requestPreviewStop();
    rig.run(64);
    EXPECT_TRUE(second->released);
}

TEST(SynthEngineTest, CaptureSwitchFollowsItsParameter)
{
    EngineRig rig;
    const int capture = rig.engine->ids().captureOn;
    EXPECT_TRUE(rig.engine->captureRecording()); // on at construction
    rig.set(capture, 0.0f);
    rig.run(32);
    EXPECT_FALSE(rig.engine->captureRecording());
    rig.run(32);
    EXPECT_FALSE(rig.engine->captureRecording());
    rig.set(capture, 1.0f);
    rig.run(32);
    EXPECT_TRUE(rig.engine->captureRecording());
}

// A caller that announces unchanged host values renders exactly as one that
// does not: around host-only changes, one of them before a block of no
// frames, after which the next block is announced as unchanged again.
TEST(SynthEngineTest, KeptHostValuesRenderAsReadOnes)
{
    auto render = [](bool keep) {
        EngineRig rig(true);
        uint32_t seed = 7;
        for (int i = 0; i < 6000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            rig.inL.push_back(float(int32_t(seed)) * 0x1p-33f);
            rig.inR.push_back(rig.inL.back());
        }
        const int gain = rig.at("master_gain");
        for (int b = 0; b < 24; ++b) {
            const bool changed = b == 0 || b == 8 || b == 14;
            if (b == 8)
                rig.values[size_t(gain)] = -12.0f; // the host's value, not the snapshot's
            if (b == 14)
                rig.values[size_t(gain)] = -3.0f;
            if (keep && !changed)
                rig.engine->keepHostValues();
            rig.run(b == 14 ? 0 : 250);
        }
        return rig.outL;
    };
    const std::vector<float> kept = render(true);
    EXPECT_EQ(kept, render(false));
    auto peak = [&](int from, int to) {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max(p, std::abs(kept[size_t(i)]));
        return p;
    };
    // Each change was heard, gliding (block 14 had no frames: 15 starts at 3500).
    EXPECT_LT(peak(3250, 3500), peak(1750, 2000) * 0.75f);
    EXPECT_GT(peak(5500, 5750), peak(3250, 3500) * 1.3f);
}

} // namespace
} // namespace vtl
