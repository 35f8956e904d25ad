/*
 * Checks that the sampler's output does not depend on how time is cut into calls, that processing
 * does not allocate, and that malformed samples and values give defined results. Two tests share
 * one dense performance, queued on the rig as events at absolute frames, which the rig moves into
 * the call that holds them. Queue events before rendering past their frames, since the rig drops
 * what lies behind its clock. The last test feeds bad rates, lengths and parameter values, and
 * partly drives a sampler without the rig.
 */
#include "common/AllocationCounter.h"
#include "sampler/SamplerRig.h"

#include <gtest/gtest.h>

#include <cmath>

using vtl::NoteEvent;
using vtl::test::SamplerRig;

namespace {

// Every stretch mode, vibrato, pan, looping and events at odd offsets.
void perform(SamplerRig& rig)
{
    const int F = 24000;
    rig.samples[0] = vtl::test::makeSample(
        F, [](int i) { return float(std::sin(0.01 * i)); }, 44100.0, true);
    rig.samples[1] = vtl::test::indexSample(F);
    rig.samples[3] = vtl::test::makeSample(F, [](int i) { return float((i * 7919) % 1000) / 1000.0f - 0.5f; });
    rig.layer(0, "vib", 60);
    rig.layer(0, "pan", 30);
    rig.layer(1, "loop", 1);
    rig.layer(1, "fade", 5);
    rig.layer(3, "keyMode", 3);
    rig.set("chop_morph", 70);
    for (int l = 0; l < 4; ++l)
        rig.data.layers[size_t(l)].slices = {{.start = 0, .end = 6000, .stretchMode = 1, .pingPong = true},
                                             {.start = 6000, .end = 12000, .reverse = true, .stretchMode = 2},
                                             {.start = 12000, .end = 0, .stretch = 1.7f, .stretchMode = 3},
                                             {.start = 100, .end = 9000, .fine = 13}};
    const int notes[] = {60, 61, 62, 63, 61, 60};
    // The first three note-offs, at 2500, 3513 and 4526, come while the pedal is down (2400 to
    // 5000), the other three after it. The pedal events may be queued last because the rig sorts
    // by time.
    for (int i = 0; i < 6; ++i) {
        rig.event(NoteEvent::NoteOn, notes[i], 0.8f, 3 + 1111 * i);
        rig.event(NoteEvent::NoteOff, notes[i], 0.0f, 2500 + 1013 * i);
    }
    rig.event(NoteEvent::Sustain, 60, 1.0f, 2400);
    rig.event(NoteEvent::Sustain, 60, 0.0f, 5000);
}

} // namespace

TEST(SamplerBlocksTest, CallSizesGiveTheSameOutput)
{
    const int n = 12000;
    SamplerRig reference;
    perform(reference);
    reference.render(n, 512);
    // Two silent renders would also match, so the reference must sound.
    ASSERT_NE(reference.sounding(0, n), 0u);
    // Calls of 1 put every event at offset 0; calls of 7 leave a last call of 2 frames. The match
    // is exact, so layer 3's random slices must also repeat in each new sampler.
    for (const int call : {1, 7, 32, 64}) {
        SamplerRig rig;
        perform(rig);
        rig.render(n, call);
        for (int l = 0; l < 4; ++l) {
            ASSERT_EQ(rig.outL[size_t(l)], reference.outL[size_t(l)]) << call << " layer " << l;
            ASSERT_EQ(rig.outR[size_t(l)], reference.outR[size_t(l)]) << call << " layer " << l;
        }
    }
}

TEST(SamplerBlocksTest, ProcessNeverAllocates)
{
    SamplerRig rig;
    perform(rig);
    rig.render(16); // sizes the rig's own output vectors ahead
    // The counted render grows these vectors to 16 + 12000 frames; without reserved room the rig's
    // own growth would be counted too.
    for (auto& v : rig.outL)
        v.reserve(20000);
    for (auto& v : rig.outR)
        v.reserve(20000);
    rig.pending.reserve(64);
    {
        vtl::test::AllocationScope scope;
        rig.sampler.requestAudition(2, 1);
        rig.sampler.requestPanic();
        rig.render(12000, 256);
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_EQ(scope.locks(), 0u);
    }

    // Before prepare: outputs cleared, nothing else.
    vtl::chop::Sampler idle;
    // Filled with ones below, so a zero afterwards proves that process wrote the buffer.
    float l[4][8];
    float* left[4] = {l[0], l[1], l[2], l[3]};
    for (auto& row : l)
        std::fill(std::begin(row), std::end(row), 1.0f);
    vtl::EventList events;
    idle.requestPanic();
    idle.process(nullptr, vtl::chop::ChopData(), nullptr, events, left, nullptr, 8);
    EXPECT_EQ(l[3][7], 0.0f);
    EXPECT_EQ(idle.activeVoices(), 0);
    EXPECT_EQ(idle.playingChop(0), -1);
}

TEST(SamplerBlocksTest, OddSamplesAndValues)
{
    // A rate that is not a number plays as 48 kHz; a sample of 1 frame, or
    // with fewer data than frames claimed, is read only where it has data.
    for (const double rate : {double(NAN), -5.0, 0.0}) {
        SamplerRig rig;
        rig.samples[0] = vtl::test::indexSample(8000, rate);
        rig.noteOn(60);
        rig.render(1000);
        // At 48 kHz output frame 500 reads sample frame 500; at 44.1 kHz it would read about 459.
        EXPECT_NEAR(rig.at(0, 500) * 8000, 500.0, 0.05) << rate;
    }
    auto shortData = std::make_shared<vtl::SampleData>(*vtl::test::constantSample(100));
    // The vector still holds 100 values, so trusting the claimed length would read far outside it.
    shortData->numFrames = 1 << 30;
    SamplerRig rig;
    rig.samples[0] = shortData;
    rig.samples[1] = vtl::test::constantSample(1);
    rig.layer(0, "pitchMode", 0);
    rig.layer(1, "pitchMode", 0);
    // Values that are not finite read as the defaults.
    rig.layer(0, "vol", NAN);
    rig.set("chop_gain", INFINITY);
    rig.noteOn(60);
    rig.render(256);
    EXPECT_FLOAT_EQ(rig.at(0, 50), 1.0f);
    EXPECT_EQ(rig.lastSounding(0), 99);
    EXPECT_EQ(rig.lastSounding(1), -1);
    // A null value vector plays the defaults.
    vtl::chop::Sampler s;
    s.prepare(48000.0, 4096, vtl::params());
    vtl::EventList events;
    NoteEvent on;
    on.note = 60;
    on.value = 1.0f;
    events.push(on);
    float out[4][64]{};
    float* left[4] = {out[0], out[1], out[2], out[3]};
    vtl::chop::ChopData data;
    s.process(nullptr, data, rig.samples.data(), events, left, nullptr, 64);
    // Only the sign is checked, because the grid's 96-frame attack is still rising at frame 5.
    EXPECT_GT(out[0][5], 0.0f); // slice 0 of 8 on the grid: frames 0..11
}
