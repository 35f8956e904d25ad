// Loads the built "Vantile FX" VST3 and LV2 through the framework's plug-in
// hosting, plays audio and MIDI through it and round-trips its state.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormat& format, const juce::String& id)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, id);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*found[0], kRate, kBlock, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

juce::String lv2Identifier(juce::LV2PluginFormat& format)
{
    const juce::File bundle(VTL_LV2_BUNDLE);
    for (const auto& id : format.searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false))
        if (id == VTL_LV2_URI)
            return id;
    return {};
}

// Runs blocks of a sine with a few notes through the default effect patch:
// the input reaches the output unchanged (notes start no voice in the effect
// build) and every output sample is finite.
void play(juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails(2, 2, kRate, kBlock);
    plugin.prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::AudioBuffer<float> input(2, kBlock);
    for (int block = 0; block < 64; ++block) {
        for (int i = 0; i < kBlock; ++i) {
            const double t = double(block * kBlock + i) / kRate;
            input.setSample(0, i, float(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * t)));
            input.setSample(1, i, float(0.25 * std::sin(2.0 * juce::MathConstants<double>::pi * 660.0 * t)));
        }
        buffer.makeCopyOf(input, true);
        juce::MidiBuffer midi;
        if (block % 8 == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60 + block / 8, 0.8f), block % kBlock);
        if (block % 8 == 4)
            midi.addEvent(juce::MidiMessage::noteOff(1, 60 + block / 8), 17);
        plugin.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i) {
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i))) << "block " << block;
                ASSERT_NEAR(buffer.getSample(ch, i), input.getSample(ch, i), 1e-5f)
                    << "block " << block << " channel " << ch << " frame " << i;
            }
    }
    plugin.releaseResources();
}

void checkPlugin(juce::AudioPluginFormat& format, const juce::String& id)
{
    auto plugin = load(format, id);
    ASSERT_NE(plugin, nullptr) << "could not load " << id;
    EXPECT_EQ(plugin->getName(), "Vantile FX");
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_EQ(plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
    play(*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    auto second = load(format, id);
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), int(state.getSize()));
    juce::MemoryBlock restored;
    second->getStateInformation(restored);
    EXPECT_EQ(restored, state);
    play(*second);
}

TEST(PluginHost, Vst3LoadsPlaysAndKeepsItsState)
{
    juce::VST3PluginFormat format;
    checkPlugin(format, juce::File(VTL_VST3_BUNDLE).getFullPathName());
}

TEST(PluginHost, Lv2LoadsPlaysAndKeepsItsState)
{
    juce::LV2PluginFormat format;
    const auto id = lv2Identifier(format);
    ASSERT_EQ(id, VTL_LV2_URI) << "the LV2 bundle does not list the plug-in under its URI";
    checkPlugin(format, id);
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
