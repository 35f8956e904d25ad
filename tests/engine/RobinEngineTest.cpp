#include "EngineRig.h"

#include "common/TestSignals.h"
#include "flow/FlowParams.h"
#include "flow/Robin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

using test::rmsFrom;

// MIDI In -> Robin -> oscillators A..D (the default patch's sources), with
// those four switched on and the Robin on.
void wireRobin(EngineRig& rig)
{
    const uint32_t robin = rig.patch.graph.addNode(graph::NodeKind::Robin, 0, 200, 300);
    rig.patch.graph.wireFlowNotes(robin);
    for (const char* osc : {"oscA_", "oscB_", "oscC_", "oscD_"})
        rig.set(std::string(osc) + "on", 1.0f);
    rig.set("robin1_on", 1.0f);
}

// The sounding voice that started last.
const Voice* newest(const SynthEngine& e)
{
    const Voice* best = nullptr;
    for (int i = 0; i < SynthEngine::kVoices; ++i) {
        const Voice* v = e.voice(i);
        if (v->active && v->fadeRate <= 0.0f && (best == nullptr || v->age > best->age))
            best = v;
    }
    return best;
}

constexpr int kNoteFrames = 12288;

// Plays note 69 `count` times, each held for kNoteFrames and followed by as
// much silence.
void playRepeats(EngineRig& rig, int count)
{
    for (int k = 0; k < count; ++k) {
        rig.note(69, 0.8f, 0);
        rig.runBlocks(kNoteFrames);
        rig.note(69, 0.0f, 0, false);
        rig.runBlocks(kNoteFrames);
    }
}

TEST(RobinEngineTest, StationsPlayTheirOscillatorsInTurn)
{
    // Oscillators A..D tuned 0, 3, 5 and 8 semitones up (no pitch is a
    // harmonic of another): each note's spectrum peaks at its station's pitch.
    EngineRig rig(false, InstancePool::Factories{});
    wireRobin(rig);
    const float coarse[] = {0.0f, 3.0f, 5.0f, 8.0f};
    const char* prefix[] = {"oscA_", "oscB_", "oscC_", "oscD_"};
    for (int k = 0; k < 4; ++k)
        rig.set(std::string(prefix[k]) + "coarse", coarse[k]);
    rig.set("env1_release", 0.01f);
    rig.build();
    ASSERT_EQ(rig.snapshot->graph.laneMasks[5], 0x0F);

    playRepeats(rig, 5);
    const int want[] = {0, 1, 2, 3, 0};
    for (int note = 0; note < 5; ++note) {
        const size_t from = size_t(note) * 2 * kNoteFrames + 2048;
        std::array<double, 4> m{};
        for (int k = 0; k < 4; ++k)
            m[size_t(k)] = EngineRig::magnitudeAt(rig.outL, from, 8192, 440.0 * std::exp2(coarse[k] / 12.0));
        const int best = int(std::max_element(m.begin(), m.end()) - m.begin());
        EXPECT_EQ(best, want[note]) << note;
        for (int k = 0; k < 4; ++k)
            if (k != best) {
                EXPECT_LT(m[size_t(k)], 0.05 * m[size_t(best)]) << note << " " << k;
            }
    }
    EXPECT_EQ(peek(rig.engine->live().robinState[0]), 0u);
    EXPECT_EQ(peek(rig.engine->live().robinState[1]), 1u);
    EXPECT_EQ(peek(rig.engine->live().robinState[2]), 5u);
    EXPECT_EQ(peek(rig.engine->live().robinState[3]), 4u);
}

TEST(RobinEngineTest, OnlyPlayableOscillatorsJoinTheRotation)
{
    // Oscillator C off: the rotation is A, B, D.
    EngineRig rig;
    wireRobin(rig);
    rig.set("oscC_on", 0.0f);
    rig.build();
    std::vector<int> masks;
    for (int k = 0; k < 4; ++k) {
        rig.note(60 + k, 0.8f, 0);
        rig.run(512);
        ASSERT_NE(newest(*rig.engine), nullptr);
        masks.push_back(newest(*rig.engine)->oscMask);
        EXPECT_EQ(newest(*rig.engine)->lane, SynthEngine::kRobinLane);
        rig.note(60 + k, 0.0f, 0, false);
        rig.run(512);
    }
    EXPECT_EQ(masks, (std::vector<int>{1, 2, 8, 1}));
    EXPECT_EQ(peek(rig.engine->live().robinState[3]), 3u);
}

TEST(RobinEngineTest, ArpNotesPassThroughTheRobin)
{
    // MIDI In -> Arp 1 -> Robin -> oscillators: each Arp step goes to the
    // next station.
    EngineRig rig;
    const uint32_t arp = rig.patch.graph.addNode(graph::NodeKind::Arp, 0, 200, 300);
    rig.patch.graph.wireFlowNotes(arp);
    wireRobin(rig);
    rig.set("arp1_on", 1.0f);
    const auto& rates = flow::noteRateNames();
    rig.set("arp1_rate", float(std::find(rates.begin(), rates.end(), "1/16") - rates.begin()));
    rig.build();
    ASSERT_TRUE(rig.snapshot->graph.arpActive[0]);
    ASSERT_TRUE(rig.snapshot->graph.robinActive);
    ASSERT_EQ(rig.snapshot->graph.robinInputs, 0x02); // Arp 1 only

    rig.note(60, 1.0f, 0);
    std::vector<int> masks;
    std::vector<int> lanes;
    uint64_t seen = 0;
    for (int done = 0; done < 30000; done += 500) {
        rig.run(500);
        const Voice* v = newest(*rig.engine);
        if (v != nullptr && v->age != seen && !v->released) {
            seen = v->age;
            masks.push_back(v->oscMask);
            lanes.push_back(v->lane);
        }
    }
    EXPECT_EQ(masks, (std::vector<int>{1, 2, 4, 8, 1}));
    EXPECT_EQ(lanes, std::vector<int>(5, SynthEngine::kRobinLane));
}

TEST(RobinEngineTest, LevelLeansScaleEachStation)
{
    // All four oscillators at one pitch: with "Level" 100 each station's note
    // is louder or softer by its lean times 6 dB.
    std::array<std::vector<double>, 2> levels;
    for (int pass = 0; pass < 2; ++pass) {
        EngineRig rig(false, InstancePool::Factories{});
        wireRobin(rig);
        rig.set("env1_release", 0.01f);
        rig.set("robin1_level", pass == 0 ? 0.0f : 100.0f);
        rig.build();
        playRepeats(rig, 4);
        for (int note = 0; note < 4; ++note)
            levels[size_t(pass)].push_back(rmsFrom(rig.outL, size_t(note) * 2 * kNoteFrames + 4096, 8192));
    }
    for (int s = 0; s < 4; ++s) {
        ASSERT_GT(levels[0][size_t(s)], 1e-3) << s;
        const double db = 20.0 * std::log10(levels[1][size_t(s)] / levels[0][size_t(s)]);
        EXPECT_NEAR(db, flow::Robin::kLeanLevel[size_t(s)] * 6.0, 0.05) << s;
    }
}

TEST(RobinEngineTest, GlideOverlapAndRetrig)
{
    // "Glide" 100: a second note glides in over 340 ms; 0 jumps.
    for (const float glide : {100.0f, 0.0f}) {
        EngineRig rig;
        wireRobin(rig);
        rig.set("robin1_glide", glide);
        rig.build();
        rig.note(60, 0.8f, 0);
        rig.note(60, 0.0f, 100, false);
        rig.note(72, 0.8f, 200);
        rig.runBlocks(4800); // 100 ms
        const Voice* v = newest(*rig.engine);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->note, 72);
        if (glide > 0.0f) {
            EXPECT_FLOAT_EQ(v->pitchGlide.time, 0.34f);
            EXPECT_GT(v->pitchGlide.value(), 60.5f);
            EXPECT_LT(v->pitchGlide.value(), 71.5f);
        } else {
            EXPECT_EQ(v->pitchGlide.value(), 72.0f);
        }
    }

    // "Overlap" 0 with "Fade" 100: released Robin voices fade over 5 ms when
    // the next note starts; "Overlap" 100 lets them ring.
    for (const float overlap : {0.0f, 100.0f}) {
        EngineRig rig;
        wireRobin(rig);
        rig.set("env1_release", 2.0f);
        rig.set("robin1_overlap", overlap);
        rig.set("robin1_fade", 100.0f);
        rig.build();
        rig.note(60, 0.8f, 0);
        rig.note(60, 0.0f, 100, false);
        rig.run(512);
        const Voice* first = rig.engine->voice(0);
        ASSERT_TRUE(first->active && first->released);
        rig.note(64, 0.8f, 0);
        rig.run(64);
        if (overlap == 0.0f) {
            EXPECT_FLOAT_EQ(first->fadeRate, float(1.0 / (EngineRig::kRate * 0.005)));
            rig.runBlocks(512);
            EXPECT_FALSE(first->active);
        } else {
            EXPECT_EQ(first->fadeRate, 0.0f);
            rig.runBlocks(512);
            EXPECT_TRUE(first->active);
        }
    }

    // "Retrig" in Legato mode: the second held note starts a voice of its
    // own instead of bending the first.
    for (const float retrig : {1.0f, 0.0f}) {
        EngineRig rig;
        wireRobin(rig);
        rig.set("voice_mode", 2.0f);
        rig.set("robin1_retrig", retrig);
        rig.set("robin1_legato", 1.0f); // "New": the held key does not keep the station
        rig.build();
        rig.note(60, 0.8f, 0);
        rig.run(512);
        rig.note(64, 0.8f, 0);
        rig.run(512);
        const Voice* v = newest(*rig.engine);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->note, 64);
        EXPECT_EQ(v->index, retrig > 0.5f ? 1 : 0) << retrig;
    }
}

TEST(RobinEngineTest, RobinOffLeavesNotesPlain)
{
    // A note distributed with a level lean, then the Robin off: the same
    // note reaches every oscillator the Robin reaches, with no lean left over.
    EngineRig rig;
    wireRobin(rig);
    rig.set("robin1_level", 100.0f);
    rig.build();
    rig.note(60, 0.8f, 0);
    rig.run(512);
    const Voice* v = newest(*rig.engine);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->oscMask, 0x01);
    EXPECT_FLOAT_EQ(v->humanise.level, std::pow(10.0f, flow::Robin::kLeanLevel[0] * 6.0f / 20.0f));
    rig.note(60, 0.0f, 0, false);
    rig.set("robin1_on", 0.0f);
    rig.run(512);
    rig.note(60, 0.8f, 0);
    rig.run(512);
    v = newest(*rig.engine);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->oscMask, 0x0F);
    EXPECT_EQ(v->humanise.level, 1.0f);
    EXPECT_EQ(peek(rig.engine->live().robinState[2]), 1u);
}

} // namespace
} // namespace vtl
