#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

using test::kIn;
constexpr int kBeat = 24000; // at the rig's 120 BPM

graph::Step deckStep(bool bypass)
{
    graph::Step s;
    s.kind = graph::NodeKind::Deck;
    s.inst = 0;
    s.bus = 20;
    s.inputs = {kIn};
    s.bypass = bypass;
    return s;
}

// The Deck step records its bus from the working parameters and adds the
// loop back, bypassed or not, while the input passes through.
TEST(DeckEngineTest, DeckStepRecordsAndPlaysEvenWhenBypassed)
{
    std::vector<float> outputs[2];
    for (const bool bypass : {false, true}) {
        EngineRig rig;
        rig.inL.assign(size_t(4 * kBeat), 0.0f);
        for (size_t i = 0; i < size_t(kBeat + 512); ++i)
            rig.inL[i] = float(0.3 * std::sin(2.0 * std::numbers::pi * 330.0 * double(i) / EngineRig::kRate));
        rig.inR = rig.inL;
        rig.set("deck_countIn", 0.0f);
        rig.set("deck_bars", 0.0f); // 1 beat
        rig.graph({deckStep(bypass)}, {20});
        rig.run(512); // the switch is seen off first
        rig.set("deck_rec", 1.0f);
        rig.run(512);
        rig.set("deck_rec", 0.0f);
        rig.runBlocks(3 * kBeat - 1024, 512);

        const SynthEngine& e = *rig.engine;
        EXPECT_EQ(e.deck().state(), 3) << bypass;
        EXPECT_NEAR(e.deck().loopSeconds(), 0.5, 1e-12);
        std::vector<float> l, r;
        ASSERT_EQ(e.deck().copyLoop(l, r), kBeat);
        // The loop is the input from the press on; it plays after the pass
        // on top of the input that passes.
        for (size_t j = 0; j < size_t(kBeat); ++j) {
            ASSERT_EQ(l[j], rig.inL[512 + j]) << j;
            const size_t at = 512 + kBeat + j;
            ASSERT_NEAR(rig.outL[at], rig.inL[at] + l[j], 1e-6f) << bypass << " " << j;
        }
        EXPECT_TRUE(e.sleepBlocked());
        outputs[bypass ? 1 : 0] = rig.outL;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// The recorder step of the timer feeds the deck's pool as well.
TEST(DeckEngineTest, TheRecorderStepAllocatesAheadForTheDeck)
{
    EngineRig rig;
    SynthEngine& e = *rig.engine;
    const int64_t prepared = e.deck().bytesAllocated();
    EXPECT_EQ(prepared, 2812 * 20 + 12 * 32768 + 938 * 88);
    rig.graph({deckStep(false)}, {20});
    rig.run(512);
    rig.set("deck_rec", 1.0f); // counts in: four seconds of chunks are wanted
    rig.run(512);
    e.serviceRecorders();
    EXPECT_GT(e.deck().bytesAllocated(), prepared);
    EXPECT_EQ(e.deck().state(), 1);
}

} // namespace
} // namespace vtl
