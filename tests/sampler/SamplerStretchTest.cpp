#include "sampler/SamplerRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using vtl::chop::ChopSlice;
using vtl::test::SamplerRig;

namespace {

// Layer A plays one stored slice over the whole of `sample`.
std::unique_ptr<SamplerRig> sliceRig(std::shared_ptr<const vtl::SampleData> sample, ChopSlice slice)
{
    auto rig = std::make_unique<SamplerRig>();
    slice.start = 0;
    slice.end = sample->numFrames;
    slice.attack = 0.0f;
    rig->samples[0] = std::move(sample);
    rig->data.layers[0].slices = {slice};
    return rig;
}

} // namespace

TEST(SamplerStretchTest, SegmentGrains)
{
    // Sample tempo 0: segments of 80 ms = 3840 frames, each faded in over
    // 14 frames. Stretch 2 plays a segment at its own speed, fades it over
    // 3 ms and waits for the timeline: a gap before the next segment.
    auto slow = sliceRig(vtl::test::constantSample(7680), {.stretch = 2.0f, .stretchMode = 1});
    slow->noteOn(60);
    slow->render(16000);
    EXPECT_NEAR(slow->at(0, 6), 7.0 / 14.0, 1e-5);
    EXPECT_FLOAT_EQ(slow->at(0, 2000), 1.0f);
    EXPECT_NEAR(slow->at(0, 3840 + 72), 72.0 / 144.0, 1e-5);
    EXPECT_EQ(slow->sounding(3840 + 144, 7680), 0u);
    EXPECT_FLOAT_EQ(slow->at(0, 7680 + 100), 1.0f);
    // The second segment reads past the sample's end after 3840 frames.
    EXPECT_NEAR(double(slow->lastSounding(0)), 7680 + 3839, 1.0);

    // Stretch 0.5: the timeline reaches the next segment halfway through the
    // current one, which fades over 144 frames while the new one rises.
    auto fast = sliceRig(vtl::test::constantSample(7680), {.stretch = 0.5f, .stretchMode = 1});
    fast->noteOn(60);
    fast->render(8000);
    for (int k : {0, 10, 72, 143})
        EXPECT_NEAR(fast->at(0, 1920 + k), (144.0 - k) / 144.0 + std::min((k + 1) / 14.0, 1.0), 1e-5) << k;
    EXPECT_FLOAT_EQ(fast->at(0, 1920 + 150), 1.0f);
    // Without a declick the last grain runs on after the timeline ends (at
    // 3840), until it reads past the sample's end.
    EXPECT_GT(fast->at(0, 5000), 0.9f);
    EXPECT_NEAR(double(fast->lastSounding(0)), 1920 + 3839, 1.0);
}

TEST(SamplerStretchTest, WindowedGrains)
{
    // Mode 2 at 48 kHz: windows of 1920 frames every 960, the first starting
    // at its peak; once two windows overlap their sum is flat.
    auto two = sliceRig(vtl::test::constantSample(48000), {.stretchMode = 2});
    two->noteOn(60);
    two->render(8000);
    const auto hann = [](double x) { return 0.5 - 0.5 * std::cos(2.0 * M_PI * x); };
    EXPECT_NEAR(two->at(0, 0), 1.0, 1e-4);
    EXPECT_NEAR(two->at(0, 480), hann(0.75), 1e-4);
    EXPECT_NEAR(two->at(0, 960), 0.0, 1e-4);
    EXPECT_NEAR(two->at(0, 960 + 480), hann(0.25), 1e-4);
    for (int k = 1920; k < 7000; k += 97)
        ASSERT_NEAR(two->at(0, k), 1.0, 2e-3) << k;

    // Mode 3: windows of 4800 every 1200 at half amplitude.
    auto three = sliceRig(vtl::test::constantSample(48000), {.stretchMode = 3});
    three->noteOn(60);
    three->render(12000);
    EXPECT_NEAR(three->at(0, 0), 0.5, 1e-4);
    EXPECT_NEAR(three->at(0, 1200), 0.5 * hann(0.75), 1e-4);
    for (int k = 4800; k < 11000; k += 97)
        ASSERT_NEAR(three->at(0, k), 1.0, 2e-3) << k;

    // Jitter: on an index-coded sample the flat mix reads the timeline's
    // position plus a weighted mean of the grains' offsets, all within 30 ms.
    const int F = 4 * 48000;
    auto jitter = sliceRig(vtl::test::indexSample(F), {.stretchMode = 3});
    jitter->data.layers[0].slices[0].start = F / 4;
    jitter->noteOn(60);
    jitter->render(48000);
    double widest = 0.0;
    for (int k = 4800; k < 48000; k += 11) {
        const double offset = double(jitter->at(0, k)) * F - (F / 4 + k);
        ASSERT_LE(std::abs(offset), 1440.0) << k;
        widest = std::max(widest, std::abs(offset));
    }
    EXPECT_GT(widest, 100.0);
}

TEST(SamplerStretchTest, PitchAndTempoLeaveDurationAndPitch)
{
    // +12 semitones doubles the grains' read slope but not the duration.
    const int F = 48000;
    for (const int mode : {1, 2, 3}) {
        int64_t length[2] = {0, 0};
        for (const float pitch : {0.0f, 12.0f}) {
            auto rig = sliceRig(vtl::test::indexSample(F), {.pitch = pitch, .stretchMode = mode});
            rig->render(10);
            rig->noteOn(60);
            rig->render(2 * F);
            length[pitch > 0 ? 1 : 0] = rig->lastSounding(0);
            if (mode == 1) { // one grain at a time: the slope is the read speed
                const double slope = double(rig->at(0, 1510) - rig->at(0, 510)) * F / 1000.0;
                EXPECT_NEAR(slope, pitch > 0 ? 2.0 : 1.0, 1e-3);
            }
        }
        EXPECT_NEAR(double(length[1]), double(length[0]), 2400.0) << mode;
        EXPECT_NEAR(double(length[0]), double(F), 2400.0) << mode;
    }

    // Tempo lock, sample at 120 BPM, host at 60: twice as long at the same pitch.
    auto lock = sliceRig(vtl::test::indexSample(F), {});
    lock->data.layers[0].bpm = 120.0f;
    lock->data.layers[0].bpmLocked = true;
    lock->set("chop_bpmLock", 1);
    lock->hostTempo = 60.0;
    lock->noteOn(60);
    lock->render(2 * F - 100);
    EXPECT_TRUE(lock->sampler.layerActive(0));
    lock->render(200);
    EXPECT_FALSE(lock->sampler.layerActive(0));
    // Segments of a sixteenth at 120 BPM (6000 frames) start every 12000
    // frames and read at the recorded speed.
    for (const int k : {0, 3, 7}) {
        const int64_t at = int64_t(k) * 12000 + 300;
        EXPECT_NEAR(double(lock->at(0, at)) * F, k * 6000.0 + 300.0, 0.05) << k;
        const double slope = double(lock->at(0, at + 1000) - lock->at(0, at)) * F / 1000.0;
        EXPECT_NEAR(slope, 1.0, 1e-3) << k;
        EXPECT_EQ(lock->at(0, at + 6200), 0.0f) << k;
    }
}

TEST(SamplerStretchTest, AlignedGrainsKeepAPeriodicWaveWhole)
{
    // A 480 Hz sine stretched 2x in mode 2: each new grain is aligned with
    // the one it overlaps, so the mix keeps the sine's full amplitude. (Read
    // at the timeline alone, neighbouring grains would sit 0.8 of a period
    // apart and cancel.) Once the timeline ends, no new grain starts and the
    // voice ends with its last grain.
    const int F = 48000;
    auto rig = sliceRig(vtl::test::makeSample(F, [](int i) { return float(std::sin(2.0 * M_PI * i / 100.0)); }),
                        {.stretch = 2.0f, .stretchMode = 2});
    rig->noteOn(60);
    rig->render(2 * F - 200);
    for (int from = 4000; from + 100 < 2 * F - 3000; from += 100) {
        float peak = 0.0f;
        for (int k = from; k < from + 100; ++k)
            peak = std::max(peak, std::abs(rig->at(0, k)));
        ASSERT_GT(peak, 0.97f) << from;
        ASSERT_LT(peak, 1.03f) << from;
    }
    EXPECT_TRUE(rig->sampler.layerActive(0));
    rig->render(200 + 1920);
    EXPECT_FALSE(rig->sampler.layerActive(0));
}
