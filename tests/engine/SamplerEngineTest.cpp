#include "EngineRig.h"
#include "SamplerEngineRig.h"

#include "content/SampleData.h"
#include "engine/ContentCache.h"
#include "patch/Graph.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vtl {
namespace {

using test::constantSample;
using test::EngineRig;
using test::indexSample;
using test::kF;
using test::samplerRig;

// The last frame whose left output is above `eps`, -1 for none.
int lastSound(const EngineRig& rig, float eps = 1e-6f)
{
    for (size_t i = rig.outL.size(); i-- > 0;)
        if (std::abs(rig.outL[i]) > eps)
            return int(i);
    return -1;
}

TEST(SamplerEngineTest, PlaysTheSliceAtTheNotesOffsetAndPitch)
{
    // "Track" key mode, root 60: note 62 plays slice 2 of 8, two semitones up.
    auto rig = samplerRig(indexSample());
    rig->set("chopA_keyMode", 1.0f);
    rig->run(512);
    rig->note(62, 1.0f, 100);
    rig->run(512);
    rig->runBlocks(8192);
    const int start = 512 + 100;
    for (int i = 512; i < start; ++i)
        ASSERT_EQ(rig->outL[size_t(i)], 0.0f) << i;
    EXPECT_GT(rig->outL[size_t(start + 1)], 0.0f);
    // After the slice's 2 ms attack: slice 2 starts at frame 12000.
    const double ratio = std::exp2(2.0 / 12.0);
    for (int k = 200; k < 5000; k += 331)
        EXPECT_NEAR(double(rig->outL[size_t(start + k)]) * kF, 12000.0 + k * ratio, 0.1) << k;
    const double slope = double(rig->outL[size_t(start + 4200)] - rig->outL[size_t(start + 200)]) * kF / 4000.0;
    EXPECT_NEAR(slope, ratio, 1e-4);
    EXPECT_NEAR(double(lastSound(*rig)), start + 6000 / ratio, 2.0);
}

TEST(SamplerEngineTest, PlaysAFactorySampleOnLayerA)
{
    // Layer A names factory sample 2176; the content cache renders it and the
    // root note plays slice 0 of 8 as stored, after the slice's 2 ms attack.
    PatchData patch;
    patch.chop.layers[0].factoryIndex = 2176;
    ContentCache cache;
    const ContentSet content = cache.resolve(params().defaults(), patch, EngineRig::kRate);
    ASSERT_TRUE(content.chop[0]);
    const SampleData& sample = *content.chop[0];
    ASSERT_EQ(sample.name, "Willow Vox Ah");
    ASSERT_GT(sample.numFrames, 8 * 4096);

    auto rig = samplerRig(content.chop[0]);
    rig->set("chopA_keyMode", 1.0f);
    rig->run(512);
    rig->note(60, 1.0f, 0);
    rig->runBlocks(4096);
    double energy = 0.0;
    for (int k = 200; k < 4000; ++k) {
        ASSERT_NEAR(rig->outL[size_t(512 + k)], sample.left[size_t(k)], 1e-5f) << k;
        energy += double(sample.left[size_t(k)]) * sample.left[size_t(k)];
    }
    EXPECT_GT(energy, 1e-3); // the compared stretch is sound, not silence
}

TEST(SamplerEngineTest, LoopWaitsForThePedalAndStopsOnAllNotesOff)
{
    auto rig = samplerRig(constantSample());
    rig->set("chopA_pitchMode", 0.0f);
    rig->set("chopA_loop", 1.0f);
    rig->event(NoteEvent::Sustain, 1.0f, 0);
    rig->note(60, 1.0f, 10);
    rig->run(512);
    rig->note(60, 0.0f, 0, false);
    rig->runBlocks(48000 * 2);
    EXPECT_NEAR(rig->outL.back(), 0.5f, 1e-5); // the loop rings on past the sample's length
    const int up = int(rig->outL.size());
    rig->event(NoteEvent::Sustain, 0.0f, 0);
    rig->runBlocks(8192);
    EXPECT_NEAR(double(lastSound(*rig, 0.5e-4f)), up + 2400, 10.0); // the 50 ms release

    rig->note(64, 1.0f, 0);
    rig->runBlocks(4096);
    EXPECT_NEAR(rig->outL.back(), 0.5f, 1e-5);
    const int off = int(rig->outL.size());
    rig->event(NoteEvent::AllNotesOff, 0.0f, 0);
    rig->runBlocks(8192);
    EXPECT_NEAR(double(lastSound(*rig, 0.5e-4f)), off + 2400, 10.0);
}

TEST(SamplerEngineTest, PanicAndStopFadeReachTheSampler)
{
    auto rig = samplerRig(constantSample());
    rig->set("chopA_pitchMode", 0.0f);
    rig->set("chopA_loop", 1.0f);
    rig->note(60, 1.0f, 0);
    rig->runBlocks(2048);
    rig->engine->requestPanic();
    const int panic = int(rig->outL.size());
    rig->runBlocks(2048);
    EXPECT_LT(lastSound(*rig), panic + 144 + 1);

    rig->note(60, 1.0f, 0);
    rig->runBlocks(2048);
    EXPECT_NEAR(rig->outL.back(), 0.5f, 1e-5);
    rig->engine->requestStopFade();
    const int stop = int(rig->outL.size());
    rig->runBlocks(4096);
    // The output fades over 10 ms; the sampler's voice is cut with it and
    // stays silent when the output opens again.
    EXPECT_LT(lastSound(*rig), stop + 480 + 144 + 64);
    EXPECT_EQ(rig->outL.back(), 0.0f);
}

} // namespace
} // namespace vtl
