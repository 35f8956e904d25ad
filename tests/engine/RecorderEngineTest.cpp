#include "EngineRig.h"
#include "SamplerEngineRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The stems' first chunks come with the snapshot, so a layer is recorded from
// its first sound however long the timer waits. Each case renders without
// the timer once the note is due and compares the stem of layer A with the
// output, which "Sampler A" reaches at 0 dB.
TEST(RecorderEngineTest, StemsHoldTheSamplerFromItsFirstFrameWithoutTheTimer)
{
    enum class Before { Nothing, OtherGraph, SwitchedOff };
    struct Case {
        const char* name;
        Before before;
        int block;
        int noteAt; // frames after the start (or after switching back on)
    };
    const Case cases[] = {
        {"the sampler's graph from the start, note at frame 0", Before::Nothing, 512, 0},
        {"a note inside a 64-frame block", Before::Nothing, 64, 1000},
        {"the sampler's graph comes with a later snapshot", Before::OtherGraph, 333, 700},
        {"recorded again after the stems were switched off and freed", Before::SwitchedOff, 512, 300},
    };
    constexpr int64_t kTables = 4 * 111 * 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        SynthEngine& e = *rig.engine;
        auto render = [&](int frames) {
            for (int done = 0; done < frames; done += c.block)
                rig.run(std::min(c.block, frames - done));
        };
        if (c.before == Before::OtherGraph) {
            render(4800);
            EXPECT_EQ(e.stems().bytesAllocated(), kTables);
        }
        test::cableSamplerA(rig, test::indexSample());
        rig.set("chopA_pitchMode", 0.0f); // the whole sample at its own pitch
        rig.build();
        if (c.before == Before::SwitchedOff) {
            rig.note(60, 1.0f, 0);
            render(4800);
            e.serviceRecorders();
            rig.set("capture_on", 0.0f);
            // Ticks while the rest of the one-second sample plays unrecorded.
            for (int tick = 0; tick < 30; ++tick) {
                render(1600);
                e.serviceRecorders();
            }
            EXPECT_EQ(e.stems().bytesAllocated(), kTables) << "the stems' memory was not freed";
            rig.set("capture_on", 1.0f);
        }
        const int64_t droppedBefore = e.stems().droppedFrames();
        const size_t start = rig.outL.size();

        render(c.noteAt - c.noteAt % c.block);
        rig.note(60, 1.0f, c.noteAt % c.block);
        render(24000);

        EXPECT_EQ(e.stems().droppedFrames(), droppedBefore);
        std::vector<float> stemL, stemR;
        const int64_t stored = e.stems().copyLast(0, 600.0, stemL, stemR);
        size_t first = start;
        while (first < rig.outL.size() && std::abs(rig.outL[first]) <= 1e-4f)
            ++first;
        // The sample rises from 0: its first frames lie under the trim level.
        ASSERT_GE(first, start + size_t(c.noteAt));
        ASSERT_LT(first, start + size_t(c.noteAt) + 64);
        ASSERT_EQ(stored, int64_t(rig.outL.size() - first));
        EXPECT_TRUE(std::equal(stemL.begin(), stemL.end(), rig.outL.begin() + std::ptrdiff_t(first)));
        EXPECT_TRUE(std::equal(stemR.begin(), stemR.end(), rig.outR.begin() + std::ptrdiff_t(first)));
        EXPECT_FALSE(e.stems().hasAudio(1));
    }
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
