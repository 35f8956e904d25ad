/*
 * Constructs the processor once for each value of the effect flag and checks what a host reads
 * from it: name, channel totals, bus names and MIDI input.
 */
#include "plugin/VantileProcessor.h"

#include <gtest/gtest.h>

namespace {

// One program builds both deliverables' processors from the constructor flag.
TEST(VantileProcessor, EffectFlagChoosesBuses)
{
    struct Case {
        bool effect;
        const char* name;
        // Channels summed over the input buses, not a number of buses.
        int inputs;
    };
    for (const Case c : {Case{false, "Vantile", 0}, Case{true, "Vantile FX", 2}}) {
        // Declared before the processor so that it is destroyed after it, in each pass.
        juce::ScopedJuceInitialiser_GUI juce;
        vtl::plugin::VantileProcessor processor(c.effect);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(processor.getName(), c.name);
        EXPECT_EQ(processor.isEffectBuild(), c.effect);
        EXPECT_EQ(processor.getTotalNumInputChannels(), c.inputs);
        EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
        EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
        // With zero input channels expected, there may be no input bus to dereference.
        if (c.effect) {
            EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
        }
        EXPECT_TRUE(processor.acceptsMidi());
    }
}

} // namespace
