/*
 * Checks what a voice computes in its control step: modulation sources, per-voice parameter
 * values, the FrameParams handed to the engines and which oscillators run. A test sets up a patch
 * and its routes on a VoiceRig, builds the snapshot, starts the voice and reads the result. While
 * a voice computes, control writes its own values into the shared array rig.module, and
 * restoreOverrides puts the base values back. Values placed on the voice or the context after
 * start show only once control or updateSources has run again. applied is a second, written-out
 * form of the modulation rule that the expected values come from.
 */
#include "engine/VoiceRig.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vtl {
namespace {

using test::VoiceRig;

// The group application rule, written out for one parameter.
float applied(const std::string& id, float base, float offset)
{
    // The offset is added in the skewed 0 to 1 range, not in the parameter's units. For a range of
    // 0 to 1 with skew 0.5 and no step, base 0.25 becomes 0.5, offset 0.2 makes it 0.7, and the
    // result is 0.7 squared, 0.49.
    const ParamSpec& s = params().specs[size_t(params().at(id))];
    float n = std::clamp((base - s.min) / (s.max - s.min), 0.0f, 1.0f);
    n = std::pow(n, s.skew);
    // The clamp comes before the power, since a negative base with a fractional exponent would
    // give NaN.
    const float m = std::pow(std::clamp(n + offset, 0.0f, 1.0f), 1.0f / s.skew);
    float v = s.min + (s.max - s.min) * m;
    // Steps are counted from min, not from zero, so the grid always contains min.
    if (s.step > 0.0f)
        v = s.min + s.step * std::round((v - s.min) / s.step);
    return v;
}

TEST(VoiceControlTest, PerVoiceRoutesMoveTheirDestinationsByTheCompiledAmounts)
{
    VoiceRig rig;
    rig.route("oscA_level", ModSrc::Velocity, 0.5f);     // route 0
    rig.route("oscA_cent", ModSrc::Key, 0.25f);          // route 1
    rig.route("oscA_cent", ModSrc::Random, -0.1f);       // route 2: adds to route 1
    rig.route("oscA_porta", ModSrc::Velocity, 0.2f);     // route 3: skewed range
    rig.route("oscA_uniVoices", ModSrc::Velocity, 1.0f); // route 4: not per voice
    rig.route("oscA_pan", ModSrc::Alt, -1.0f).bypass = true;
    rig.build();
    // Velocity 0.8, note 60 and seed 11 feed the expected values below.
    rig.voice->start(rig.ctx, 60, 0.8f, 0, 0, -1, 255, 1, 11u, VoiceRig::kNoGlide, 0.0f, 0.5f, false);
    // With alt at 1 the bypassed route would move the pan by its full amount if it were read.
    rig.voice->alt = 1.0f;
    // No restoreOverrides follows here, so the voice's values are still in rig.module for the
    // checks below.
    rig.voice->control(rig.ctx, false);

    // A Random route reads the table entry at its own route index, so route 2 uses entry 2 and two
    // such routes get different values.
    const float random2 = rig.voice->randomTable[2];
    const float level = applied("oscA_level", 0.5f, 0.8f * 0.5f);
    // Both routes to this destination are summed before the rule is applied once; applying them
    // one after the other could clamp or round in between.
    const float cent = applied("oscA_cent", 0.0f, 0.25f * 60.0f / 127.0f - 0.1f * random2);
    const float porta = applied("oscA_porta", 0.0f, 0.8f * 0.2f);

    // While the voice computes, the shared values hold its per-voice values.
    EXPECT_NEAR(rig.module[size_t(rig.at("oscA_level"))], level, 1e-6f);
    EXPECT_NEAR(rig.module[size_t(rig.at("oscA_cent"))], cent, 1e-4f);
    EXPECT_NEAR(rig.module[size_t(rig.at("oscA_porta"))], porta, 1e-6f);
    // The destination is not per voice, so its shared value stays at the base of 1 despite route
    // 4.
    EXPECT_EQ(rig.module[size_t(rig.at("oscA_uniVoices"))], 1.0f);
    EXPECT_EQ(rig.module[size_t(rig.at("oscA_pan"))], 0.0f);
    EXPECT_NEAR(rig.voice->frames[0].level, level, 1e-6f);
    EXPECT_NEAR(rig.voice->frames[0].pitch, 60.0f + cent / 100.0f, 1e-5f);
    EXPECT_EQ(rig.voice->frames[0].uniVoices, 1);

    // Each route's value is kept at its slot.
    EXPECT_NEAR(rig.voice->routeValues[0], 0.4f, 1e-6f);
    EXPECT_NEAR(rig.voice->routeValues[1], 0.25f * 60.0f / 127.0f, 1e-6f);
    EXPECT_NEAR(rig.voice->routeValues[2], -0.1f * random2, 1e-6f);
    EXPECT_EQ(rig.voice->routeValues[5], 0.0f); // bypassed
    // The index wraps at the table's 256 entries: 258 reads entry 2.
    EXPECT_EQ(rig.voice->routeSource(uint16_t(ModSrc::Random), 258), rig.voice->randomTable[2]);
    // A code that names no source reads as 0.
    EXPECT_EQ(rig.voice->routeSource(0xFFFF, 0), 0.0f);

    // A global destination's offset, evaluated with this voice's sources.
    const DestGroup& global =
        rig.snapshot->groups[size_t(rig.snapshot->groupByParam[size_t(rig.at("oscA_uniVoices"))])];
    // Cleared first so that a write by destOffset shows: the last argument decides whether the
    // route's value is also stored. The offset is 0.8 x 1.0 either way.
    rig.voice->routeValues[4] = 0.0f;
    EXPECT_NEAR(rig.voice->destOffset(rig.ctx, global, false), 0.8f, 1e-6f);
    EXPECT_EQ(rig.voice->routeValues[4], 0.0f);
    EXPECT_NEAR(rig.voice->destOffset(rig.ctx, global, true), 0.8f, 1e-6f);
    EXPECT_NEAR(rig.voice->routeValues[4], 0.8f, 1e-6f);
}

TEST(VoiceControlTest, RestoringOverridesLeavesTheBaseValuesExactly)
{
    VoiceRig rig;
    // The routes reach an oscillator, a filter, an envelope and the master gain, so restoring is
    // tested well beyond one group of parameters.
    rig.route("oscA_level", ModSrc::Velocity, 0.5f);
    rig.route("oscA_cent", ModSrc::Lfo1, 0.7f).bipolar = true;
    rig.route("f1_cut", ModSrc::Env1, -0.3f);
    rig.route("env1_attack", ModSrc::Random, 0.3f);
    rig.route("master_gain", ModSrc::Velocity, 0.3f);
    rig.build();
    rig.start();
    for (int step = 0; step < 20; ++step) {
        rig.voice->control(rig.ctx, true);
        // Without a change here the comparison after restoring would pass for a voice that
        // overrides nothing.
        EXPECT_NE(std::memcmp(rig.module.data(), rig.base.data(), rig.base.size() * sizeof(float)), 0);
        rig.voice->restoreOverrides(rig.ctx);
        // Compares bytes, so a base value rebuilt by arithmetic with a rounding error would fail.
        ASSERT_EQ(std::memcmp(rig.module.data(), rig.base.data(), rig.base.size() * sizeof(float)), 0) << step;
    }
    // Puts the values already held in voiceValues back into the shared array, without another
    // control step.
    rig.voice->applyOverrides(rig.ctx);
    EXPECT_EQ(rig.module[size_t(rig.at("oscA_level"))],
              rig.voice->voiceValues[size_t(rig.snapshot->voiceSlotByParam[size_t(rig.at("oscA_level"))])]);
}

TEST(VoiceControlTest, SourcesComeFromTheVoiceAndTheContext)
{
    VoiceRig rig;
    rig.build();
    // Global values are given for sources the voice does not own; the checks expect them to come
    // through unchanged.
    rig.ctx.globalSources[size_t(ModSrc::Macro1) + 2] = 0.3f;
    rig.ctx.globalSources[size_t(ModSrc::ModWheel)] = 0.6f;
    rig.ctx.globalSources[size_t(ModSrc::PitchBend)] = 0.9f;
    rig.ctx.globalSources[45] = 0.45f; // an unassigned code keeps the global value
    rig.start(100, 0.6f, 5u);
    Voice& v = *rig.voice;
    v.pressure = 0.2f;
    v.slide = 0.4f;
    v.alt = 1.0f;
    v.mpeBend = -0.5f;
    // Oscillator meters are doubled like the filter ones: 0.3 reads as 0.6, while the filter's 0.8
    // would give 1.6 and stops at 1.
    v.oscillators[1].meter = 0.3f;
    v.filterMeter[1] = 0.8f;
    v.updateSources(rig.ctx);
    EXPECT_EQ(v.sources[size_t(ModSrc::Velocity)], 0.6f);
    EXPECT_FLOAT_EQ(v.sources[size_t(ModSrc::Key)], 100.0f / 127.0f);
    EXPECT_EQ(v.sources[size_t(ModSrc::Random)], v.randomTable[0]);
    EXPECT_EQ(v.sources[size_t(ModSrc::Alt)], 1.0f);
    EXPECT_FLOAT_EQ(v.sources[size_t(ModSrc::OscA) + 1], 0.6f);
    EXPECT_EQ(v.sources[size_t(ModSrc::Filter2)], 1.0f); // 2 x meter, clamped
    EXPECT_EQ(v.sources[size_t(ModSrc::Pressure)], 0.2f);
    EXPECT_EQ(v.sources[size_t(ModSrc::Slide)], 0.4f);
    EXPECT_EQ(v.sources[size_t(ModSrc::Macro1) + 2], 0.3f);
    EXPECT_EQ(v.sources[size_t(ModSrc::ModWheel)], 0.6f);
    EXPECT_EQ(v.sources[45], 0.45f);
    EXPECT_EQ(v.sources[size_t(ModSrc::PitchBend)], 0.9f);
    // With MPE on, the voice's own bend replaces the global 0.9 and is mapped from -1..1 to 0..1:
    // (-0.5 + 1) / 2 = 0.25.
    rig.ctx.mpeOn = 1;
    v.updateSources(rig.ctx);
    EXPECT_EQ(v.sources[size_t(ModSrc::PitchBend)], 0.25f);
}

// One row: the parameters and humanise values to set, and the single frame field to compare.
struct FrameCase {
    const char* name;
    int engine; // oscillator A's engine type
    std::vector<std::pair<const char*, float>> values;
    // In the order the rows use them: a factor on level, an offset on pan, a detune in cents and a
    // wavetable position.
    Voice::Humanise humanise;
    int field; // 0 pitch, 1 level, 2 pan, 3 knob 1, 4 Acoustic attack knob, 5 Acoustic release knob
    float expected;
};

// Entry 7 of voiceHooks is the Acoustic engine's. Rows with another engine read the same knob
// numbers, to show that nothing lifts them there.
float frameField(const osc::FrameParams& f, const EngineIds& ids, int field)
{
    switch (field) {
    case 0: return f.pitch;
    case 1: return f.level;
    case 2: return f.pan;
    case 3: return f.knobs[0];
    case 4: return f.knobs[size_t(ids.voiceHooks[7].attackKnob)];
    default: return f.knobs[size_t(ids.voiceHooks[7].releaseKnob)];
    }
}

TEST(VoiceControlTest, FramesFollowTheirParametersAndTheHumaniseValues)
{
    // The lift runs logarithmically from 0.5 at 0.5 s to 1 at 12 s, a ratio of 24. One second is
    // twice 0.5 s, hence log 2 over log 24, and the lift is about 0.61.
    const float releaseLift = 0.5f + 0.5f * std::log(2.0f) / std::log(24.0f);
    // Pitch starts from note 60: 60 - 2 + 0.50 + 0.25 = 58.75 in the second row. The wavetable
    // rows fit a shift by half the humanise value, 0.2 + 0.4 / 2 = 0.4, and 0.9 + 0.2 stops at 1.
    // A lift only raises a knob: with a 0.75 s attack, 0 becomes 0.75 but 0.9 stays.
    const FrameCase cases[] = {
        {"octave up and twelve semitones down", 0, {{"oscA_oct", 1}, {"oscA_semi", -12}}, {}, 0, 60.0f},
        {"cents and humanise detune", 0, {{"oscA_cent", 50}, {"oscA_coarse", -2}}, {1, 0, 25, 0}, 0, 58.75f},
        {"humanise level", 0, {{"oscA_level", 0.6f}}, {0.5f, 0, 0, 0}, 1, 0.3f},
        {"humanise pan clamps", 0, {{"oscA_pan", 0.8f}}, {1, 0.5f, 0, 0}, 2, 1.0f},
        {"wavetable position", 0, {{"oscA_k1", 0.2f}}, {1, 0, 0, 0.4f}, 3, 0.4f},
        {"wavetable position clamps", 0, {{"oscA_k1", 0.9f}}, {1, 0, 0, 0.4f}, 3, 1.0f},
        {"other engines ignore the position", 3, {{"oscA_k1", 0.2f}}, {1, 0, 0, 0.4f}, 3, 0.2f},
        {"long attack lifts to 1", 7, {{"env1_attack", 3.0f}}, {}, 4, 1.0f},
        {"attack of 0.75 s", 7, {{"env1_attack", 0.75f}}, {}, 4, 0.75f},
        {"higher knob stays", 7, {{"env1_attack", 0.75f}, {"oscA_k7", 0.9f}}, {}, 4, 0.9f},
        {"short attack leaves the knob", 7, {{"env1_attack", 0.05f}, {"oscA_k7", 0.1f}}, {}, 4, 0.1f},
        {"release of 12 s lifts to 1", 7, {{"env1_release", 12.0f}}, {}, 5, 1.0f},
        {"release of 1 s", 7, {{"env1_release", 1.0f}}, {}, 5, releaseLift},
        {"short release leaves the knob", 7, {{"env1_release", 0.5f}}, {}, 5, 0.0f},
        {"no lift on other engines", 3, {{"env1_release", 12.0f}}, {}, 5, 0.0f},
    };
    for (const FrameCase& c : cases) {
        VoiceRig rig;
        // The rows set these knobs by name, oscA_k7 and oscA_k8, which are indexes 6 and 7 counted
        // from zero. Other positions would make the expectations meaningless.
        ASSERT_EQ(rig.ids.voiceHooks[7].attackKnob, 6);
        ASSERT_EQ(rig.ids.voiceHooks[7].releaseKnob, 7);
        rig.set("oscA_engine", float(c.engine));
        // Cleared because a knob already above the lift would hide it. The row's own values follow
        // and may set them again.
        for (const char* knob : {"oscA_k1", "oscA_k7", "oscA_k8"})
            rig.set(knob, 0.0f);
        for (const auto& [id, v] : c.values)
            rig.set(id, v);
        rig.build();
        // Must come before start, which already computes the frame read below.
        rig.voice->humanise = c.humanise;
        rig.start();
        EXPECT_EQ(rig.voice->frames[0].engine, c.engine) << c.name;
        EXPECT_NEAR(frameField(rig.voice->frames[0], rig.ids, c.field), c.expected, 1e-5f) << c.name;
    }
}

TEST(VoiceControlTest, AcousticLiftsNeedTheirKnobPositions)
{
    VoiceRig rig;
    // -1 stands for no such knob, so the long attack and release set below must leave all knobs at
    // their patch values.
    rig.ids.voiceHooks[7].attackKnob = -1;
    rig.ids.voiceHooks[7].releaseKnob = -1;
    rig.set("oscA_engine", 7.0f);
    rig.set("env1_attack", 3.0f);
    rig.set("env1_release", 12.0f);
    // Lets velocity act on level, which makes the 1.0 expected at the end an exception of this
    // engine and not the default.
    rig.set("voice_globalVel", 1.0f);
    rig.build();
    rig.start(60, 0.5f);
    for (int i = 0; i < osc::kNumEngineKnobs; ++i)
        EXPECT_EQ(rig.voice->frames[0].knobs[i], rig.get("oscA_k" + std::to_string(i + 1))) << i;
    EXPECT_EQ(rig.voice->oscVelocity[0], 1.0f) << "the Acoustic engine takes velocity itself";
}

TEST(VoiceControlTest, FramesCarryTheNoteAndContext)
{
    VoiceRig rig;
    rig.set("voice_globalVel", 1.0f);
    rig.set("oscA_uniVoices", 7.0f);
    rig.set("oscA_b2Mode", 4.0f);
    rig.set("oscA_b2Src", 12.0f);
    // Not a whole number, to show that modes round to the nearest: the frame must hold 3.
    rig.set("oscA_m3", 2.6f);
    rig.build();
    rig.ctx.quality = 2;
    rig.ctx.tuning = 432.0f;
    rig.ctx.bend = 2.0f;
    rig.ctx.mpeOn = 1;
    rig.ctx.mpeBendRange = 24.0f;
    rig.start(60, 0.5f);
    // Written after start and therefore picked up by the control call below. Half of the 24
    // semitone range adds 12, so with the bend of 2 the pitch is 60 + 2 + 12 = 74.
    rig.voice->mpeBend = 0.5f;
    rig.voice->pressure = 0.3f;
    rig.control();
    const osc::FrameParams& f = rig.voice->frames[0];
    EXPECT_EQ(f.pitch, 60.0f + 2.0f + 12.0f);
    EXPECT_EQ(f.tuning, 432.0f);
    EXPECT_EQ(f.quality, 2);
    EXPECT_EQ(f.uniVoices, 7);
    EXPECT_EQ(f.blendMode[1], 4);
    EXPECT_EQ(f.blendSource[1], 12);
    EXPECT_EQ(f.modes[2], 3);
    EXPECT_EQ(f.velocity, 0.5f);
    EXPECT_EQ(f.pressure, 0.3f);
    EXPECT_TRUE(f.gate);
    EXPECT_EQ(rig.voice->oscVelocity[0], 0.5f);
    EXPECT_EQ(rig.voice->noiseVelocity, 0.5f);
    rig.voice->release(rig.ctx);
    // The gate in the frame is refreshed by a control step, so one is needed after the release.
    rig.control();
    EXPECT_FALSE(rig.voice->frames[0].gate);
}

TEST(VoiceControlTest, OscillatorsRunWhenPlayedOrReadAsBlendSources)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> values;
        // Bit k set means the note may play oscillator k; 255 allows all eight.
        uint8_t mask;
        int enabled; // bit k: oscillator k rendered
        int audible; // bit k: oscillator k mixed
    } cases[] = {
        {"only A plays", {}, 255, 0b0001, 0b0001},
        {"B off but A's blend source", {{"oscA_b1Mode", 1}, {"oscA_b1Src", 1}}, 255, 0b0011, 0b0001},
        {"blend sources of blend sources",
         {{"oscA_b1Mode", 1}, {"oscA_b1Src", 1}, {"oscB_b3Mode", 5}, {"oscB_b3Src", 3}},
         255,
         0b1011,
         0b0001},
        {"C soloed", {{"oscC_on", 1}, {"oscC_solo", 1}}, 255, 0b0101, 0b0100},
        {"C soloed and blending from A",
         {{"oscC_on", 1}, {"oscC_solo", 1}, {"oscC_b4Mode", 2}, {"oscC_b4Src", 0}},
         255,
         0b0101,
         0b0100},
        {"A muted", {{"oscA_mute", 1}}, 255, 0b0001, 0b0000},
        {"the note does not play A", {{"oscB_on", 1}}, 0b0010, 0b0010, 0b0010},
        {"no engine set for E", {{"oscE_b1Mode", 1}, {"oscA_b1Mode", 1}, {"oscA_b1Src", 4}}, 255, 0b0001, 0b0001},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        for (const auto& [id, v] : c.values)
            rig.set(id, v);
        rig.build();
        rig.voice->start(rig.ctx, 60, 0.8f, 0, 0, -1, c.mask, 1, 3u, VoiceRig::kNoGlide, 0.0f, 0.5f, false);
        rig.control();
        int enabled = 0, audible = 0;
        // The flags are 0 or 1, so shifting each by its index rebuilds the bit masks of the table.
        for (int k = 0; k < 8; ++k) {
            enabled |= rig.voice->enabled[size_t(k)] << k;
            audible |= rig.voice->audible[size_t(k)] << k;
            EXPECT_EQ(rig.voice->started[size_t(k)], rig.voice->enabled[size_t(k)]) << c.name << " " << k;
            // Ramps must be set up for exactly the oscillators that run, including those only read
            // as blend sources.
            EXPECT_EQ(rig.voice->oscRamps[size_t(k)].direct.initialised, rig.voice->enabled[size_t(k)]) << c.name;
        }
        EXPECT_EQ(enabled, c.enabled) << c.name;
        EXPECT_EQ(audible, c.audible) << c.name;
    }
}

// The effect voice computes its modulation only: envelope 0 moves 32 samples
// per step, nothing of the oscillators, noise or filters is prepared and
// rendering leaves the buses alone.
TEST(VoiceControlTest, EffectVoiceRunsItsModulationOnly)
{
    VoiceRig rig(test::scriptFactories(), true);
    rig.set("noise1_on", 1.0f);
    rig.route("fx01_p1", ModSrc::Env1, 0.5f);
    rig.route("env3_attack", ModSrc::Lfo1, 0.5f);
    rig.build();
    Voice& v = *rig.voice;
    // The voice is activated by hand and only its envelopes are triggered; no note is started.
    v.active = 1;
    v.noteOnEnvelopes(false);
    for (int step = 0; step < 4; ++step)
        rig.control();
    // Four steps of 32 samples are 128 of the attack's 240, so the level is near 0.53.
    EXPECT_NEAR(v.envelopes[0].level, 128.0f / 240.0f, 0.01f);
    EXPECT_GT(v.envelopes[2].level, 0.0f); // within the patch's envelope count
    EXPECT_EQ(v.envelopes[10].stage, mod::EnvStage::Delay) << "not needed, not advanced";
    EXPECT_NE(v.lfoValues[0], 0.5f);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(v.enabled[size_t(k)], 0);
    EXPECT_EQ(v.noiseOn[0], 0);
    EXPECT_EQ(v.noiseRamps[0].direct.initialised, 0);

    // A marker value that a render adding to or clearing a bus would change.
    for (int b = 0; b < VoiceRig::kBuses; ++b)
        std::fill_n(rig.busL[b], 32, 7.0f);
    EXPECT_TRUE(v.render(rig.ctx, rig.left.data(), rig.right.data(), 0, 32));
    for (int b = 0; b < VoiceRig::kBuses; ++b)
        EXPECT_EQ(rig.busL[b][31], 7.0f);
    EXPECT_NEAR(v.envelopes[0].level, 128.0f / 240.0f, 0.01f) << "rendering does not move the envelope";
}

} // namespace
} // namespace vtl
