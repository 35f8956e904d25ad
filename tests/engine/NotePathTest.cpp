#include "EngineRig.h"

#include "content/ResynthData.h"
#include "content/SampleData.h"
#include "engine/ContentCache.h"
#include "osc/OscParams.h"
#include "osc/ResynthEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

// The sounding (not fading) voice of a note, or null.
const Voice* sounding(const SynthEngine& e, int note)
{
    for (int i = 0; i < SynthEngine::kVoices; ++i) {
        const Voice* v = e.voice(i);
        if (v->active && v->note == note && v->fadeRate <= 0.0f)
            return v;
    }
    return nullptr;
}

int fadingCount(const SynthEngine& e)
{
    int n = 0;
    for (int i = 0; i < SynthEngine::kVoices; ++i)
        n += e.voice(i)->active && e.voice(i)->fadeRate > 0.0f ? 1 : 0;
    return n;
}

// The strongest frequency of the output's 8192 frames from 4096 on, searched
// in 0.5 Hz steps over lo..hi; its magnitude goes to *magnitude.
double peakFrequency(const std::vector<float>& x, double lo, double hi, double* magnitude)
{
    double best = 0.0, bestF = 0.0;
    for (double f = lo; f <= hi; f += 0.5) {
        const double m = EngineRig::magnitudeAt(x, 4096, 8192, f);
        if (m > best) {
            best = m;
            bestF = f;
        }
    }
    *magnitude = best;
    return bestF;
}

TEST(NotePathTest, MidiNoteSoundsAtItsOffsetAndPitch)
{
    // The "Init" patch with the real engines: A4 starts at frame 100 and its
    // spectrum peaks at 440 Hz.
    EngineRig rig(false, InstancePool::Factories{});
    rig.note(69, 1.0f, 100);
    rig.runBlocks(12288);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(rig.outL[size_t(i)], 0.0f) << i;
    const int first = rig.firstSound();
    ASSERT_GE(first, 100);
    EXPECT_LT(first, 104);

    double best = 0.0;
    EXPECT_NEAR(peakFrequency(rig.outL, 400.0, 480.0, &best), 440.0, 1.0);
    EXPECT_GT(best, 10.0 * EngineRig::magnitudeAt(rig.outL, 4096, 8192, 466.16));
}

// A user file of two seconds of a 220 Hz tone (three harmonics) recorded at A3.
std::shared_ptr<const SampleData> toneFile(const std::string& path)
{
    auto s = std::make_shared<SampleData>();
    s->name = "tone";
    s->category = "User";
    s->path = path;
    s->sampleRate = 48000.0;
    s->numFrames = 96000;
    s->rootNote = 57.0f;
    s->left.resize(96000);
    for (size_t i = 0; i < s->left.size(); ++i) {
        const double t = 2.0 * std::numbers::pi * 220.0 * double(i) / 48000.0;
        s->left[i] = float(0.4 * std::sin(t) + 0.2 * std::sin(2.0 * t) + 0.1 * std::sin(3.0 * t));
    }
    return s;
}

// Oscillator A as Resynth on a user file served by a test loader, analysed
// by the system's analyser, played by the real engines: A4 sounds at 440 Hz.
TEST(NotePathTest, UserSampleAnalysedAndPlayedAtTheNotesPitch)
{
    EngineRig rig(false, InstancePool::Factories{});
    const std::string path = "/samples/tone.wav";
    rig.patch.osc[0].path = path;
    rig.set(oscPrefix(0) + "engine", float(osc::EngineType::Resynth));
    // The engine's own knob defaults, as switching the engine in the editor sets them.
    const osc::EngineDesc& desc = osc::resynthDesc();
    for (int k = 0; k < osc::kNumEngineKnobs; ++k)
        rig.set(oscPrefix(0) + "k" + std::to_string(k + 1), desc.knobs[size_t(k)].toNorm(desc.knobs[size_t(k)].def));

    ContentCache cache;
    int reads = 0;
    cache.setUserFileLoader([&](const std::string& p, const std::atomic<bool>*) {
        ++reads;
        return p == path ? toneFile(p) : nullptr;
    });
    rig.content = cache.resolve(rig.values, rig.patch, EngineRig::kRate);
    ASSERT_TRUE(rig.content.osc[0].sample);
    ASSERT_TRUE(rig.content.osc[0].resynth);
    EXPECT_EQ(rig.content.osc[0].resynth->partials, 96);
    EXPECT_EQ(reads, 1);
    rig.build();

    rig.note(69, 1.0f, 0);
    rig.runBlocks(16384);
    double best = 0.0;
    EXPECT_NEAR(peakFrequency(rig.outL, 380.0, 500.0, &best), 440.0, 1.0);
    EXPECT_GT(best, 20.0 * EngineRig::magnitudeAt(rig.outL, 4096, 8192, 220.0)); // not the recorded pitch
    // The tone's second harmonic follows at half the fundamental's level.
    EXPECT_NEAR(EngineRig::magnitudeAt(rig.outL, 4096, 8192, 880.0) / best, 0.5, 0.05);
}

TEST(NotePathTest, PolyphonyLimitStealsTheOldestHeldVoice)
{
    EngineRig rig;
    rig.set("voice_count", 2.0f);
    rig.note(60, 1.0f, 0);
    rig.note(62, 1.0f, 10);
    rig.note(64, 1.0f, 20);
    rig.run(32);
    const SynthEngine& e = *rig.engine;
    EXPECT_EQ(sounding(e, 60), nullptr);
    ASSERT_NE(sounding(e, 62), nullptr);
    ASSERT_NE(sounding(e, 64), nullptr);
    EXPECT_EQ(fadingCount(e), 1);
    // The stolen voice fades over 5 ms; the new one started at once.
    EXPECT_NEAR(e.voice(0)->fadeRate, 1.0f / 240.0f, 1e-7f);
    EXPECT_EQ(sounding(e, 64)->index, 2);
    rig.run(256);
    EXPECT_FALSE(e.voice(0)->active);
}

TEST(NotePathTest, ReleasedVoiceIsStolenBeforeAnOlderHeldOne)
{
    EngineRig rig;
    rig.set("voice_count", 2.0f);
    rig.note(60, 1.0f, 0);
    rig.note(62, 1.0f, 10);
    rig.note(62, 0.0f, 20, false);
    rig.note(64, 1.0f, 30);
    rig.run(64);
    const SynthEngine& e = *rig.engine;
    EXPECT_NE(sounding(e, 60), nullptr);
    EXPECT_EQ(sounding(e, 62), nullptr); // released and then stolen
    EXPECT_NE(sounding(e, 64), nullptr);
    EXPECT_GT(e.voice(1)->fadeRate, 0.0f);
}

TEST(NotePathTest, CostCeilingStealsUnderThePolyphonyLimit)
{
    EngineRig rig;
    rig.set("voice_count", 8.0f);
    rig.set("voice_ceiling", 8.0f);
    rig.set(oscPrefix(0) + "uniVoices", 8.0f);
    rig.note(60, 1.0f, 0);
    rig.note(64, 1.0f, 16);
    rig.run(32);
    EXPECT_EQ(rig.engine->voice(0)->cost, 8);
    EXPECT_EQ(sounding(*rig.engine, 60), nullptr);
    EXPECT_NE(sounding(*rig.engine, 64), nullptr);

    // A higher ceiling fits both.
    EngineRig wide;
    wide.set("voice_ceiling", 16.0f);
    wide.set(oscPrefix(0) + "uniVoices", 8.0f);
    wide.note(60, 1.0f, 0);
    wide.note(64, 1.0f, 16);
    wide.run(32);
    EXPECT_NE(sounding(*wide.engine, 60), nullptr);
    EXPECT_NE(sounding(*wide.engine, 64), nullptr);
}

TEST(NotePathTest, AllFortyVoicesBusyReusesAFadingVoice)
{
    // 45 notes at once with polyphony 32: 13 are stolen, and once all 40
    // voices are taken the quietest fading voice is cut to make room.
    EngineRig rig;
    rig.set("voice_count", 32.0f);
    for (int k = 0; k < 45; ++k)
        rig.note(30 + k, 1.0f, 0);
    rig.run(32);
    const SynthEngine& e = *rig.engine;
    int active = 0;
    for (int i = 0; i < SynthEngine::kVoices; ++i)
        active += e.voice(i)->active ? 1 : 0;
    EXPECT_EQ(active, 40);
    for (int k = 13; k < 45; ++k)
        EXPECT_NE(sounding(e, 30 + k), nullptr) << k;
    EXPECT_EQ(fadingCount(e), 8);
}

struct MonoCase {
    int mode; // 1 Mono, 2 Legato
    bool newVoiceOnSecond;
    bool newVoiceOnReturn;
};

class MonoModes : public ::testing::TestWithParam<MonoCase> {};

TEST_P(MonoModes, SecondNoteAndReturnToTheHeldNote)
{
    const MonoCase c = GetParam();
    EngineRig rig;
    rig.set("voice_mode", float(c.mode));
    rig.note(60, 1.0f, 0);
    rig.runBlocks(4800); // past the attack
    const SynthEngine& e = *rig.engine;
    const Voice* first = sounding(e, 60);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->envelopes[0].stage, mod::EnvStage::Attack);

    rig.note(64, 1.0f, 0);
    rig.run(32);
    const Voice* second = sounding(e, 64);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second != first, c.newVoiceOnSecond);
    EXPECT_EQ(second->envelopes[0].stage == mod::EnvStage::Attack, c.newVoiceOnSecond);
    EXPECT_EQ(first->fadeRate > 0.0f, c.newVoiceOnSecond);
    rig.runBlocks(4800);

    rig.note(64, 0.0f, 0, false);
    rig.run(32);
    const Voice* back = sounding(e, 60);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->released);
    EXPECT_EQ(back != second, c.newVoiceOnReturn);
    EXPECT_EQ(back->envelopes[0].stage == mod::EnvStage::Attack, c.newVoiceOnReturn);

    // Releasing the last held note releases the voice.
    rig.note(60, 0.0f, 0, false);
    rig.run(32);
    EXPECT_TRUE(back->released);
}

INSTANTIATE_TEST_SUITE_P(NotePath, MonoModes, ::testing::Values(MonoCase{1, true, true}, MonoCase{2, false, false}));

TEST(NotePathTest, PortamentoTimes)
{
    struct Case {
        bool always, scaled;
        int second;
        float firstTime, secondTime;
    };
    const Case cases[] = {
        {false, false, 64, 0.0f, 0.5f},         // no glide after silence, 2 p^2 while held
        {true, false, 64, 0.0f, 0.5f},          // no last note yet: nothing to glide from
        {false, true, 72, 0.0f, 0.5f},          // an octave keeps the time
        {false, true, 67, 0.0f, 0.5f * 7 / 12}, // a fifth scales it
    };
    for (const Case& c : cases) {
        EngineRig rig;
        rig.set("voice_porta", 0.5f);
        rig.set("voice_always", c.always ? 1.0f : 0.0f);
        rig.set("voice_scaled", c.scaled ? 1.0f : 0.0f);
        rig.note(60, 1.0f, 0);
        rig.note(c.second, 1.0f, 8);
        rig.run(32);
        const Voice* a = sounding(*rig.engine, 60);
        const Voice* b = sounding(*rig.engine, c.second);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->pitchGlide.time, c.firstTime);
        EXPECT_NEAR(b->pitchGlide.time, c.secondTime, 1e-6f) << c.second;
        EXPECT_EQ(b->pitchGlide.from, 60.0f);
        EXPECT_EQ(b->pitchGlide.to, float(c.second));
    }
}

TEST(NotePathTest, VelocityCurve)
{
    struct Case {
        float response, curve, in, out;
    };
    const Case cases[] = {
        {0, 0.5f, 0.25f, 0.5f},    // Soft
        {1, 0.5f, 0.25f, 0.25f},   // Linear
        {2, 0.5f, 0.25f, 0.0625f}, // Hard
        {3, 0.5f, 0.25f, 1.0f},    // Fixed
        {1, 0.0f, 0.5f, std::pow(0.5f, std::exp2(1.5f))},
        {1, 1.0f, 0.5f, std::pow(0.5f, std::exp2(-1.5f))},
    };
    for (const Case& c : cases) {
        EngineRig rig;
        rig.set("voice_velResponse", c.response);
        rig.set("voice_velCurve", c.curve);
        rig.note(60, c.in, 0);
        rig.run(32);
        ASSERT_TRUE(rig.engine->voice(0)->active);
        EXPECT_NEAR(rig.engine->voice(0)->velocity, c.out, 1e-6f) << c.response << " " << c.curve;
    }
}

TEST(NotePathTest, MpePitchBendMovesOnlyItsChannel)
{
    EngineRig rig;
    rig.set("mpe_on", 1.0f);
    rig.event(NoteEvent::Brightness, 0.3f, 0, 5);
    rig.note(60, 1.0f, 0, true, 3);
    rig.note(64, 1.0f, 0, true, 5);
    rig.event(NoteEvent::PitchBend, 0.5f, 16, 3);
    rig.run(32);
    const Voice* three = sounding(*rig.engine, 60);
    const Voice* five = sounding(*rig.engine, 64);
    ASSERT_TRUE(three && five);
    EXPECT_EQ(three->mpeBend, 0.5f);
    EXPECT_EQ(five->mpeBend, 0.0f);
    EXPECT_EQ(five->slide, 0.3f);                        // the channel's controller-74 value at its start
    EXPECT_EQ(peek(rig.engine->live().pitchBend), 0.5f); // the global bend is untouched

    // A later note on channel 3 starts with the channel's bend.
    rig.note(67, 1.0f, 0, true, 3);
    rig.run(32);
    EXPECT_EQ(sounding(*rig.engine, 67)->mpeBend, 0.5f);

    // Without MPE the bend is global.
    EngineRig plain;
    plain.note(60, 1.0f, 0, true, 3);
    plain.event(NoteEvent::PitchBend, -1.0f, 16, 3);
    plain.run(32);
    EXPECT_EQ(sounding(*plain.engine, 60)->mpeBend, 0.0f);
    EXPECT_EQ(peek(plain.engine->live().pitchBend), 0.0f);
}

TEST(NotePathTest, SustainHoldsNotesButNotThePreview)
{
    EngineRig rig;
    rig.event(NoteEvent::Sustain, 1.0f, 0);
    rig.note(60, 1.0f, 0);
    rig.engine->requestPreview(72, 1.0f, 0, 10.0);
    rig.run(32);
    rig.note(60, 0.0f, 0, false);
    rig.engine->requestPreviewStop();
    rig.run(32);
    const Voice* held = sounding(*rig.engine, 60);
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->released);
    EXPECT_TRUE(held->sustained);
    const Voice* preview = sounding(*rig.engine, 72);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->released);

    rig.event(NoteEvent::Sustain, 0.0f, 0);
    rig.run(32);
    EXPECT_TRUE(held->released);
    EXPECT_FALSE(held->sustained);
}

TEST(NotePathTest, ChopArmStopsHostNotesButNotThePreview)
{
    EngineRig rig;
    rig.set(rig.engine->ids().chopArm, 1.0f);
    rig.note(60, 1.0f, 0);
    rig.run(32);
    EXPECT_EQ(rig.engine->activeVoiceCount(), 0);
    rig.engine->requestPreview(62, 1.0f, 0, 1.0);
    rig.run(32);
    EXPECT_NE(sounding(*rig.engine, 62), nullptr);
}

TEST(NotePathTest, MidiChannelFilter)
{
    EngineRig rig;
    rig.set("voice_midiChannel", 2.0f); // MIDI channel 2 is channel byte 1
    rig.note(60, 1.0f, 0, true, 1);
    rig.note(62, 1.0f, 0, true, 0);
    rig.run(32);
    EXPECT_NE(sounding(*rig.engine, 60), nullptr);
    EXPECT_EQ(sounding(*rig.engine, 62), nullptr);
    // An all-notes-off passes from any channel.
    rig.event(NoteEvent::AllNotesOff, 0.0f, 0, 9);
    rig.run(32);
    EXPECT_TRUE(sounding(*rig.engine, 60)->released);

    // With MPE on the filter is off.
    EngineRig mpe;
    mpe.set("voice_midiChannel", 2.0f);
    mpe.set("mpe_on", 1.0f);
    mpe.note(62, 1.0f, 0, true, 0);
    mpe.run(32);
    EXPECT_NE(sounding(*mpe.engine, 62), nullptr);
}

TEST(NotePathTest, HostControllersApplyBeforeNotesOfTheSameOffset)
{
    // The all-notes-off comes after the note-on in the host's list, but the
    // queue applies controllers first: the note survives.
    EngineRig rig;
    rig.note(60, 1.0f, 8);
    rig.event(NoteEvent::AllNotesOff, 0.0f, 8);
    rig.run(32);
    ASSERT_NE(sounding(*rig.engine, 60), nullptr);
    EXPECT_FALSE(sounding(*rig.engine, 60)->released);
}

TEST(NotePathTest, AllSoundOffFadesEveryVoiceButNotTheNotesAfterIt)
{
    // Value 1 marks All Sound Off: held and released voices fade over 5 ms;
    // a note of the same offset, applied after it, sounds.
    EngineRig rig;
    rig.note(60, 1.0f, 0);
    rig.note(64, 1.0f, 0);
    rig.note(64, 0.0f, 4, false);
    rig.note(67, 1.0f, 8);
    rig.event(NoteEvent::AllNotesOff, 1.0f, 8);
    rig.run(32);
    const SynthEngine& e = *rig.engine;
    EXPECT_EQ(fadingCount(e), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(e.voice(i)->fadeRate, 1.0f / 240.0f, 1e-7f) << i;
    ASSERT_NE(sounding(e, 67), nullptr);
    EXPECT_FALSE(sounding(e, 67)->released);
    rig.run(256);
    EXPECT_EQ(e.activeVoiceCount(), 1);
}

TEST(NotePathTest, RepeatedNoteReleasesThePreviousVoiceAndZeroVelocityReleases)
{
    EngineRig rig;
    rig.note(60, 1.0f, 0);
    rig.note(60, 0.5f, 8);
    rig.run(32);
    EXPECT_TRUE(rig.engine->voice(0)->released);
    const Voice* again = rig.engine->voice(1);
    ASSERT_TRUE(again->active);
    EXPECT_EQ(again->note, 60);
    EXPECT_FALSE(again->released);

    rig.note(60, 0.0f, 0); // a note-on of velocity 0 is a note-off
    rig.run(32);
    EXPECT_TRUE(again->released);
}

TEST(NotePathTest, RobinLaneCarriesNotesToItsOscillators)
{
    // MIDI In -> Robin -> oscillators: the notes arrive on lane 5, each on
    // the Robin's station among the oscillators it reaches.
    EngineRig rig;
    const uint32_t robin = rig.patch.graph.addNode(graph::NodeKind::Robin, 0, 200, 300);
    rig.patch.graph.wireFlowNotes(robin);
    rig.set("robin1_on", 1.0f);
    rig.set("oscB_on", 1.0f);
    rig.build();
    ASSERT_TRUE(rig.snapshot->graph.robinActive);
    ASSERT_EQ(rig.snapshot->graph.laneMasks[0], 0);
    ASSERT_EQ(rig.snapshot->graph.laneMasks[5] & 0x03, 0x03);
    for (const int station : {0, 1, 0}) {
        rig.note(60, 1.0f, 3);
        rig.run(32);
        const Voice* v = sounding(*rig.engine, 60);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->lane, SynthEngine::kRobinLane);
        EXPECT_EQ(v->oscMask, 1 << station);
        rig.note(60, 0.0f, 0, false);
        rig.run(32);
        EXPECT_TRUE(v->released);
    }
}

TEST(NotePathTest, ControllersReachVoicesAndTheLiveState)
{
    EngineRig rig;
    rig.note(60, 1.0f, 0);
    rig.note(64, 1.0f, 0);
    rig.event(NoteEvent::PolyPressure, 0.7f, 4, 0, 64);
    rig.event(NoteEvent::ModWheel, 2.0f, 4);
    rig.event(NoteEvent::ChannelPressure, 0.4f, 4);
    rig.event(NoteEvent::Brightness, 0.9f, 4);
    rig.run(32);
    EXPECT_EQ(sounding(*rig.engine, 64)->pressure, 0.7f);
    EXPECT_EQ(sounding(*rig.engine, 60)->pressure, 0.0f);
    EXPECT_EQ(sounding(*rig.engine, 60)->slide, 0.9f);
    EXPECT_EQ(peek(rig.engine->live().modWheel), 1.0f);
    EXPECT_EQ(peek(rig.engine->live().pressure), 0.4f);

    rig.engine->requestPanic();
    rig.run(32);
    EXPECT_EQ(fadingCount(*rig.engine), 2);
}

// Oscillator A of the "Init" patch plays the FM and then the Harmonic
// engine (the real engines, the built-in sine): A4 peaks at 440 Hz.
TEST(NotePathTest, FmAndHarmonicNotesSoundAtTheirPitch)
{
    for (osc::EngineType type : {osc::EngineType::Fm, osc::EngineType::Harmonic}) {
        SCOPED_TRACE(osc::engineName(type));
        EngineRig rig(false, InstancePool::Factories{});
        rig.set(oscPrefix(0) + "engine", float(type));
        rig.build();
        ASSERT_NE(rig.snapshot->engineSets[0], nullptr);
        ASSERT_EQ(rig.snapshot->engineSets[0]->type, type);
        rig.note(69, 1.0f, 0);
        rig.runBlocks(12288);
        ASSERT_GE(rig.firstSound(), 0);

        double best = 0.0, bestF = 0.0;
        for (double f = 400.0; f <= 480.0; f += 0.25) {
            const double m = EngineRig::magnitudeAt(rig.outL, 4096, 8192, f);
            if (m > best) {
                best = m;
                bestF = f;
            }
        }
        RecordProperty(std::string("measured_hz_") + osc::engineName(type), std::to_string(bestF));
        EXPECT_NEAR(bestF, 440.0, 0.5);
        EXPECT_GT(best, 10.0 * EngineRig::magnitudeAt(rig.outL, 4096, 8192, 466.16));
    }
}

} // namespace
} // namespace vtl
