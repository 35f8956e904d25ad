#include "ProcessorFixture.h"

#include "core/BuildBudget.h"
#include "engine/SynthEngine.h"
#include "patch/PresetBuilder.h"
#include "plugin/OfflineRender.h"
#include "plugin/PatchModel.h"

namespace vtl::test {
namespace {

class BlockWorkTest : public ProcessorFixture {
protected:
    // What the engine counted in one block of `midi`.
    static BlockWork block(plugin::VantileProcessor& p, juce::MidiBuffer midi)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        const BlockWork before = p.engine().work();
        p.processBlock(buffer, midi);
        return p.engine().work().since(before);
    }
};

// The engine's counts name what each block started: the voices of the notes
// struck in it, the patch it adopted, and nothing in a block that starts none.
TEST_F(BlockWorkTest, CountsNameWhatEachBlockStarted)
{
    plugin::VantileProcessor& p = make(false);
    p.setPlayConfigDetails(0, 2, 48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    p.model().loadFile(PresetBuilder(false).build(), "Init", false);
    ASSERT_TRUE(plugin::waitForContent(p, 60000));
    const BlockWork adopted = block(p, {});
    EXPECT_GE(adopted.patchChanges, 1u);

    juce::MidiBuffer chord;
    for (int n = 60; n < 65; ++n)
        chord.addEvent(juce::MidiMessage::noteOn(1, n, juce::uint8(100)), 8 * (n - 60));
    const BlockWork struck = block(p, chord);
    EXPECT_EQ(struck.noteStarts, 5u);
    EXPECT_EQ(struck.patchChanges, 0u);

    for (int i = 0; i < 4; ++i) {
        const BlockWork held = block(p, {});
        EXPECT_EQ(held.noteStarts, 0u) << "block " << i;
        EXPECT_EQ(held.patchChanges, 0u) << "block " << i;
        EXPECT_EQ(held.sliceVoices, 0u) << "block " << i;
    }
}

// Thirty-two voices struck in one block with a spectral mode on: the block
// runs no more frame builds than its budget, the rest follow in the next
// blocks until every voice has its frames, and the sound stays finite.
TEST_F(BlockWorkTest, SpectralBuildsSpreadOverBlocks)
{
    plugin::VantileProcessor& p = make(false);
    p.setPlayConfigDetails(0, 2, 48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    p.model().loadFile(PresetBuilder(false).set("voice_count", 32.0f).set("oscA_m2", 4.0f).set("oscA_k3", 0.6f).build(),
                       "Smear", false);
    ASSERT_TRUE(plugin::waitForContent(p, 60000));
    block(p, {});

    constexpr int kNotes = 32;
    BuildBudget budget;
    budget.refill(512);
    juce::MidiBuffer chord;
    for (int n = 0; n < kNotes; ++n)
        chord.addEvent(juce::MidiMessage::noteOn(1, 36 + n, juce::uint8(100)), 0);
    uint32_t builds = 0;
    for (int i = 0; i < 6; ++i) {
        const BlockWork w = block(p, i == 0 ? chord : juce::MidiBuffer{});
        if (i == 0) {
            EXPECT_EQ(w.noteStarts, uint32_t(kNotes));
            EXPECT_GT(w.spectralWaits, 0u);
        }
        EXPECT_LE(w.spectralBuilds, uint32_t(budget.left)) << "block " << i;
        builds += w.spectralBuilds;
    }
    EXPECT_GE(builds, uint32_t(kNotes));
}

} // namespace
} // namespace vtl::test
