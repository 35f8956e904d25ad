#include "sampler/SamplerRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using vtl::test::SamplerRig;

namespace {

// A rig playing a constant 1 on layer A's whole sample.
std::unique_ptr<SamplerRig> wholeRig(int frames, bool loop)
{
    auto rig = std::make_unique<SamplerRig>();
    rig->samples[0] = vtl::test::constantSample(frames);
    rig->layer(0, "pitchMode", 0);
    rig->layer(0, "loop", loop ? 1.0f : 0.0f);
    return rig;
}

} // namespace

TEST(SamplerLifeTest, NoteOffPedalAndAllNotesOff)
{
    // A one-shot plays to its end whatever the note-off.
    auto one = wholeRig(4800, false);
    one->noteOn(60);
    one->render(1000);
    one->noteOff(60);
    one->render(5000);
    EXPECT_EQ(one->lastSounding(0), 4799);
    EXPECT_FLOAT_EQ(one->at(0, 4000), 1.0f);

    // A loop rings until its note-off, then falls 80 dB over the release
    // time (the whole sample's 50 ms) and ends.
    auto loop = wholeRig(4800, true);
    loop->noteOn(60);
    loop->render(10000);
    EXPECT_FLOAT_EQ(loop->at(0, 9999), 1.0f);
    loop->noteOff(60);
    loop->render(4800);
    const double factor = std::exp(-9.2103405 / (0.05 * 48000.0));
    EXPECT_NEAR(loop->at(0, 10000 + 1199), std::pow(factor, 1200), 1e-5);
    EXPECT_NEAR(20.0 * std::log10(loop->at(0, 10000 + 2398)), -80.0, 0.1);
    EXPECT_NEAR(double(loop->lastSounding(0)), 10000 + 2399, 1.0);
    EXPECT_FALSE(loop->sampler.layerActive(0));

    // The pedal holds the release until it comes up.
    auto pedal = wholeRig(4800, true);
    pedal->pedal(true);
    pedal->noteOn(60);
    pedal->render(1000);
    pedal->noteOff(60);
    pedal->render(3000);
    EXPECT_FLOAT_EQ(pedal->at(0, 3999), 1.0f);
    pedal->pedal(false);
    pedal->render(3000);
    EXPECT_LT(pedal->at(0, 4000 + 1200), 0.02f);
    EXPECT_NEAR(double(pedal->lastSounding(0)), 4000 + 2399, 1.0);

    // All-notes-off releases one-shots too.
    auto all = wholeRig(48000, false);
    all->noteOn(60);
    all->render(1000);
    all->allNotesOff();
    all->render(4000);
    EXPECT_NEAR(double(all->lastSounding(0)), 1000 + 2399, 1.0);

    // A note-off matches by note id when both carry one.
    auto ids = wholeRig(48000, true);
    ids->event(vtl::NoteEvent::NoteOn, 60, 1.0f, 0, 7);
    ids->event(vtl::NoteEvent::NoteOff, 60, 0.0f, 100, 8);
    ids->render(4000);
    EXPECT_FLOAT_EQ(ids->at(0, 3999), 1.0f);
    ids->event(vtl::NoteEvent::NoteOff, 60, 0.0f, 4000, 7);
    ids->render(4000);
    EXPECT_NEAR(double(ids->lastSounding(0)), 4000 + 2399, 1.0);
}

TEST(SamplerLifeTest, DeclickAndLoopCrossfade)
{
    // 5 ms at 48 kHz: a 240-frame linear fade-in, and for a one-shot a
    // 240-frame fade-out ending at the range's end.
    for (const float fade : {5.0f, 0.0f}) {
        auto rig = wholeRig(4800, false);
        rig->layer(0, "fade", fade);
        rig->noteOn(60);
        rig->render(5000);
        for (int k : {0, 119, 239, 2000, 4560, 4799}) {
            const double want = fade > 0 ? std::min({(k + 1) / 240.0, (4800 - k) / 240.0, 1.0}) : 1.0;
            EXPECT_NEAR(rig->at(0, k), want, 1e-6) << fade << " " << k;
        }
    }

    // A looping slice at frame 2000 crossfades its last 240 frames with the
    // frames before its start; a loop from frame 0 has no room and jumps.
    SamplerRig rig;
    const int F = 8000;
    rig.samples[0] = vtl::test::indexSample(F);
    rig.layer(0, "loop", 1);
    rig.layer(0, "fade", 5);
    rig.data.layers[0].slices = {{.start = 2000, .end = 3000, .attack = 0}, {.start = 0, .end = 1000, .attack = 0}};
    rig.noteOn(60);
    rig.render(1500);
    EXPECT_NEAR(rig.at(0, 500) * F, 2500.0, 0.05);
    EXPECT_NEAR(rig.at(0, 880) * F, 0.5 * 2880.0 + 0.5 * 1880.0, 0.05);
    EXPECT_NEAR(rig.at(0, 1100) * F, 2100.0, 0.05);

    SamplerRig zero;
    zero.samples[0] = vtl::test::indexSample(F);
    zero.layer(0, "loop", 1);
    zero.layer(0, "fade", 5);
    zero.data.layers[0].slices = {{.start = 0, .end = 1000, .attack = 0}};
    zero.noteOn(60);
    zero.render(1500);
    EXPECT_NEAR(zero.at(0, 900) * F, 900.0, 0.05);
    EXPECT_NEAR(zero.at(0, 1100) * F, 100.0, 0.05);
}

TEST(SamplerLifeTest, StealPanicAndNewSamples)
{
    // 32 sounding voices; the 33rd fades the oldest out over 144 frames.
    auto rig = wholeRig(48000, false);
    for (int n = 0; n < 32; ++n)
        rig->noteOn(60);
    rig->render(256);
    EXPECT_EQ(rig->sampler.activeVoices(), 32);
    EXPECT_FLOAT_EQ(rig->at(0, 200), 32.0f);
    rig->noteOn(60);
    rig->render(256);
    for (int k : {0, 72, 143})
        EXPECT_NEAR(rig->at(0, 256 + k), 32.0 + (144 - k) / 144.0, 1e-4) << k;
    EXPECT_NEAR(rig->at(0, 256 + 144), 32.0, 1e-4);
    EXPECT_EQ(rig->sampler.activeVoices(), 32);

    // Panic fades every voice out over the same time.
    rig->sampler.requestPanic();
    rig->render(256);
    EXPECT_NEAR(rig->at(0, 512 + 72), 32.0 * 72 / 144.0, 1e-3);
    EXPECT_EQ(rig->at(0, 512 + 144), 0.0f);
    EXPECT_EQ(rig->sampler.activeVoices(), 0);

    // A new sample on B cuts B's voices at once; A's go on.
    SamplerRig two;
    two.samples[0] = vtl::test::constantSample(48000);
    two.samples[1] = vtl::test::constantSample(48000);
    two.layer(0, "pitchMode", 0);
    two.layer(1, "pitchMode", 0);
    two.noteOn(60);
    two.render(256);
    EXPECT_EQ(two.sounding(200, 256), 0b11u);
    two.samples[1] = std::make_shared<vtl::SampleData>(*two.samples[1]);
    two.render(256);
    EXPECT_EQ(two.sounding(256, 512), 0b01u);
    EXPECT_FALSE(two.sampler.layerActive(1));
}

TEST(SamplerLifeTest, Auditions)
{
    const int F = 8000;
    SamplerRig rig;
    rig.samples[1] = vtl::test::indexSample(F);
    rig.layer(1, "in", 25);
    rig.layer(1, "out", 50);
    rig.data.layers[1].whole.pitch = 12; // the recorded pitch of the whole sample
    rig.sampler.requestAudition(1, -1);
    rig.render(4096);
    EXPECT_EQ(rig.sounding(0, 4096), 0b10u);
    EXPECT_NEAR(rig.at(1, 100) * F, 2000.0 + 200.0, 0.05);
    EXPECT_NEAR(double(rig.lastSounding(1)), 999.0, 1.0);

    // Slice 3 of the grid, once, whatever the note-off; a huge chop is the last slice.
    rig.sampler.requestAudition(1, 3);
    rig.noteOff(60);
    rig.render(4096);
    EXPECT_NEAR(rig.at(1, 4096 + 500) * F, 3000.0 + 500.0, 0.05);
    EXPECT_EQ(rig.sampler.playingChop(1), -1); // ended
    rig.sampler.requestAudition(1, 5000);
    rig.render(512);
    EXPECT_EQ(rig.sampler.playingChop(1), 7);

    // Requests for layers outside 0..3 are ignored; a later request replaces an earlier one.
    rig.sampler.requestAudition(4, 0);
    rig.sampler.requestAudition(-1, 0);
    rig.render(2048);
    EXPECT_EQ(rig.sampler.activeVoices(), 0);
    rig.sampler.requestAudition(1, 0);
    rig.sampler.requestAudition(1, 2);
    rig.render(64);
    EXPECT_EQ(rig.sampler.activeVoices(), 1);
    EXPECT_EQ(rig.sampler.playingChop(1), 2);
}
