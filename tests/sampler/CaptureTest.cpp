#include "sampler/Capture.h"
#include "sampler/LayerStems.h"

#include "RecorderFeed.h"
#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vtl {
namespace {

using test::feed;
using test::Stretch;

using test::kSecond;

// Feeds the capture in 512-frame blocks and services it every 1600 frames,
// as the 30 Hz timer does at 48 kHz.
void play(deck::Capture& capture, const std::vector<Stretch>& input)
{
    feed(
        input, 512, [&](const float* l, const float* r, int n) { capture.push(l, r, n); }, 1600,
        [&] { capture.service(); });
}

TEST(CaptureTest, RecordedSecondsCountStoredSound)
{
    deck::Capture fresh;
    EXPECT_EQ(fresh.recordedSeconds(), 0.0); // never prepared
    EXPECT_TRUE(fresh.isRecording());

    deck::Capture capture;
    capture.prepare(48000.0, 600.0);
    play(capture, {{5 * kSecond, 0.0f}});
    EXPECT_EQ(capture.recordedSeconds(), 0.0); // silence alone is not kept

    play(capture, {{10 * kSecond, 0.3f}, {60 * kSecond, 0.0f}});
    EXPECT_DOUBLE_EQ(capture.recordedSeconds(), 12.0); // 10 s of sound and the 2 s hold
    std::vector<float> l, r;
    EXPECT_EQ(capture.copyLast(600.0, l, r), 12 * kSecond);
    EXPECT_EQ(capture.copyLast(10.0, l, r), 0); // 60 s of silence trail it

    // A new prepare, at another rate, starts empty.
    capture.prepare(96000.0, 600.0);
    EXPECT_EQ(capture.recordedSeconds(), 0.0);
    EXPECT_EQ(capture.copyLast(600.0, l, r), 0);
    EXPECT_TRUE(l.empty());
    capture.prepare(-1.0, 600.0);
    EXPECT_EQ(capture.ring().sampleRate(), 48000.0);
}

TEST(CaptureTest, SwitchingOffEmptiesItWithinTwoTicks)
{
    deck::Capture capture;
    capture.prepare(48000.0, 600.0);
    play(capture, {{20 * kSecond, 0.3f}});
    ASSERT_DOUBLE_EQ(capture.recordedSeconds(), 20.0);
    // 960000 frames reach past the middle of the fourth chunk: the fifth is ready.
    ASSERT_EQ(capture.ring().allocatedChunks(), 5);

    capture.recording().store(false);
    // Blocks keep coming: the first tick sees the switch, the second frees.
    play(capture, {{2048, 0.3f}});
    EXPECT_DOUBLE_EQ(capture.recordedSeconds(), 20.0);
    play(capture, {{2048, 0.3f}});
    EXPECT_EQ(capture.recordedSeconds(), 0.0);
    EXPECT_EQ(capture.ring().allocatedChunks(), 0);
    std::vector<float> l, r;
    EXPECT_EQ(capture.copyLast(600.0, l, r), 0);

    capture.recording().store(true);
    play(capture, {{kSecond, 0.3f}});
    EXPECT_GT(capture.recordedSeconds(), 0.9); // the first blocks wait for a tick
    EXPECT_LE(capture.recordedSeconds(), 1.0);

    capture.release();
    EXPECT_EQ(capture.recordedSeconds(), 0.0);
    EXPECT_EQ(capture.ring().allocatedChunks(), 0);
}

TEST(CaptureTest, PushDoesNotAllocate)
{
    deck::Capture capture;
    capture.prepare(48000.0, 600.0);
    std::vector<float> tone(512, 0.25f);
    test::AllocationScope scope;
    for (int i = 0; i < 400; ++i)
        capture.push(tone.data(), tone.data(), 512);
    capture.recording().store(false);
    capture.push(tone.data(), nullptr, 512);
    capture.push(nullptr, nullptr, 0);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

struct Layers {
    std::array<std::vector<float>, 4> l, r;
    std::array<const float*, 4> lp{}, rp{};
    explicit Layers(int n)
    {
        for (int i = 0; i < 4; ++i) {
            l[size_t(i)].assign(size_t(n), 0.0f);
            r[size_t(i)].assign(size_t(n), 0.0f);
            lp[size_t(i)] = l[size_t(i)].data();
            rp[size_t(i)] = r[size_t(i)].data();
        }
    }
};

TEST(LayerStemsTest, EachLayerHasItsOwnRing)
{
    chop::LayerStems stems;
    std::vector<float> l, r;
    // Without a prepare everything is empty and nothing breaks.
    EXPECT_FALSE(stems.enabled());
    EXPECT_EQ(stems.service(), 0);
    EXPECT_EQ(stems.bytesAllocated(), 0);
    EXPECT_EQ(stems.copyLast(0, 10.0, l, r), 0);

    stems.prepare(48000.0, 600.0);
    EXPECT_TRUE(stems.enabled());
    EXPECT_EQ(stems.bytesAllocated(), 4 * ((2 << 20) + 111 * 24));

    Layers in(512);
    std::fill(in.l[1].begin(), in.l[1].end(), 0.5f);
    std::fill(in.r[1].begin(), in.r[1].end(), -0.5f);
    std::fill(in.r[3].begin(), in.r[3].end(), 0.25f);
    for (int b = 0; b < 100; ++b) {
        stems.push(in.lp.data(), in.rp.data(), 512);
        stems.service();
    }
    EXPECT_FALSE(stems.hasAudio(0));
    EXPECT_TRUE(stems.hasAudio(1));
    EXPECT_FALSE(stems.hasAudio(2));
    EXPECT_TRUE(stems.hasAudio(3));
    EXPECT_FALSE(stems.hasAudio(-1));
    EXPECT_FALSE(stems.hasAudio(4));

    EXPECT_EQ(stems.copyLast(1, 600.0, l, r), 51200);
    EXPECT_EQ(l.front(), 0.5f);
    EXPECT_EQ(r.back(), -0.5f);
    EXPECT_EQ(stems.copyLast(3, 600.0, l, r), 51200);
    EXPECT_EQ(l.front(), 0.0f);
    EXPECT_EQ(r.front(), 0.25f);
    for (const int layer : {0, 2, -1, 4}) {
        l.assign(3, 1.0f);
        EXPECT_EQ(stems.copyLast(layer, 600.0, l, r), 0) << layer;
        EXPECT_TRUE(l.empty()) << layer;
    }
    EXPECT_EQ(stems.copyLast(1, 0.0, l, r), 0);
    EXPECT_EQ(stems.droppedFrames(), 0);

    // Null arrays: the left side records silence, the right copies the left.
    chop::LayerStems other;
    other.prepare(48000.0, 10.0);
    other.push(in.lp.data(), nullptr, 512);
    EXPECT_EQ(other.copyLast(1, 10.0, l, r), 512);
    EXPECT_EQ(r.front(), 0.5f);
    other.push(nullptr, nullptr, 512);
    EXPECT_FALSE(other.hasAudio(0));
}

TEST(LayerStemsTest, TheSwitchFreesAllFourAndSurvivesPrepare)
{
    chop::LayerStems stems;
    stems.prepare(48000.0, 600.0);
    Layers in(512);
    for (auto& v : in.l)
        std::fill(v.begin(), v.end(), 0.1f);
    for (int b = 0; b < 10; ++b)
        stems.push(in.lp.data(), in.rp.data(), 512);

    stems.setEnabled(false);
    EXPECT_FALSE(stems.enabled());
    int freed = 0;
    for (int tick = 0; tick < 2; ++tick) {
        stems.push(in.lp.data(), in.rp.data(), 512);
        freed += stems.service();
    }
    EXPECT_EQ(freed, -4);
    EXPECT_EQ(stems.bytesAllocated(), 4 * 111 * 24);
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_FALSE(stems.hasAudio(layer)) << layer;

    // The switch survives a new prepare; switching on brings memory back.
    stems.prepare(44100.0, 600.0);
    EXPECT_FALSE(stems.enabled());
    stems.setEnabled(true);
    stems.push(in.lp.data(), in.rp.data(), 512);
    EXPECT_EQ(stems.service(), 0); // each ring already holds its first chunk
    EXPECT_TRUE(stems.hasAudio(2));
}

} // namespace
} // namespace vtl
