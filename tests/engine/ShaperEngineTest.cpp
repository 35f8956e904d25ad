/*
 * Runs the engine as an effect over a test signal and measures what the Shaper makes of it. Each
 * test sets lane parameters, hands the rig ready-made graph steps and runs blocks, then reads the
 * output's RMS or the lane position the engine publishes. The gate tests share one input and one
 * check: gateShaper fills the input before the run, and expectGated needs the full four seconds of
 * output.
 */
#include "EngineRig.h"

#include "common/TestSignals.h"
#include "patch/GraphCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

// A cabled step names the buses it reads and the one it writes; the step on the master mix has no
// inputs and passes -1 as its bus.
graph::Step shaperStep(int inst, int bus, std::vector<int32_t> inputs)
{
    graph::Step s;
    s.kind = graph::NodeKind::Shaper;
    s.inst = inst;
    s.bus = bus;
    s.inputs = std::move(inputs);
    return s;
}

using test::rms;

// Shaper 1 with its first lane (the default gate) on and synced to the song.
void gateShaper(EngineRig& rig)
{
    rig.set("shaper1_on", 1.0f);
    rig.set("shaper1_l1_on", 1.0f);
    rig.set("shaper1_l1_trig", 0.0f);
    rig.time.playing = true;
    rig.inL.resize(96000 * 2);
    rig.inR.resize(rig.inL.size());
    for (size_t i = 0; i < rig.inL.size(); ++i)
        rig.inL[i] = rig.inR[i] = 0.5f * float(std::sin(2.0 * 3.14159265358979 * 1000.0 * double(i) / 48000.0));
}

// A gate cycle is 12000 frames, open in the first half and shut in the second. The windows keep
// 600 frames clear of the edges, and the first cycle is not checked. The last window ends at 15 *
// 12000 + 11400 = 191400, just inside the 192000 frames of input.
void expectGated(const EngineRig& rig)
{
    const float level = 0.5f / std::sqrt(2.0f);
    for (size_t e = 1; e < 16; ++e) {
        const size_t at = e * 12000;
        EXPECT_NEAR(rms(rig.outL, at + 600, at + 5400) / level, 1.0f, 0.03f) << e;
        EXPECT_LT(rms(rig.outL, at + 6600, at + 11400) / level, 1e-3f) << e;
    }
}

TEST(ShaperEngine, CabledShaperGatesItsBus)
{
    EngineRig rig(true);
    gateShaper(rig);
    rig.graph({shaperStep(0, 40, {SynthEngine::kInputBus})}, {40}, 41);
    rig.runBlocks(96000 * 2, 480);
    expectGated(rig);
}

TEST(ShaperEngine, UncabledShaperRunsOnTheMasterMix)
{
    EngineRig rig(true);
    gateShaper(rig);
    rig.graph({}, {SynthEngine::kInputBus}, 18);
    rig.snapshot->graph.postSteps.push_back(shaperStep(0, -1, {}));
    // 333 does not divide the 12000-frame cycle, so the gate's edges fall at shifting places
    // within the blocks.
    rig.runBlocks(96000 * 2, 333);
    expectGated(rig);
    // Without the module's parameters switched on the mix passes unchanged.
    EngineRig plain(true);
    gateShaper(plain);
    plain.set("shaper1_on", 0.0f);
    plain.graph({}, {SynthEngine::kInputBus}, 18);
    plain.snapshot->graph.postSteps.push_back(shaperStep(0, -1, {}));
    plain.runBlocks(24000, 512);
    // This window spans one whole gate cycle: a working gate would bring the RMS down from 0.354
    // to about 0.25.
    EXPECT_NEAR(rms(plain.outL, 12000, 24000), 0.5f / std::sqrt(2.0f), 1e-3f);
}

TEST(ShaperEngine, MidiLaneRestartsOnNoteStarts)
{
    EngineRig rig(true);
    rig.set("shaper1_on", 1.0f);
    rig.set("shaper1_l1_on", 1.0f);
    rig.set("shaper1_l1_trig", 3.0f);
    rig.set("shaper1_l1_rate", 7.0f);
    rig.graph({shaperStep(0, 40, {SynthEngine::kInputBus})}, {40}, 41);
    rig.inL.assign(48000, 0.0f);
    rig.inR.assign(48000, 0.0f);
    rig.runBlocks(4800, 480);
    // The lane must already have moved, or a small position after the note would not prove a
    // restart.
    const float before = peek(rig.engine->live().shaperLaneHead[0][0]);
    EXPECT_GT(before, 0.0f);
    rig.note(60, 0.8f, 100);
    rig.run(480);
    // 8 bars at 120 BPM: 768000 samples a cycle; the restart came 379 frames
    // before the block's end.
    EXPECT_NEAR(peek(rig.engine->live().shaperLaneHead[0][0]), 379.0f / 768000.0f, 1e-7f);
    EXPECT_EQ(peek(rig.engine->live().shaperState[0]), 0.0f);
}

// A DELAY and a GRAIN lane on a cabled Shaper: the echoes and grains go on
// sounding after the input stops.
TEST(ShaperEngine, DelayAndGrainLanesSound)
{
    EngineRig rig(true);
    rig.set("shaper1_on", 1.0f);
    rig.set("shaper1_l1_on", 1.0f);
    rig.set("shaper1_l1_kind", 9.0f);
    rig.set("shaper1_l1_type", 0.0f);
    rig.set("shaper1_l1_k2", 60.0f);
    rig.set("shaper1_l2_on", 1.0f);
    rig.set("shaper1_l2_kind", 14.0f);
    rig.set("shaper1_l2_type", 0.0f);
    rig.time.playing = true;
    rig.graph({shaperStep(0, 40, {SynthEngine::kInputBus})}, {40}, 41);
    rig.inL.assign(96000, 0.0f);
    for (size_t i = 0; i < 48000; ++i)
        rig.inL[i] = 0.5f * float(std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / 48000.0));
    rig.inR = rig.inL;
    rig.runBlocks(96000, 512);
    // The level checks below read only the left channel up to frame 60000; this loop covers both
    // channels to the end.
    for (size_t i = 0; i < rig.outL.size(); ++i)
        ASSERT_TRUE(std::isfinite(rig.outL[i]) && std::isfinite(rig.outR[i])) << i;
    EXPECT_GT(rms(rig.outL, 48000, 60000), 1e-3f);
    EXPECT_GT(rms(rig.outL, 0, 48000), 0.2f);
}

} // namespace
} // namespace vtl
