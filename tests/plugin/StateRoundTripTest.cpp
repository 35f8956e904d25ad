#include "plugin/VantileProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string stateText(const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    return std::string(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
}

juce::MemoryBlock saveAfterRestore(bool effect, const juce::MemoryBlock& state)
{
    vtl::plugin::VantileProcessor processor(effect);
    processor.setStateInformation(state.getData(), int(state.getSize()));
    juce::MemoryBlock out;
    processor.getStateInformation(out);
    return out;
}

// A restored state is saved again byte for byte (hosts compare states to see
// whether a project changed), from a fresh instance's first save on.
TEST(StateRoundTrip, RestoredStateSavesIdentically)
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect build" : "instrument build");
        juce::MemoryBlock first;
        vtl::plugin::VantileProcessor(effect).getStateInformation(first);
        ASSERT_GT(first.getSize(), 9u);

        const juce::MemoryBlock second = saveAfterRestore(effect, first);
        const juce::MemoryBlock third = saveAfterRestore(effect, second);
        EXPECT_EQ(stateText(first), stateText(second));
        EXPECT_TRUE(second == third) << "restored state changed when saved again";
    }
}

} // namespace
