#include "ProcessorFixture.h"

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

} // namespace
} // namespace vtl::test
