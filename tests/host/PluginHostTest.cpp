// Loads the built "Vantile FX" VST3 and LV2 through the framework's plug-in
// hosting, plays audio and MIDI through it and round-trips its state.
#include "core/ModSrc.h"
#include "core/patch/ParamRegistry.h"
#include "core/patch/PresetBuilder.h"
#include "plugin/AppSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
    for (const auto& id : format.searchPathsForPlugins(
             juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false))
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
                if (expectInput) {
                    ASSERT_NEAR(buffer.getSample(ch, i), input.getSample(ch, i), 1e-5f)
                        << "block " << block << " channel " << ch << " frame " << i;
                }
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

    // The state is saved with a changed parameter; a restored state is saved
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
    // Whether the restored value reached the plug-in is checked by rendering
    // (PatchTravelsWithItsState): hosts learn restored values from some formats
    // only later, so their cached parameter values are no evidence here.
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

// Renders the same stereo sine through an instance and returns the output.
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails(2, 2, kRate, kBlock);
    plugin.prepareToPlay(kRate, kBlock);
    constexpr int blocks = 48;
    juce::AudioBuffer<float> out(2, blocks * kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    for (int block = 0; block < blocks; ++block) {
        for (int i = 0; i < kBlock; ++i) {
            const double t = double(block * kBlock + i) / kRate;
            buffer.setSample(0, i, float(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 330.0 * t)));
            buffer.setSample(1, i, float(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 550.0 * t)));
        }
        juce::MidiBuffer midi;
        plugin.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, block * kBlock, buffer, ch, 0, kBlock);
    }
    plugin.releaseResources();
    return out;
}

float maxDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(a.getSample(ch, i) - b.getSample(ch, i)));
    return worst;
}

// A patch with the output gain changed and LFO 1 routed to it is saved by one
// instance and restored into a fresh one: both render the same audio, and it
// differs from a default instance's. The patch reaches the first instance as
// its start-up patch: main() sets openWith 1 in a private home, and
// "Default FX.vantile" exists only while that instance is created.
void checkPatchTravelsWithState(juce::AudioPluginFormat& format, const juce::String& id)
{
    const juce::File defaultPatch = vtl::plugin::AppSettings::supportFolder().getChildFile("Default FX.vantile");
    vtl::PresetBuilder builder(true);
    builder.set("master_gain", -9.0f).route(vtl::ModSrc::Lfo1, "master_gain", 0.6f, true);
    ASSERT_TRUE(defaultPatch.replaceWithText(juce::String(builder.build().toJson(vtl::params()).toString())));
    auto saved = load(format, id);
    defaultPatch.deleteFile();
    ASSERT_NE(saved, nullptr);

    juce::MemoryBlock state;
    saved->getStateInformation(state);
    auto restored = load(format, id);
    auto fresh = load(format, id);
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(fresh, nullptr);
    restored->setStateInformation(state.getData(), int(state.getSize()));

    const auto a = render(*saved);
    const auto b = render(*restored);
    const auto c = render(*fresh);
    EXPECT_LT(maxDifference(a, b), 1e-6f) << "the restored instance renders differently";
    EXPECT_GT(maxDifference(a, c), 1e-2f) << "the saved patch renders like the default one";
}

TEST(PluginHost, Vst3PatchTravelsWithItsState)
{
    juce::VST3PluginFormat format;
    checkPatchTravelsWithState(format, juce::File(VTL_VST3_BUNDLE).getFullPathName());
}

TEST(PluginHost, Lv2PatchTravelsWithItsState)
{
    juce::LV2PluginFormat format;
    const auto id = lv2Identifier(format);
    ASSERT_EQ(id, VTL_LV2_URI);
    checkPatchTravelsWithState(format, id);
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
    // A private home: the plug-ins read and write their settings and presets
    // there, never in the user's own folders.
    const juce::File home = juce::File::createTempFile("vantile-host-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    vtl::plugin::AppSettings::supportFolder().createDirectory();
    vtl::plugin::AppSettings::settingsFile().replaceWithText("{\"openWith\": 1}");

    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
