#include "engine/VoiceRig.h"

#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vtl {
namespace {

using test::VoiceRig;

// Default envelope 1: attack 5 ms, decay 0.2 s to 0.7, release 0.3 s. A
// constant engine output of 1 at level 0.5 and centre pan gives 0.5 per
// channel; the buses get half the envelope level of that.
TEST(VoiceTest, DefaultPatchFollowsItsAmplitudeEnvelope)
{
    VoiceRig rig;
    rig.build();
    rig.start(60, 1.0f);
    ASSERT_TRUE(rig.voice->active);

    ASSERT_TRUE(rig.run(24000));
    const std::vector<float>& out = rig.outL[0];
    const auto peak = std::max_element(out.begin(), out.begin() + 2000);
    EXPECT_NEAR(*peak, 0.25f, 1e-6f);
    EXPECT_NEAR(double(peak - out.begin()), 239.0, 1.0); // end of the 240-sample attack
    EXPECT_NEAR(out[240 + 4800], 0.25f * 0.85f, 1e-4f);  // half way down the linear decay
    EXPECT_NEAR(out[240 + 9600 + 100], 0.25f * 0.7f, 1e-4f);
    EXPECT_NEAR(out[23999], 0.25f * 0.7f, 1e-6f);
    EXPECT_EQ(rig.outR[0][5000], out[5000]);
    for (int b = 1; b < VoiceRig::kBuses; ++b)
        EXPECT_EQ(*std::max_element(rig.outL[size_t(b)].begin(), rig.outL[size_t(b)].end()), 0.0f) << "bus " << b;

    // Release at sample 24000: a linear 14400-sample fall, the voice ends in
    // the control period that completes it.
    rig.voice->release(rig.ctx);
    EXPECT_TRUE(rig.run(14368));
    EXPECT_NEAR(out[24000 + 7200], 0.25f * 0.7f * 0.5f, 1e-4f);
    EXPECT_FALSE(rig.run(32));
    EXPECT_FALSE(rig.voice->active);
    EXPECT_EQ(rig.voice->started[0], 0);
    EXPECT_FALSE(rig.run(64));
    EXPECT_EQ(out.back(), 0.0f);
}

TEST(VoiceTest, DefaultPatchWithTheBuiltInEngineSoundsAndEnds)
{
    ASSERT_NE(osc::makeEngine(osc::EngineType::Wavetable), nullptr);
    VoiceRig rig(InstancePool::Factories{});
    rig.build();
    rig.start(57, 1.0f);
    ASSERT_TRUE(rig.run(4800));
    double energy = 0.0;
    for (float v : rig.outL[0]) {
        ASSERT_TRUE(std::isfinite(v));
        energy += double(v) * v;
    }
    EXPECT_GT(std::sqrt(energy / 4800.0), 0.01);
    rig.voice->release(rig.ctx);
    EXPECT_TRUE(rig.run(14400 - 32));
    EXPECT_FALSE(rig.run(32));
}

TEST(VoiceTest, GlideCurvesFollowThePowerLaw)
{
    struct Case {
        float curve;
        float power;
    } cases[] = {{0.5f, 1.0f}, {0.0f, 4.0f}, {1.0f, 0.25f}, {-1.0f, 4.0f}, {0.75f, 0.5f}, {2.0f, 0.25f}};
    for (const Case& c : cases) {
        Glide g;
        g.from = g.to = 48.0f;
        g.start(60.0f, 0.1f, c.curve);
        EXPECT_EQ(g.value(), 48.0f);
        g.elapsed = 0.05f;
        EXPECT_NEAR(g.value(), 48.0f + 12.0f * std::pow(0.5f, c.power), 1e-4f) << "curve " << c.curve;
        g.elapsed = 0.1f;
        EXPECT_EQ(g.value(), 60.0f);
    }
    Glide flat;
    flat.start(62.0f, -1.0f, 0.5f);
    EXPECT_EQ(flat.time, 0.0f);
    EXPECT_EQ(flat.value(), 62.0f);
}

// A 0.1 s glide from 48 at 48 kHz takes 150 control steps of 32 samples.
TEST(VoiceTest, GlideReachesItsTargetInTheSetTime)
{
    VoiceRig rig;
    rig.set("oscB_on", 1.0f);
    rig.set("oscB_porta", 0.2f); // the oscillator glide of B, 0.2 s
    rig.build();
    rig.start(60, 1.0f, 7, 48.0f, 0.1f);
    EXPECT_EQ(rig.voice->frames[0].pitch, 48.0f);
    EXPECT_EQ(rig.voice->frames[1].pitch, 48.0f);
    for (int step = 1; step <= 310; ++step) {
        rig.control();
        const float t = float(step) * 32.0f / 48000.0f;
        EXPECT_NEAR(rig.voice->frames[0].pitch, 48.0f + 12.0f * std::min(t / 0.1f, 1.0f), 1e-3f) << step;
        EXPECT_NEAR(rig.voice->frames[1].pitch, 48.0f + 12.0f * std::min(t / 0.2f, 1.0f), 1e-3f) << step;
        if (step == 149) {
            EXPECT_LT(rig.voice->frames[0].pitch, 60.0f - 0.05f);
        }
    }
    EXPECT_EQ(rig.voice->frames[0].pitch, 60.0f);
    EXPECT_EQ(rig.voice->frames[1].pitch, 60.0f);

    // Without a glide source, or with time 0, the pitch starts at the note.
    rig.voice->kill();
    rig.start(64, 1.0f, 7, VoiceRig::kNoGlide, 0.5f);
    EXPECT_EQ(rig.voice->pitchGlide.time, 0.0f);
    EXPECT_EQ(rig.voice->frames[0].pitch, 64.0f);
    EXPECT_EQ(rig.voice->oscGlides[1].from, 64.0f); // oscillator glide from the note itself
    EXPECT_EQ(rig.voice->oscGlides[1].time, 0.2f);
}

// 5 ms at 48 kHz: 1/240 per sample as a float; the 240th subtraction leaves a
// tiny residue and the 241st reaches 0, which ends the voice in that call.
TEST(VoiceTest, FadeEndsOnTheSampleThatReachesZero)
{
    VoiceRig rig;
    rig.set("env1_attack", 0.001f);
    rig.set("env1_sustain", 1.0f);
    rig.build();
    rig.start();
    ASSERT_TRUE(rig.run(64));
    rig.voice->beginFade(48000.0, 5.0f);
    EXPECT_EQ(rig.voice->fadeRate, 1.0f / 240.0f);
    ASSERT_TRUE(rig.run(240, 1));
    EXPECT_GT(rig.voice->fadeGain, 0.0f);
    EXPECT_LT(rig.voice->fadeGain, 1e-5f);
    EXPECT_FALSE(rig.run(1, 1));
    EXPECT_EQ(rig.voice->fadeGain, 0.0f);
    // The output follows the fade: half-way through it is half the level.
    EXPECT_NEAR(rig.outL[0][64 + 119], 0.25f * 0.5f, 1e-3f);

    // The next note on this voice attacks from silence, as the first did,
    // not from the level the fade cut off.
    const size_t restart = rig.outL[0].size();
    rig.start();
    ASSERT_TRUE(rig.run(64));
    for (size_t i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ(rig.outL[0][restart + i], rig.outL[0][i]) << i;
}

TEST(VoiceTest, FadeRatesKeepTheFasterOne)
{
    VoiceRig rig;
    rig.build();
    rig.voice->beginFade(48000.0, 5.0f);
    EXPECT_EQ(rig.voice->fadeRate, 0.0f) << "an idle voice does not fade";

    rig.start();
    rig.voice->beginFade(48000.0, 5.0f);
    rig.voice->beginFade(48000.0, 50.0f);
    EXPECT_EQ(rig.voice->fadeRate, 1.0f / 240.0f);
    rig.voice->beginFade(48000.0, 0.0f); // at least 1 ms
    EXPECT_EQ(rig.voice->fadeRate, 1.0f / 48.0f);
    rig.start(); // a fresh start clears the fade
    EXPECT_EQ(rig.voice->fadeRate, 0.0f);
    EXPECT_EQ(rig.voice->fadeGain, 1.0f);
}

TEST(VoiceTest, ReleaseAndKill)
{
    VoiceRig rig;
    rig.build();
    rig.start();
    ASSERT_TRUE(rig.run(96));
    EXPECT_EQ(rig.script(0).noteOns, 1);
    rig.voice->release(rig.ctx);
    rig.voice->release(rig.ctx);
    EXPECT_EQ(rig.script(0).noteOffs, 1);
    EXPECT_TRUE(rig.voice->released);
    EXPECT_EQ(rig.voice->envelopes[0].stage, mod::EnvStage::Release);
    EXPECT_TRUE(rig.voice->lfos[3].released);

    rig.voice->kill();
    EXPECT_FALSE(rig.voice->active);
    EXPECT_EQ(rig.voice->envelopes[0].stage, mod::EnvStage::Idle);
    EXPECT_EQ(rig.voice->started[0], 0);
    EXPECT_EQ(rig.voice->engineSetIds[0], 0u);
    EXPECT_EQ(rig.voice->oscRamps[0].direct.initialised, 0);
    EXPECT_FALSE(rig.run(32));
    EXPECT_EQ(rig.outL[0].back(), 0.0f);
}

TEST(VoiceTest, EngineNotesUseTheVoicesInstanceAndSeed)
{
    VoiceRig rig;
    rig.set("oscC_on", 1.0f);
    rig.build();
    rig.voice->index = 5;
    rig.start(60, 0.8f, 1234u);
    EXPECT_EQ(rig.script(0).noteOns, 1);
    EXPECT_EQ(rig.script(2).noteOns, 1);
    EXPECT_EQ(rig.script(2).lastStart.seed, 2u * 7919u + 1234u * 0x9E3779B1u);
    EXPECT_EQ(rig.voice->engineSetIds[2], rig.snapshot->engineSets[2]->serial);
    EXPECT_EQ(rig.voice->displayPosition(rig.snapshot.get(), 2), 0.0f);
    EXPECT_EQ(rig.voice->displayPosition(nullptr, 2), 0.0f);
    EXPECT_EQ(rig.voice->displayPosition(rig.snapshot.get(), 7), 0.0f); // no engine set
    // Later control steps do not start the note again.
    rig.run(320);
    EXPECT_EQ(rig.script(0).noteOns, 1);
}

// Start, control, render, release, fade and kill with every oscillator at
// 16 voices, both noise layers into both filters and the sub into filter 1.
TEST(VoiceTest, RunsWithoutAllocating)
{
    for (const bool builtIn : {false, true}) {
        VoiceRig rig(builtIn ? InstancePool::Factories{} : test::scriptFactories());
        rig.collect = false;
        for (int k = 0; k < 8; ++k) {
            const std::string p = oscPrefix(k);
            rig.set(p + "on", 1.0f);
            rig.set(p + "uniVoices", 16.0f);
            rig.set(p + "f1", 0.3f);
            rig.set(p + "sub", 0.2f);
        }
        rig.set("oscB_b1Mode", 1.0f);
        rig.set("oscB_b1", 0.5f);
        rig.set("oscB_b1Src", 8.0f); // noise
        rig.set("noise1_on", 1.0f);
        rig.set("noise2_on", 1.0f);
        rig.set("noise1_f1", 50.0f);
        rig.set("noise2_f2", 50.0f);
        rig.set("f1_sendSub", 1.0f);
        rig.set("filt_routing", 1.0f);
        rig.route("oscA_level", ModSrc::Lfo1, 0.3f);
        rig.route("oscA_cent", ModSrc::Random, 0.3f);
        rig.route("f1_cut", ModSrc(2), -0.4f);
        rig.build();
        rig.start(); // warms up every first-use path

        test::AllocationScope scope;
        rig.start(62, 0.7f, 99u);
        rig.run(3000, 7);
        rig.start(64, 0.7f, 99u, 62.0f, 0.1f, true);
        rig.run(500);
        rig.voice->snapshotChanged(rig.snapshot.get(), rig.snapshot.get());
        rig.voice->release(rig.ctx);
        rig.run(500);
        rig.voice->beginFade(48000.0, 5.0f);
        rig.run(500);
        rig.voice->kill();
        EXPECT_EQ(scope.count(), 0u) << (builtIn ? "built-in engines" : "script engines");
    }
}

} // namespace
} // namespace vtl
