#include "EngineRig.h"
#include "SamplerEngineRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

// Renders `frames` in 512-frame blocks and services the recorders every
// 1600 frames, as the 30 Hz timer does at 48 kHz.
void renderServiced(EngineRig& rig, int frames)
{
    int sinceTick = 0;
    for (int done = 0; done < frames; done += 512) {
        rig.run(std::min(512, frames - done));
        sinceTick += 512;
        if (sinceTick >= 1600) {
            sinceTick = 0;
            rig.engine->serviceRecorders();
        }
    }
}

TEST(RecorderEngineTest, CaptureOnSwitchesBothRecordersOnlyWhenItChanges)
{
    auto rig = test::samplerRig(test::constantSample());
    SynthEngine& e = *rig->engine;
    const int capture = rig->at("capture_on");
    EXPECT_EQ(e.ids().captureOn, capture);
    EXPECT_TRUE(e.captureRecording());
    EXPECT_TRUE(e.stems().enabled());

    rig->set(capture, 0.0f);
    rig->run(64);
    EXPECT_FALSE(e.captureRecording());
    EXPECT_FALSE(e.stems().enabled());

    // While the parameter stays off, the engine passes nothing on.
    e.stems().setEnabled(true);
    rig->run(64);
    EXPECT_TRUE(e.stems().enabled());

    rig->set(capture, 1.0f);
    rig->run(64);
    EXPECT_TRUE(e.captureRecording());
    EXPECT_TRUE(e.stems().enabled());
    rig->set(capture, 0.6f); // above one half is on
    rig->run(64);
    EXPECT_TRUE(e.captureRecording());
}

TEST(RecorderEngineTest, StemsFollowTheSamplerAndTheCaptureTheOutput)
{
    auto rig = test::samplerRig(test::constantSample());
    rig->set("chopA_pitchMode", 0.0f); // the whole sample at its own pitch
    rig->build();
    SynthEngine& e = *rig->engine;
    renderServiced(*rig, 4800);
    rig->note(60, 1.0f, 100);
    renderServiced(*rig, 3 * 48000);

    std::vector<float> capL, capR, stemL, stemR;
    const int64_t captured = e.capture().copyLast(600.0, capL, capR);
    ASSERT_GT(captured, 40000);
    ASSERT_TRUE(e.stems().hasAudio(0));
    EXPECT_FALSE(e.stems().hasAudio(1));
    EXPECT_EQ(e.stems().copyLast(0, 600.0, stemL, stemR), captured);
    // "Sampler A" goes straight to the output at 0 dB.
    EXPECT_EQ(stemL, capL);
    EXPECT_EQ(stemR, capR);
    size_t first = 0;
    while (first < rig->outL.size() && std::abs(rig->outL[first]) <= 1e-4f)
        ++first;
    ASSERT_LT(first + size_t(captured), rig->outL.size() + 1);
    EXPECT_TRUE(std::equal(capL.begin(), capL.end(), rig->outL.begin() + std::ptrdiff_t(first)));
}

TEST(RecorderEngineTest, WithoutASamplerSourceTheStemsAreNotPushed)
{
    EngineRig rig; // the default graph uses no sampler layer
    ASSERT_FALSE(rig.snapshot->graph.samplerActive);
    SynthEngine& e = rig.engine.operator*();
    // Never pushed, the stems hold their chunk tables only, however long they run.
    const int64_t stemBytes = e.stems().bytesAllocated();
    EXPECT_EQ(stemBytes, 4 * 111 * 24);
    renderServiced(rig, 48000);
    EXPECT_EQ(e.stems().bytesAllocated(), stemBytes);

    // Switched off, the capture frees its memory within two ticks; the
    // stems, never pushed, have none to free.
    rig.set("capture_on", 0.0f);
    renderServiced(rig, 48000);
    EXPECT_EQ(e.capture().ring().allocatedChunks(), 0);
    EXPECT_FALSE(e.stems().enabled());
    EXPECT_EQ(e.stems().bytesAllocated(), stemBytes);

    rig.graph({}, {graph::SamplerA});
    rig.snapshot->graph.samplerActive = true;
    renderServiced(rig, 48000);
    EXPECT_EQ(e.stems().bytesAllocated(), 4 * 111 * 24);
}

TEST(RecorderEngineTest, StemsGetTheirFirstChunksOnceTheSamplerRuns)
{
    EngineRig rig;
    SynthEngine& e = *rig.engine;
    rig.graph({}, {graph::SamplerA});
    rig.snapshot->graph.samplerActive = true;
    rig.run(512);
    e.serviceRecorders();
    EXPECT_EQ(e.stems().bytesAllocated(), 4 * ((int64_t(2) << 20) + 111 * 24));
}

TEST(RecorderEngineTest, TheSleepingEngineStillFeedsTheCapture)
{
    auto rig = test::samplerRig(test::constantSample());
    SynthEngine& e = *rig->engine;
    e.setSleepAllowed(true);
    rig->note(60, 1.0f, 0);
    renderServiced(*rig, 48000);
    renderServiced(*rig, 6 * 48000);
    ASSERT_TRUE(e.isSleeping());
    std::vector<float> l, r;
    // The zeros it outputs asleep make the silence longer than the hold:
    // the last 3 s lie in the skipped part.
    EXPECT_EQ(e.capture().copyLast(3.0, l, r), 0);
    EXPECT_GT(e.capture().copyLast(10.0, l, r), 0);
    EXPECT_LE(e.capture().recordedSeconds(), 3.0);
}

TEST(RecorderEngineTest, NothingIsCapturedBeforeTheFirstSnapshot)
{
    EngineRig rig;
    std::vector<float> l(512, 0.0f), r(512, 0.0f);
    // A disabled capture asks for its memory to be freed on every push; no
    // push, no request: the memory stays.
    rig.engine->capture().recording().store(false);
    for (int i = 0; i < 4; ++i) {
        rig.engine->process(nullptr, rig.values.data(), rig.events, nullptr, nullptr, l.data(), r.data(), 512,
                            rig.time);
        rig.engine->serviceRecorders();
    }
    EXPECT_EQ(rig.engine->capture().ring().allocatedChunks(), 1);
}

} // namespace
} // namespace vtl
