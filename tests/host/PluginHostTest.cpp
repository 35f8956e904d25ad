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

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(64) == name)
            return p;
    return nullptr;
}

// One silent block: some formats hand parameter changes to the plug-in only
// while it processes.
void deliver(juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails(2, 2, kRate, kBlock);
    plugin.prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock(buffer, midi);
    plugin.releaseResources();
}

// Runs blocks of a sine with a few notes through the default effect patch:
// the input reaches the output unchanged (notes start no voice in the effect
// build) and every output sample is finite. With expectInput false only
// finiteness is checked (for an instance whose output gain was changed).
void play(juce::AudioPluginInstance& plugin, bool expectInput = true)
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
                if (expectInput)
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

    // A changed parameter travels with the state; a restored state is saved
    // again unchanged (the first save may still name a preset row the
    // restoring instance resolves differently, so compare from the restore on).
    auto* output = findParameter(*plugin, "Output");
    ASSERT_NE(output, nullptr);
    output->setValue(0.25f);
    deliver(*plugin);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);

    auto second = load(format, id);
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), int(state.getSize()));
    deliver(*second);
    EXPECT_NEAR(findParameter(*second, "Output")->getValue(), 0.25f, 1e-3f);
    juce::MemoryBlock restored;
    second->getStateInformation(restored);

    auto third = load(format, id);
    ASSERT_NE(third, nullptr);
    third->setStateInformation(restored.getData(), int(restored.getSize()));
    juce::MemoryBlock again;
    third->getStateInformation(again);
    EXPECT_EQ(again, restored);
    play(*third, false);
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
