/*
 * Runs the Arp inside the whole engine and checks when its notes start, that it keeps the engine
 * from sleeping, and that it processes without allocating or locking. Each test wires one or more
 * Arps into the patch with wireArp, builds the rig, then sends notes and runs blocks. Wiring and
 * settings come before build(), because the engine plays from the snapshot made there.
 */
#include "EngineRig.h"

#include "common/AllocationCounter.h"
#include "flow/Arp.h"
#include "flow/FlowParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

// A name that is not in the list gives the list's size, one past the last valid index.
int rateIndex(const std::string& name)
{
    const auto& names = flow::noteRateNames();
    return int(std::find(names.begin(), names.end(), name) - names.begin());
}

// MIDI In -> Arp `instance` -> the oscillators, playing "1/16" steps.
void wireArp(EngineRig& rig, int instance)
{
    const uint32_t node = rig.patch.graph.addNode(graph::NodeKind::Arp, uint32_t(instance), 200, 300);
    rig.patch.graph.wireFlowNotes(node);
    // Parameter names count from one while instances count from zero: instance 2 has the arp3_
    // parameters.
    const std::string p = flow::flowPrefix(flow::Card::Arp, instance);
    rig.set(p + "on", 1.0f);
    rig.set(p + "rate", float(rateIndex("1/16")));
}

// The frame is the start of the block in which the voice was first seen, so it is only as fine as
// the block size.
struct Onset {
    int frame;
    int note;
    int16_t id;
    int lane;
    float position;
};

// Runs `total` frames in blocks of `block` and lists every new voice start.
std::vector<Onset> onsets(EngineRig& rig, int total, int block)
{
    std::vector<Onset> r;
    // Starting at -2 lets a voice whose noteId is -1 still count as new. The list is local, so
    // each call reports voices already sounding as well.
    std::vector<int> seen(40, -2);
    for (int done = 0; done < total; done += block) {
        rig.run(block);
        for (int i = 0; i < 40; ++i) {
            // Voices are looked at only between blocks, so a note that starts and is released
            // within one block goes unnoticed.
            const Voice* v = rig.engine->voice(i);
            if (v->active && !v->released && v->noteId != seen[size_t(i)]) {
                seen[size_t(i)] = v->noteId;
                r.push_back({done, v->note, int16_t(v->noteId), v->lane, v->humanise.position});
            }
        }
    }
    return r;
}

TEST(ArpEngineTest, HeldChordArpeggiatesAtTheStepTimes)
{
    EngineRig rig;
    wireArp(rig, 2);
    std::vector<flow::ArpStep> steps(16);
    for (flow::ArpStep& s : steps) {
        s.gate = 0.5f;
        s.vel = 0.8f;
        s.chance = 1.0f;
        s.wave = 1.0f;
        s.on = true;
    }
    rig.patch.arp[2].slots[0].steps = steps;
    rig.set("arp3_waveDepth", 100.0f);
    rig.build();
    ASSERT_TRUE(rig.snapshot->graph.arpActive[2]);
    rig.engine->setSleepAllowed(true);

    rig.note(60, 1.0f, 0);
    rig.note(64, 1.0f, 0);
    rig.note(67, 1.0f, 0);
    // A 1/16 step lasts 6000 frames here, a multiple of the 500-frame block, so onset frames are
    // exact. 30000 frames hold steps 0 to 4: the three chord notes, then the first two again.
    const auto on = onsets(rig, 30000, 500);
    ASSERT_EQ(on.size(), 5u);
    const int notes[] = {60, 64, 67, 60, 64};
    for (size_t i = 0; i < on.size(); ++i) {
        EXPECT_EQ(on[i].frame, int(i) * 6000) << i;
        EXPECT_EQ(on[i].note, notes[i]) << i;
        EXPECT_EQ(on[i].lane, 3) << i;
        EXPECT_GE(on[i].id, 0x6001) << i;
        EXPECT_LE(on[i].id, 0x6FFF) << i;
        EXPECT_FLOAT_EQ(on[i].position, 1.0f) << i; // full wave lane
    }
    EXPECT_EQ(peek(rig.engine->live().arpStep[2]), 4);
    EXPECT_FALSE(rig.engine->isSleeping());

    // The played chord reaches no voice by itself at a mix of 100, and the
    // ids stay in the instance's range after an engine reset.
    rig.engine->reset();
    rig.note(62, 1.0f, 0);
    // A single onset also shows that the reset let go of the earlier chord, whose notes would
    // otherwise join in.
    const auto again = onsets(rig, 1000, 500);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].note, 62);
    EXPECT_GE(again[0].id, 0x6001);
    EXPECT_LE(again[0].id, 0x6FFF);
}

TEST(ArpEngineTest, RunningArpKeepsTheEngineAwake)
{
    // Every step off: the Arp runs but starts no voice.
    EngineRig rig;
    wireArp(rig, 0);
    std::vector<flow::ArpStep> steps(16);
    rig.patch.arp[0].slots[0].steps = steps;
    rig.build();
    rig.engine->setSleepAllowed(true);
    rig.note(60, 1.0f, 0);
    rig.runBlocks(4 * 48000);
    EXPECT_GE(peek(rig.engine->live().arpStep[0]), 0);
    EXPECT_FALSE(rig.engine->isSleeping());

    // Releasing the only held note stops the Arp, its step reads -1, and the engine may then fall
    // asleep.
    rig.note(60, 0.0f, 0, false);
    rig.runBlocks(4 * 48000);
    EXPECT_EQ(peek(rig.engine->live().arpStep[0]), -1);
    EXPECT_TRUE(rig.engine->isSleeping());
}

TEST(ArpEngineTest, FourFedArpsDoNotAllocate)
{
    EngineRig rig(false, InstancePool::Factories{});
    for (int k = 0; k < 4; ++k)
        wireArp(rig, k);
    rig.set("arp1_rate", float(rateIndex("1/256")));
    rig.build();
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(rig.snapshot->graph.arpActive[size_t(k)]) << k;
    for (int n = 0; n < 8; ++n)
        rig.note(48 + 3 * n, 0.9f, n);
    // The first block, which takes in the notes, runs before counting starts, and the buffers are
    // made beforehand, so only the later processing is measured.
    rig.run(512);
    std::vector<float> l(512), r(512);
    EventList none;
    test::AllocationScope scope;
    for (int b = 0; b < 40; ++b)
        rig.engine->process(rig.snapshot.get(), rig.values.data(), none, nullptr, nullptr, l.data(), r.data(), 512,
                            rig.time);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
    // The zero counts mean something only if voices were sounding.
    int active = 0;
    for (int i = 0; i < 40; ++i)
        active += rig.engine->voice(i)->active ? 1 : 0;
    EXPECT_GT(active, 0);
}

} // namespace
} // namespace vtl
