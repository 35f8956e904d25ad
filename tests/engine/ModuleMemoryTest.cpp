#include "EngineRig.h"

#include "common/AllocationCounter.h"
#include "patch/Graph.h"
#include "platform/ZeroedBlock.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

// Bytes in use: the heap's and the page blocks'.
double heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd + platform::ZeroedBlock::heldBytes());
}

// Bytes of the memories of four Shapers (37.8 s of samples each) and four
// Glitches (20 s each), less a little.
constexpr double kModuleBytes = 4.0 * (37.0 + 19.9) * EngineRig::kRate * sizeof(float);

// Every Glitch, then every Shaper, as a node on the master mix.
void addAllModules(PatchData& patch)
{
    for (int k = 0; k < kNumGlitches; ++k)
        patch.graph.addNode(graph::NodeKind::Glitch, k, 100.0f * float(k), 500.0f);
    for (int k = 0; k < kNumShapers; ++k)
        patch.graph.addNode(graph::NodeKind::Shaper, k, 100.0f * float(k), 400.0f);
}

// Shaper 1 gates the mix with its first lane in time with the song, and
// Glitch 2 fires on every quarter.
void switchOnModules(EngineRig& rig)
{
    rig.set("shaper1_on", 1.0f);
    rig.set("shaper1_l1_on", 1.0f);
    rig.set("shaper1_l1_trig", 0.0f);
    rig.set("glitch2_on", 1.0f);
    rig.set("glitch2_clock", 1.0f);
    rig.set("glitch2_chance", 99.0f);
    rig.set("glitch2_chaos", 100.0f);
    rig.set("glitch2_quant", 0.0f);
}

float rms(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return float(std::sqrt(s / double(to - from)));
}

// A patch that takes up the modules only after it has played: the memories
// are made with the snapshot, and the blocks that render with it first
// allocate nothing, yet the modules work from the first of them.
TEST(ModuleMemory, AModuleTakenUpLaterGetsItsMemoryBeforeTheAudioThreadSeesIt)
{
    EngineRig rig(true);
    switchOnModules(rig);
    rig.time.playing = true;
    const size_t frames = 4 * 24000;
    std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
    for (size_t i = 0; i < frames; ++i)
        inL[i] = inR[i] = 0.5f * float(std::sin(2.0 * 3.14159265358979 * 1000.0 * double(i) / EngineRig::kRate));
    SynthEngine& e = *rig.engine;
    EventList events;
    const int block = 480;
    e.process(rig.snapshot.get(), rig.values.data(), events, inL.data(), inR.data(), outL.data(), outR.data(), block,
              rig.time);
    for (const auto& m : rig.snapshot->shaperMemory)
        EXPECT_EQ(m, nullptr);
    for (const auto& m : rig.snapshot->glitchMemory)
        EXPECT_EQ(m, nullptr);

    addAllModules(rig.patch);
    const double before = heapBytes();
    rig.build();
    EXPECT_GT(heapBytes() - before, kModuleBytes);
    for (int k = 0; k < kNumShapers; ++k)
        EXPECT_NE(rig.snapshot->shaperMemory[size_t(k)], nullptr) << k;
    for (int k = 0; k < kNumGlitches; ++k)
        EXPECT_NE(rig.snapshot->glitchMemory[size_t(k)], nullptr) << k;

    rig.time.position = 0.0;
    const double quarter = EngineRig::kRate * 60.0 / rig.time.tempo;
    {
        test::AllocationScope scope;
        for (size_t done = 0; done < frames; done += block) {
            e.process(rig.snapshot.get(), rig.values.data(), events, inL.data() + done, inR.data() + done,
                      outL.data() + done, outR.data() + done, block, rig.time);
            rig.time.position += double(block) / quarter;
        }
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_EQ(scope.locks(), 0u);
    }
    // The gate opens and closes in each 12000-frame cycle.
    const float level = 0.5f / std::sqrt(2.0f);
    for (size_t at = 12000; at + 12000 <= frames; at += 12000) {
        EXPECT_GT(rms(outL, at + 600, at + 5400) / level, 0.5f) << at;
        EXPECT_LT(rms(outL, at + 6600, at + 11400) / level, 1e-2f) << at;
    }
    EXPECT_GE(peek(e.live().glitchState[4][1]), 1.0f); // Glitch 2 fired
}

// A new rate leaves the memories of the old one with the snapshots holding
// them: a Shaper handed them passes its input through instead of running on
// memories sized for another rate, and the next snapshot brings new ones.
TEST(ModuleMemory, ANewRateWaitsForMemoriesOfThatRate)
{
    EngineRig rig(true);
    switchOnModules(rig);
    rig.set("glitch2_on", 0.0f);
    addAllModules(rig.patch);
    rig.build();
    rig.time.playing = true;
    rig.inL.assign(size_t(4 * 24000), 0.0f);
    for (size_t i = 0; i < rig.inL.size(); ++i)
        rig.inL[i] = 0.5f * float(std::sin(0.05 * double(i)));
    rig.inR = rig.inL;
    rig.runBlocks(24000, 480);
    const float level = 0.5f / std::sqrt(2.0f);
    EXPECT_LT(rms(rig.outL, 12000 + 6600, 12000 + 11400) / level, 1e-2f); // gated at 48 kHz

    constexpr double kRate = 96000.0;
    rig.pool.prepare(kRate, 480);
    rig.engine->prepare(kRate, 480);
    rig.time.sampleRate = kRate;
    rig.time.position = 0.0;
    // The old snapshot's memories are of 48 kHz: the mix passes. (Driven
    // here, not through the rig, which would hand the snapshot new memories.)
    std::vector<float> outL(24000), outR(24000);
    for (size_t done = 0; done < outL.size(); done += 480) {
        rig.engine->process(rig.snapshot.get(), rig.values.data(), rig.events, rig.inL.data() + done,
                            rig.inR.data() + done, outL.data() + done, outR.data() + done, 480, rig.time);
        rig.time.position += 480.0 / (kRate * 60.0 / rig.time.tempo);
    }
    EXPECT_NEAR(rms(outL, 2400, 24000) / level, 1.0f, 0.02f);

    rig.build();
    rig.time.position = 0.0;
    rig.outL.clear();
    rig.runBlocks(3 * 24000, 480);
    // A gate cycle is 24000 frames at 96 kHz.
    EXPECT_GT(rms(rig.outL, 24000 + 1200, 24000 + 10800) / level, 0.5f);
    EXPECT_LT(rms(rig.outL, 24000 + 13200, 24000 + 22800) / level, 1e-2f);
}

// An instance whose patch runs no Shaper or Glitch holds none of their
// memory; taking them up adds it, and dropping them gives it back.
TEST(ModuleMemory, OnlyModulesInTheGraphHoldMemory)
{
    for (const bool effect : {true, false}) {
        SCOPED_TRACE(effect ? "effect build" : "instrument build");
        const double start = heapBytes();
        double plain = 0.0, full = 0.0;
        {
            EngineRig rig(effect);
            rig.run(512);
            plain = heapBytes() - start;
        }
        {
            EngineRig rig(effect);
            addAllModules(rig.patch);
            rig.build();
            rig.run(512);
            full = heapBytes() - start;

            // Dropped from the patch: the memory goes with the last snapshot holding it.
            rig.patch = PatchData::makeDefault(effect);
            rig.build();
            rig.run(512);
            rig.retired.clear();
            EXPECT_LT(heapBytes() - start, plain + 0.05 * kModuleBytes);
        }
        EXPECT_GT(full - plain, kModuleBytes);
    }
}

} // namespace
} // namespace vtl
