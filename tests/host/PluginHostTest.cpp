// Loads the built "Vantile FX" VST3 and LV2 through the framework's plug-in
// hosting, plays audio and MIDI through it and round-trips its state.
#include "common/BuildPaths.h"
#include "core/ModSrc.h"
#include "flow/FlowParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PresetBuilder.h"
#include "plugin/AppSettings.h"
#include "plugin/OfflineRender.h"
#include "plugin/PatchModel.h"
#include "plugin/PresetLibrary.h"
#include "plugin/VantileProcessor.h"
#include "presets/FactoryPresets.h"

#include "HostParameterOrder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// A new instance of the plug-in at `id`. Each format and id is scanned once
// (a VST3 scan builds an instance of its own to describe it).
std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormat& format, const juce::String& id)
{
    static std::map<std::pair<juce::String, juce::String>, juce::PluginDescription> scanned;
    const auto key = std::make_pair(format.getName(), id);
    auto known = scanned.find(key);
    if (known == scanned.end()) {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, id);
        if (found.isEmpty())
            return nullptr;
        known = scanned.emplace(key, *found[0]).first;
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription(known->second, kRate, kBlock, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

juce::String lv2Identifier(juce::LV2PluginFormat& format)
{
    const juce::File bundle(vtl::paths::lv2Bundle());
    for (const auto& id : format.searchPathsForPlugins(
             juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false))
        if (id == juce::String(vtl::paths::lv2Uri()))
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

// A host transport the test moves.
struct TestPlayHead : juce::AudioPlayHead {
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;

    void start(int64_t sample)
    {
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
        moveTo(sample);
    }
    void moveTo(int64_t sample)
    {
        info.setTimeInSamples(sample);
        info.setTimeInSeconds(double(sample) / kRate);
        info.setPpqPosition(double(sample) / kRate * 2.0);
        info.setPpqPositionOfLastBarStart(4.0 * std::floor(double(sample) / kRate * 0.5));
    }
};

// Plays `blocks` blocks of `size` frames of noise; returns the largest
// difference between output and input. The transport advances when it plays.
float noiseError(juce::AudioProcessor& plugin, int size, int blocks, juce::Random& random, TestPlayHead& head)
{
    juce::AudioBuffer<float> buffer(2, size);
    juce::AudioBuffer<float> input(2, size);
    float worst = 0.0f;
    for (int block = 0; block < blocks; ++block) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                input.setSample(ch, i, random.nextFloat() - 0.5f);
        buffer.makeCopyOf(input, true);
        juce::MidiBuffer midi;
        plugin.processBlock(buffer, midi);
        if (head.info.getIsPlaying())
            head.moveTo(*head.info.getTimeInSamples() + size);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                worst = std::max(worst, std::abs(buffer.getSample(ch, i) - input.getSample(ch, i)));
    }
    return worst;
}

// A saved default effect patch restored into an instance that was playing
// with "Output" at -12 dB, then prepared: noise passes unchanged from the first
// sample, also after a second preparation at another block size and after a
// transport jump. Any glide of the output gain would show in the first block.
void checkRestoreRendersFromTheFirstSample(juce::AudioPluginFormat& format, const juce::String& id)
{
    auto source = load(format, id);
    auto plugin = load(format, id);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(plugin, nullptr);
    juce::MemoryBlock state;
    source->getStateInformation(state);

    TestPlayHead head;
    plugin->setPlayHead(&head);
    juce::Random random(81);
    auto* output = findParameter(*plugin, "Output");
    ASSERT_NE(output, nullptr);
    output->setValue(0.5f); // -12 dB
    plugin->setPlayConfigDetails(2, 2, kRate, kBlock);
    plugin->prepareToPlay(kRate, kBlock);
    EXPECT_GT(noiseError(*plugin, kBlock, 16, random, head), 0.1f) << "the output gain did not reach the plug-in";
    plugin->releaseResources();

    plugin->setStateInformation(state.getData(), int(state.getSize()));
    plugin->prepareToPlay(kRate, kBlock);
    EXPECT_EQ(noiseError(*plugin, kBlock, 1, random, head), 0.0f) << "first block after restore and prepare";
    EXPECT_EQ(noiseError(*plugin, kBlock, 16, random, head), 0.0f) << "after restore and prepare";
    plugin->releaseResources();

    constexpr int other = 160;
    plugin->setPlayConfigDetails(2, 2, kRate, other);
    plugin->prepareToPlay(kRate, other);
    EXPECT_EQ(noiseError(*plugin, other, 1, random, head), 0.0f) << "first block after a second prepare";
    head.start(0);
    EXPECT_EQ(noiseError(*plugin, other, 16, random, head), 0.0f) << "playing";
    head.moveTo(int64_t(kRate) * 90);
    EXPECT_EQ(noiseError(*plugin, other, 1, random, head), 0.0f) << "first block after a transport jump";
    EXPECT_EQ(noiseError(*plugin, other, 16, random, head), 0.0f) << "after a transport jump";
    plugin->releaseResources();
    plugin->setPlayHead(nullptr);
}

// An instance that starts with `patch`: main() sets openWith 1 in a private
// home, and "Default FX.vantile" exists only while the instance is created.
std::unique_ptr<juce::AudioPluginInstance> loadWithPatch(juce::AudioPluginFormat& format, const juce::String& id,
                                                         const vtl::PatchFile& patch)
{
    const juce::File defaultPatch = vtl::plugin::AppSettings::supportFolder().getChildFile("Default FX.vantile");
    if (!defaultPatch.replaceWithText(juce::String(patch.toJson(vtl::params()).toString())))
        return nullptr;
    auto instance = load(format, id);
    defaultPatch.deleteFile();
    return instance;
}

// A patch with the output gain changed and LFO 1 routed to it is saved by one
// instance, which renders unlike a default one, and restored into another:
// the restored instance renders what the saved one and a fresh instance
// restored from the same state render. The restoring instance is either fresh
// or live with a locked modulation matrix of other routes, which the restore
// replaces.
void checkPatchTravelsWithState(juce::AudioPluginFormat& format, const juce::String& id)
{
    vtl::PresetBuilder builder(true);
    builder.set("master_gain", -9.0f).route(vtl::ModSrc::Lfo1, "master_gain", 0.6f, true);
    auto saved = loadWithPatch(format, id, builder.build());
    ASSERT_NE(saved, nullptr);
    juce::MemoryBlock state;
    saved->getStateInformation(state);
    auto fresh = load(format, id);
    ASSERT_NE(fresh, nullptr);
    const auto a = render(*saved);
    EXPECT_GT(maxDifference(a, render(*fresh)), 1e-2f) << "the saved patch renders like the default one";

    vtl::PresetBuilder liveBuilder(true);
    liveBuilder.set("master_gain", -3.0f).route(vtl::ModSrc::Lfo1, "master_gain", -0.9f, true);
    vtl::PatchFile live = liveBuilder.build();
    live.patch.lockMatrix = true;

    for (const bool intoLive : {false, true}) {
        SCOPED_TRACE(intoLive ? "into a live instance with a locked matrix" : "into a fresh instance");
        auto restored = intoLive ? loadWithPatch(format, id, live) : load(format, id);
        auto reference = load(format, id);
        ASSERT_NE(restored, nullptr);
        ASSERT_NE(reference, nullptr);
        restored->setStateInformation(state.getData(), int(state.getSize()));
        reference->setStateInformation(state.getData(), int(state.getSize()));

        const auto b = render(*restored);
        EXPECT_LT(maxDifference(b, render(*reference)), 1e-6f)
            << "the restored instance renders unlike a fresh restore";
        EXPECT_LT(maxDifference(a, b), 1e-6f) << "the restored instance renders unlike the saved one";
    }
}

TEST(PluginHost, Vst3PatchTravelsWithItsState)
{
    juce::VST3PluginFormat format;
    checkPatchTravelsWithState(format, juce::File(vtl::paths::vst3Bundle()).getFullPathName());
}

TEST(PluginHost, Lv2PatchTravelsWithItsState)
{
    juce::LV2PluginFormat format;
    const auto id = lv2Identifier(format);
    ASSERT_EQ(id, juce::String(vtl::paths::lv2Uri()));
    checkPatchTravelsWithState(format, id);
}

TEST(PluginHost, RestoredStateRendersFromTheFirstSampleInBothFormats)
{
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const std::pair<juce::AudioPluginFormat*, juce::String> formats[] = {
        {&vst3, juce::File(vtl::paths::vst3Bundle()).getFullPathName()}, {&lv2, lv2Identifier(lv2)}};
    for (const auto& [format, id] : formats) {
        SCOPED_TRACE(format->getName());
        ASSERT_TRUE(id.isNotEmpty());
        checkRestoreRendersFromTheFirstSample(*format, id);
    }
}

// The effect build's host-test table: each row is a patch with one effect
// placed in the rack, of a type and with settings that change the sound.
// Rows need no loaded content, so the plug-in renders from its first block
// what an in-process render renders after waiting for content.
struct FxRow {
    const char* name;
    vtl::fx::Kind kind;
    int type;
    std::vector<std::pair<int, float>> knobs; // knob 1..12, normalised value
    int menu1 = 0;
    bool pill2 = false;
    std::vector<std::pair<int, vtl::fx::Kind>> bandFx = {}; // band, kind of a card run on it
    std::vector<float> curve{};                             // the slot's drawn curve, when set
};

const FxRow kFxRows[] = {
    {"Delay Digital", vtl::fx::Kind::Delay, 0, {{1, 0.3f}, {2, 0.6f}}},
    {"Delay Tape", vtl::fx::Kind::Delay, 1, {{10, 0.6f}}, 2},
    {"Delay BBD", vtl::fx::Kind::Delay, 2, {{4, 0.6f}}, 0, true},
    {"Delay Diffuse", vtl::fx::Kind::Delay, 3, {{1, 0.35f}}, 4},
    {"Utility Strip", vtl::fx::Kind::Utility, 0, {{1, 0.6f}, {2, 0.3f}, {11, 0.6f}}},
    {"Utility Turn", vtl::fx::Kind::Utility, 1, {{2, 0.9f}, {7, 0.8f}}},
    {"Utility Outer", vtl::fx::Kind::Utility, 2, {{2, 0.8f}, {10, 0.7f}, {12, 0.4f}}, 3},
    {"Utility Canopy", vtl::fx::Kind::Utility, 3, {{2, 0.85f}, {5, 0.3f}}},
    {"Utility Cellar", vtl::fx::Kind::Utility, 4, {{2, 0.85f}, {9, 0.4f}, {6, 0.5f}}},
    {"Reverb Hall", vtl::fx::Kind::Reverb, 0, {{4, 0.5f}, {5, 0.3f}}, 3},
    {"Reverb Spring", vtl::fx::Kind::Reverb, 3, {{4, 0.5f}, {7, 0.4f}}, 1},
    {"Reverb Convolution", vtl::fx::Kind::Reverb, 8, {{4, 0.6f}, {1, 0.3f}}, 2},
    {"Equalizer Surgical", vtl::fx::Kind::Equalizer, 0, {{6, 0.7f}, {8, 0.3f}}},
    {"Equalizer British", vtl::fx::Kind::Equalizer, 1, {{2, 0.7f}, {10, 0.6f}}, 3},
    {"Equalizer American", vtl::fx::Kind::Equalizer, 2, {{8, 0.8f}}, 1},
    {"Equalizer Passive", vtl::fx::Kind::Equalizer, 3, {{6, 0.8f}, {2, 0.7f}}, 3},
    {"Equalizer Open", vtl::fx::Kind::Equalizer, 4, {{2, 0.7f}, {8, 0.7f}}, 3},
    {"Equalizer Dynamic", vtl::fx::Kind::Equalizer, 5, {{8, 0.8f}, {12, 0.2f}}},
    {"Equalizer Chisel", vtl::fx::Kind::Equalizer, 6, {{8, 0.1f}, {10, 0.2f}}, 2},
    {"Multiband Three Band", vtl::fx::Kind::Multiband, 0, {{1, 0.8f}, {8, 0.8f}}},
    {"Multiband Heavy", vtl::fx::Kind::Multiband, 2, {{1, 0.7f}}, 1},
    {"Multiband Surge", vtl::fx::Kind::Multiband, 5, {{7, 0.8f}}},
    {"Multiband Two Band", vtl::fx::Kind::Multiband, 6, {{1, 0.7f}, {10, 0.7f}}, 3},
    {"Compress Exact", vtl::fx::Kind::Compress, 0, {{1, 0.7f}, {3, 0.3f}}},
    {"Compress Bus", vtl::fx::Kind::Compress, 1, {{1, 0.7f}, {12, 0.5f}}, 5},
    {"Compress FET 76", vtl::fx::Kind::Compress, 2, {{1, 0.6f}, {9, 0.8f}}},
    {"Compress Opto", vtl::fx::Kind::Compress, 3, {{1, 0.8f}, {10, 0.3f}}},
    {"Compress Vari-Mu", vtl::fx::Kind::Compress, 4, {{1, 0.7f}, {11, 0.4f}}},
    {"Compress Wide Knee", vtl::fx::Kind::Compress, 5, {{1, 0.7f}, {2, 1.0f}}, 7},
    {"Compress Ride", vtl::fx::Kind::Compress, 6, {{1, 0.5f}, {8, 0.6f}}},
    {"Compress Limit", vtl::fx::Kind::Compress, 7, {{1, 0.6f}}, 1},
    {"Chorus Vintage", vtl::fx::Kind::Chorus, 0, {{2, 0.6f}, {9, 0.3f}}},
    {"Chorus June", vtl::fx::Kind::Chorus, 1, {{4, 0.8f}}, 2},
    {"Chorus Pedal", vtl::fx::Kind::Chorus, 2, {{3, 0.3f}}, 1},
    {"Chorus Trio", vtl::fx::Kind::Chorus, 3, {{6, 0.4f}}, 0, true},
    {"Chorus Ensemble", vtl::fx::Kind::Chorus, 4, {{8, 0.5f}}, 3},
    {"Chorus Micro", vtl::fx::Kind::Chorus, 5, {{11, 0.5f}}, 4},
    {"Chorus Wow", vtl::fx::Kind::Chorus, 6, {{4, 0.8f}}},
    {"Chorus Dark", vtl::fx::Kind::Chorus, 7, {{10, 0.2f}}, 3},
    {"Flanger Jet", vtl::fx::Kind::Flanger, 0, {{9, 0.5f}, {6, 0.3f}}},
    {"Flanger BBD", vtl::fx::Kind::Flanger, 1, {{11, 0.4f}}, 3},
    {"Flanger Endless", vtl::fx::Kind::Flanger, 2, {{2, 0.7f}}, 4},
    {"Flanger Envelope", vtl::fx::Kind::Flanger, 3, {{10, 0.3f}}, 0, true},
    {"Flanger Step", vtl::fx::Kind::Flanger, 4, {{1, 0.7f}}, 1},
    {"Filter Ladder LP 24, punch", vtl::fx::Kind::Filter, 0, {{2, 0.6f}, {3, 0.3f}}, 0, true},
    {"Filter, last type", vtl::fx::Kind::Filter, 121, {{1, 0.4f}, {4, 0.8f}}},
    {"Widen Throng", vtl::fx::Kind::Widen, 0, {{1, 0.5f}, {2, 0.8f}}},
    {"Widen Twin Hex", vtl::fx::Kind::Widen, 1, {{3, 0.6f}}, 7},
    {"Widen Blur", vtl::fx::Kind::Widen, 4, {{11, 0.4f}}, 1},
    {"Widen Bands Rotor", vtl::fx::Kind::Widen, 5, {{2, 0.7f}}, 3, true},
    {"Phaser Ninety", vtl::fx::Kind::Phaser, 0, {{3, 0.6f}, {1, 0.8f}}},
    {"Phaser Stone", vtl::fx::Kind::Phaser, 1, {{12, 0.5f}}, 4},
    {"Phaser Duo", vtl::fx::Kind::Phaser, 2, {{2, 0.9f}}, 4},
    {"Phaser Twelve", vtl::fx::Kind::Phaser, 3, {{6, 0.8f}}, 3},
    {"Phaser Kraut", vtl::fx::Kind::Phaser, 4, {{7, 0.4f}}, 2},
    {"Phaser Vibe", vtl::fx::Kind::Phaser, 5, {{4, 1.0f}}, 1},
    {"Phaser Barber", vtl::fx::Kind::Phaser, 6, {{11, 0.3f}}, 1},
    {"Phaser Envy", vtl::fx::Kind::Phaser, 7, {{9, 0.8f}}, 6},
    {"Phaser Steps", vtl::fx::Kind::Phaser, 8, {{1, 0.8f}}, 0, true},
    {"Bode Shift", vtl::fx::Kind::Bode, 0, {{1, 0.75f}, {3, 0.4f}}, 0, true},
    {"Bode Barberpole", vtl::fx::Kind::Bode, 1, {{1, 0.6f}, {3, 0.6f}, {7, 0.2f}}, 1},
    {"Bode Echobode", vtl::fx::Kind::Bode, 2, {{1, 0.3f}, {3, 0.5f}, {8, 0.6f}}, 2, true},
    {"Bode Ring", vtl::fx::Kind::Bode, 4, {{1, 0.7f}, {8, 0.3f}}, 3},
    {"Bode Spiral", vtl::fx::Kind::Bode, 5, {{1, 0.6f}, {3, 0.5f}, {9, 0.4f}}, 5, true},
    {"Bode Chorale", vtl::fx::Kind::Bode, 6, {{1, 0.6f}, {3, 0.5f}, {12, 0.5f}}, 6, true},
    {"Bode Freeze", vtl::fx::Kind::Bode, 7, {{1, 0.55f}, {3, 0.95f}}, 0, true},
    {"Splitter Low / High, Delay on the high band",
     vtl::fx::Kind::Splitter,
     0,
     {{1, 0.4f}},
     2,
     false,
     {{1, vtl::fx::Kind::Delay}}},
    {"Splitter Mid / Side", vtl::fx::Kind::Splitter, 3, {{6, 0.9f}, {11, 0.8f}}},
    {"Splitter Sub / Low / Mid / High", vtl::fx::Kind::Splitter, 2, {{5, 0.2f}, {8, 0.9f}, {12, 0.8f}}, 3},
    {"Granular Cloud", vtl::fx::Kind::Granular, 0, {{4, 0.7f}}},
    {"Granular Scatter Cassette", vtl::fx::Kind::Granular, 4, {{1, 0.6f}}, 2},
    {"Granular Pulverize Drift, synced", vtl::fx::Kind::Granular, 7, {{6, 0.3f}}, 5, true},
    {"Granular Swarm Radio", vtl::fx::Kind::Granular, 2, {{1, 0.9f}, {8, 0.7f}}, 3},
    {"Tape Studio", vtl::fx::Kind::Tape, 0, {{2, 0.7f}, {8, 0.5f}}},
    {"Tape Cassette Chewed", vtl::fx::Kind::Tape, 1, {{1, 0.6f}, {12, 0.5f}}, 5},
    {"Tape Reel", vtl::fx::Kind::Tape, 2, {{1, 0.8f}, {3, 0.2f}}},
    {"Tape Porta", vtl::fx::Kind::Tape, 3, {{3, 0.6f}}},
    {"Tape Wire", vtl::fx::Kind::Tape, 4, {{1, 0.5f}}},
    {"Distortion Tube", vtl::fx::Kind::Distortion, 0, {{1, 0.7f}, {3, 0.3f}, {8, 0.4f}}, 1},
    {"Distortion Shaper, drawn curve",
     vtl::fx::Kind::Distortion,
     16,
     {{1, 0.6f}},
     3,
     false,
     {},
     {-1.0f, 0.4f, 0.5f, -0.2f, -0.9f, 0.0f, 0.3f, 0.6f, -0.6f, 1.0f, -0.2f, 0.0f}},
    {"Distortion Harmonics", vtl::fx::Kind::Distortion, 18, {{1, 0.8f}, {2, 0.4f}}, 4},
    {"Distortion Bitcrush", vtl::fx::Kind::Distortion, 21, {{2, 0.3f}, {4, 0.8f}}, 5, true},
};

vtl::PatchFile fxRowPatch(const FxRow& row)
{
    vtl::PresetBuilder builder(true);
    const int slot = builder.addRackFx(row.kind, 1, false);
    const std::string prefix = juce::String::formatted("fx%02d_", slot + 1).toStdString();
    builder.set(prefix + "type", float(row.type)).set(prefix + "menu1", float(row.menu1));
    builder.set(prefix + "pill2", row.pill2 ? 1.0f : 0.0f);
    for (const auto& [knob, value] : row.knobs)
        builder.set(prefix + "p" + std::to_string(knob), value);
    for (const auto& [band, kind] : row.bandFx) {
        const int hosted = builder.addRackFx(kind, 1, false);
        auto& bands = builder.patch.fx[size_t(slot)].bands;
        bands.resize(std::max(bands.size(), size_t(band) + 1));
        bands[size_t(band)].push_back(hosted);
    }
    vtl::PatchFile file = builder.build();
    file.patch.fx[size_t(slot)].curve = row.curve;
    EXPECT_TRUE(vtl::routeInputThroughRack(file));
    // A card run on a band leaves the chain: the effect feeds the output.
    vtl::graph::Graph& g = file.patch.graph;
    const uint32_t fx = g.find(vtl::graph::NodeKind::Effect, slot);
    for (const auto& [band, kind] : row.bandFx) {
        const uint32_t hosted =
            g.find(vtl::graph::NodeKind::Effect, file.patch.fx[size_t(slot)].bands[size_t(band)].back());
        for (const vtl::graph::Cable& c : std::vector<vtl::graph::Cable>(g.cables))
            if (c.from == hosted || c.to == hosted)
                g.disconnect(c.from, c.to, c.kind);
        g.connect(fx, g.find(vtl::graph::NodeKind::Out, 0), vtl::graph::CableKind::Audio);
    }
    return file;
}

// 2 s of stereo noise with a 440 Hz burst from 0.5 s to 0.8 s.
juce::AudioBuffer<float> fxRowInput()
{
    juce::AudioBuffer<float> in = vtl::plugin::whiteNoise(int(2 * kRate));
    for (int i = int(0.5 * kRate); i < int(0.8 * kRate); ++i) {
        const float v = float(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / kRate));
        in.addSample(0, i, v);
        in.addSample(1, i, v);
    }
    return in;
}

// A stopped transport at 120 BPM in 4/4.
TestPlayHead fixedHead()
{
    TestPlayHead head;
    head.info.setIsPlaying(false);
    head.info.setBpm(120.0);
    head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    head.moveTo(0);
    return head;
}

// `midi`, when given, holds each block's MIDI.
juce::AudioBuffer<float> renderHosted(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                      const std::vector<juce::MidiBuffer>* midi = nullptr)
{
    TestPlayHead head = fixedHead();
    plugin.setPlayHead(&head);
    plugin.setPlayConfigDetails(2, 2, kRate, kBlock);
    plugin.prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> out(2, input.getNumSamples());
    juce::AudioBuffer<float> buffer(2, kBlock);
    for (int at = 0; at < input.getNumSamples(); at += kBlock) {
        const int n = std::min(kBlock, input.getNumSamples() - at);
        buffer.setSize(2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, input, ch, at, n);
        juce::MidiBuffer events;
        if (midi != nullptr && size_t(at / kBlock) < midi->size())
            events = (*midi)[size_t(at / kBlock)];
        plugin.processBlock(buffer, events);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, at, buffer, ch, 0, n);
    }
    plugin.releaseResources();
    plugin.setPlayHead(nullptr);
    return out;
}

juce::AudioBuffer<float> renderInProcess(const vtl::PatchFile& patch, const juce::AudioBuffer<float>& input,
                                         const juce::MidiMessageSequence& midi = {})
{
    vtl::plugin::VantileProcessor processor(true);
    TestPlayHead head = fixedHead();
    processor.setPlayHead(&head);
    processor.model().loadFile(patch, "Load", false);
    vtl::plugin::RenderRequest request;
    request.sampleRate = kRate;
    request.blockSize = kBlock;
    request.seconds = double(input.getNumSamples()) / kRate;
    request.input = input;
    request.midi = midi;
    const vtl::plugin::RenderResult result = vtl::plugin::renderOffline(processor, request);
    EXPECT_TRUE(result.contentReady);
    processor.setPlayHead(nullptr);
    return result.audio;
}

void expectSameAudio(const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& want)
{
    ASSERT_EQ(got.getNumSamples(), want.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < got.getNumSamples(); ++i)
            ASSERT_EQ(got.getSample(ch, i), want.getSample(ch, i)) << "channel " << ch << " frame " << i;
}

// A fresh instance of one build started with `patch` renders `want`.
void checkHostedRow(juce::AudioPluginFormat& format, const juce::String& id, const vtl::PatchFile& patch,
                    const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& want)
{
    auto plugin = loadWithPatch(format, id, patch);
    ASSERT_NE(plugin, nullptr);
    const juce::AudioBuffer<float> got = renderHosted(*plugin, input);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < got.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(got.getSample(ch, i)));
    expectSameAudio(got, want);
}

// MIDI the LV2 entry hands the processor beside the framework's wrapper
// plays as a MIDI buffer does in process: notes gate an envelope on the
// output gain, the mod wheel and pitch bend move it, with notes at equal
// times, controllers, system exclusive and program changes between them, and
// a block of 3,000 events among quieter ones.
TEST(PluginHostFx, Lv2MidiPlaysAsInProcess)
{
    vtl::PresetBuilder builder(true);
    builder.set("env1_trigger", 1.0f);
    builder.route(vtl::ModSrc::Env1, "master_gain", 0.8f, true)
        .route(vtl::ModSrc::ModWheel, "master_gain", -0.5f, true)
        .route(vtl::ModSrc::PitchBend, "master_gain", 0.3f, true);
    const vtl::PatchFile patch = builder.build();
    const juce::AudioBuffer<float> input = vtl::plugin::whiteNoise(int(2 * kRate));
    const int blocks = (input.getNumSamples() + kBlock - 1) / kBlock;

    std::vector<juce::MidiBuffer> perBlock(static_cast<size_t>(blocks));
    juce::MidiMessageSequence sequence;
    auto add = [&](int block, int offset, const juce::MidiMessage& m) {
        perBlock[size_t(block)].addEvent(m, offset);
        sequence.addEvent(m, (double(block * kBlock + offset) + 0.25) / kRate);
    };
    const juce::uint8 sysex[] = {0x7E, 0x7F, 0x09, 0x01};
    for (int b = 0; b < blocks; ++b) {
        const int note = 48 + b % 24;
        add(b, (b * 37) % kBlock, juce::MidiMessage::noteOn(1 + b % 3, note, juce::uint8(40 + b % 80)));
        if (b >= 3)
            add(b, (b * 53) % kBlock, juce::MidiMessage::noteOff(1 + (b - 3) % 3, 48 + (b - 3) % 24));
        add(b, (b * 37) % kBlock, juce::MidiMessage::controllerEvent(1, 1, (b * 5) % 128));
        if (b % 4 == 0)
            add(b, 0, juce::MidiMessage::pitchWheel(1, (b * 613) % 16384));
        if (b % 16 == 5) {
            add(b, 200, juce::MidiMessage::createSysExMessage(sysex, int(sizeof sysex)));
            add(b, 200, juce::MidiMessage::programChange(1, b % 8));
            add(b, 201, juce::MidiMessage::controllerEvent(1, 64, b % 32 == 5 ? 127 : 0));
        }
        if (b == blocks / 2)
            for (int e = 0; e < 3000; ++e)
                add(b, e * kBlock / 3000,
                    e % 2 == 0 ? juce::MidiMessage::noteOn(1, 30 + e % 60, juce::uint8(90))
                               : juce::MidiMessage::noteOff(1, 30 + (e - 1) % 60));
    }

    const juce::AudioBuffer<float> want = renderInProcess(patch, input, sequence);
    EXPECT_GT(maxDifference(want, renderInProcess(patch, input)), 1e-2f) << "the MIDI does not change the sound";
    juce::LV2PluginFormat format;
    auto plugin = loadWithPatch(format, lv2Identifier(format), patch);
    ASSERT_NE(plugin, nullptr);
    expectSameAudio(renderHosted(*plugin, input, &perBlock), want);
}

// Every row, then each of the effect build's factory presets: rendered in
// process once, then through a fresh instance of the VST3 build and one of
// the LV2 build in turn, so each build renders in a process that has loaded
// the other.
TEST(PluginHostFx, EffectRowsRenderAsInProcessInBothFormats)
{
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const std::pair<juce::AudioPluginFormat*, juce::String> builds[] = {
        {&vst3, juce::File(vtl::paths::vst3Bundle()).getFullPathName()}, {&lv2, lv2Identifier(lv2)}};
    for (const auto& [format, id] : builds)
        ASSERT_TRUE(id.isNotEmpty()) << format->getName();
    const juce::AudioBuffer<float> input = fxRowInput();
    std::vector<std::pair<std::string, vtl::PatchFile>> patches;
    for (const FxRow& row : kFxRows)
        patches.emplace_back(row.name, fxRowPatch(row));
    for (const vtl::FactoryPreset& preset : vtl::factoryPresets())
        if (preset.fx)
            patches.emplace_back(preset.name, preset.build());
    for (const auto& [name, patch] : patches) {
        SCOPED_TRACE(name);
        const juce::AudioBuffer<float> want = renderInProcess(patch, input);
        if (name == "Init FX") {
            EXPECT_LT(maxDifference(want, input), 1e-6f) << "Init FX passes its input";
        } else {
            EXPECT_GT(maxDifference(want, input), 1e-2f) << "the row does not change the sound";
        }
        EXPECT_GT(want.getMagnitude(0, want.getNumSamples()), 1e-3f) << "the row is silent";
        for (const auto& [format, id] : builds) {
            SCOPED_TRACE(format->getName());
            checkHostedRow(*format, id, patch, input, want);
        }
    }
}

// The hosted parameter of a registry id: the VST3 wrapper numbers it by the
// id's hash, the LV2 wrapper names it by a URI that ends in the id.
juce::AudioProcessorParameter* findParameterById(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const juce::String hash(juce::uint32(id.hashCode()) & 0x7fffffffu);
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p)) {
            const juce::String hostedId = hosted->getParameterID();
            if (hostedId == hash || hostedId.endsWith(":" + id))
                return p;
        }
    return nullptr;
}

// The program of the hosted instance with this name, -1 when it has none.
int programNamed(juce::AudioProcessor& plugin, const juce::String& name)
{
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        if (plugin.getProgramName(i) == name)
            return i;
    return -1;
}

bool sameBlock(const juce::AudioBuffer<float>& a, int at, const juce::AudioBuffer<float>& b, int n)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            if (a.getSample(ch, at + i) != b.getSample(ch, i))
                return false;
    return true;
}

// What a host hears and reads right after it gives a running instance a new
// patch and renders on at once, as fast as it can.
struct HandOver {
    int oldBlocks = 0; // blocks that still passed the input, as the old patch ("Init FX") does
    float output = -1; // the host's normalised "Output" after the first block
    juce::AudioBuffer<float> audio;
};

// The instance plays "Init FX" over noise, then `call` gives it the new
// patch on the thread that rendered, and the input is rendered from its start.
HandOver handOver(juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
                  const std::function<void()>& call)
{
    HandOver result;
    TestPlayHead head = fixedHead();
    plugin.setPlayHead(&head);
    plugin.setPlayConfigDetails(2, 2, kRate, kBlock);
    plugin.prepareToPlay(kRate, kBlock);
    juce::Random random(31);
    EXPECT_EQ(noiseError(plugin, kBlock, 16, random, head), 0.0f) << "the old patch does not pass its input";
    call();
    result.audio.setSize(2, input.getNumSamples());
    juce::AudioBuffer<float> buffer(2, kBlock);
    // A hosted instance: what its host reads of "Output".
    auto* hosted = dynamic_cast<juce::AudioPluginInstance*>(&plugin);
    auto* output = hosted != nullptr ? findParameterById(*hosted, "master_gain") : nullptr;
    EXPECT_TRUE(hosted == nullptr || output != nullptr);
    for (int at = 0; at < input.getNumSamples(); at += kBlock) {
        const int n = std::min(kBlock, input.getNumSamples() - at);
        buffer.setSize(2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, input, ch, at, n);
        juce::MidiBuffer midi;
        plugin.processBlock(buffer, midi);
        if (sameBlock(input, at, buffer, n))
            ++result.oldBlocks;
        if (at == 0 && output != nullptr)
            result.output = output->getValue();
        for (int ch = 0; ch < 2; ++ch)
            result.audio.copyFrom(ch, at, buffer, ch, 0, n);
    }
    plugin.releaseResources();
    plugin.setPlayHead(nullptr);
    return result;
}

// A state restored and a program chosen while an instance plays are heard
// from the first block the host renders after the call returns, and the host
// reads the new "Output" from then on: the whole render equals that of a
// processor in this process given the same calls (the new effects fade in
// over the sound the old patch played), and no block plays the old patch.
// The state is a tape rack with "Output" at -35 dB; the program is "Glass
// Cathedral".
void checkHandOver(juce::AudioPluginFormat& format, const juce::String& id)
{
    ASSERT_TRUE(id.isNotEmpty());
    const juce::AudioBuffer<float> input = fxRowInput();
    vtl::PatchFile tape = fxRowPatch({"Tape Reel", vtl::fx::Kind::Tape, 2, {{1, 0.8f}, {3, 0.2f}}});
    tape.values[size_t(vtl::params().find("master_gain"))] = -35.0f;
    juce::MemoryBlock state;
    {
        auto saved = loadWithPatch(format, id, tape);
        ASSERT_NE(saved, nullptr);
        saved->getStateInformation(state);
    }
    const auto presets = vtl::factoryPresets();
    const auto glass = std::find_if(presets.begin(), presets.end(),
                                    [](const vtl::FactoryPreset& p) { return p.fx && p.name == "Glass Cathedral"; });
    ASSERT_NE(glass, presets.end());
    const vtl::PatchFile cathedral = glass->build();

    struct Case {
        const char* name;
        const vtl::PatchFile* patch;
        bool program;
    };
    for (const Case& c : {Case{"state", &tape, false}, Case{"program", &cathedral, true}}) {
        SCOPED_TRACE(c.name);
        vtl::plugin::VantileProcessor reference(true);
        const int row = programNamed(reference, "Glass Cathedral");
        ASSERT_GE(row, 0);
        juce::MemoryBlock ownState;
        {
            vtl::plugin::VantileProcessor saved(true);
            ASSERT_TRUE(saved.model().loadFile(tape, "Load", false));
            saved.getStateInformation(ownState);
        }
        const juce::AudioBuffer<float> want =
            handOver(reference, input, [&] {
                if (c.program)
                    reference.setCurrentProgram(row);
                else
                    reference.setStateInformation(ownState.getData(), int(ownState.getSize()));
            }).audio;
        auto plugin = load(format, id);
        ASSERT_NE(plugin, nullptr);
        const int program = programNamed(*plugin, "Glass Cathedral");
        ASSERT_GE(program, 0);
        const HandOver got = handOver(*plugin, input, [&] {
            if (c.program)
                plugin->setCurrentProgram(program);
            else
                plugin->setStateInformation(state.getData(), int(state.getSize()));
        });
        std::printf("[ hand-over ] %s %s: %d of %d blocks played the old patch\n", format.getName().toRawUTF8(), c.name,
                    got.oldBlocks, (input.getNumSamples() + kBlock - 1) / kBlock);
        EXPECT_EQ(got.oldBlocks, 0);
        EXPECT_LT(maxDifference(got.audio, want), 1e-6f) << "the render differs from an in-process one";

        // The VST3 wrapper hands over the plug-in's own normalised value; an
        // LV2 host maps the plain range of the description linearly.
        const vtl::ParamSpec& spec = vtl::params().specs[size_t(vtl::params().find("master_gain"))];
        const float plain = c.patch->values[size_t(vtl::params().find("master_gain"))];
        float read = spec.min + got.output * (spec.max - spec.min);
        if (format.getName() == "VST3") {
            vtl::plugin::VantileProcessor reference(true);
            read = reference.parameters().getParameter("master_gain")->convertFrom0to1(got.output);
        }
        EXPECT_NEAR(read, plain, 1e-3f) << "the host reads an old Output";
    }
}

TEST(PluginHost, Vst3HearsAStateOrProgramFromTheFirstBlock)
{
    juce::VST3PluginFormat format;
    checkHandOver(format, juce::File(vtl::paths::vst3Bundle()).getFullPathName());
}

TEST(PluginHost, Lv2HearsAStateOrProgramFromTheFirstBlock)
{
    juce::LV2PluginFormat format;
    checkHandOver(format, lv2Identifier(format));
}

// A patch whose compressor is a look-ahead limiter: the host learns its
// latency (1.5 ms less one sample) once the plug-in has run a few blocks.
void checkLimitLatency(juce::AudioPluginFormat& format, const juce::String& id)
{
    ASSERT_TRUE(id.isNotEmpty());
    const FxRow limit{"Compress Limit", vtl::fx::Kind::Compress, 7, {{1, 0.6f}}};
    auto plugin = loadWithPatch(format, id, fxRowPatch(limit));
    ASSERT_NE(plugin, nullptr);
    plugin->setPlayConfigDetails(2, 2, kRate, kBlock);
    plugin->prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    const auto deadline = juce::Time::getMillisecondCounter() + 30000u;
    while (plugin->getLatencySamples() != 71 && juce::Time::getMillisecondCounter() < deadline) {
        buffer.clear();
        plugin->processBlock(buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    EXPECT_EQ(plugin->getLatencySamples(), 71);
    plugin->releaseResources();
}

TEST(PluginHostFx, Vst3LimitReportsItsLatency)
{
    juce::VST3PluginFormat format;
    checkLimitLatency(format, juce::File(vtl::paths::vst3Bundle()).getFullPathName());
}

TEST(PluginHostFx, Lv2LimitReportsItsLatency)
{
    juce::LV2PluginFormat format;
    checkLimitLatency(format, lv2Identifier(format));
}

// The render tool's rack over noise equals an in-process render of the patch
// it saved.
TEST(PluginHost, RenderToolRendersARackOverNoiseAndSavesItsPatch)
{
    const juce::File dir = juce::File::createTempFile("vantile-render-tool");
    ASSERT_TRUE(dir.createDirectory());
    const juce::File wav = dir.getChildFile("out.wav");
    const juce::File saved = dir.getChildFile("rack.vantile");
    juce::ChildProcess tool;
    const juce::StringArray command = {juce::String(vtl::paths::renderTool()),
                                       "--fx",
                                       "--rack",
                                       "1",
                                       "--noise",
                                       "--seconds",
                                       "2",
                                       "--save-patch",
                                       saved.getFullPathName(),
                                       "--out",
                                       wav.getFullPathName()};
    ASSERT_TRUE(tool.start(command));
    ASSERT_TRUE(tool.waitForProcessToFinish(120000));
    EXPECT_EQ(tool.getExitCode(), 0u) << tool.readAllProcessOutput();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(wav));
    ASSERT_NE(reader, nullptr);
    juce::AudioBuffer<float> got(2, int(reader->lengthInSamples));
    ASSERT_TRUE(reader->read(&got, 0, got.getNumSamples(), 0, true, true));
    reader.reset();

    vtl::PatchFile patch;
    ASSERT_TRUE(vtl::plugin::PresetLibrary::readFile(saved, true, patch));
    const juce::AudioBuffer<float> input = vtl::plugin::whiteNoise(int(2 * kRate));
    const juce::AudioBuffer<float> want = renderInProcess(patch, input);
    EXPECT_GT(maxDifference(want, input), 1e-2f);
    expectSameAudio(got, want);
    dir.deleteRecursively();
}

// The render tool plays a factory preset of either build by its name, saving
// that preset's patch (the effect build's render equals an in-process one of
// the same preset), and refuses a name that no factory preset of the build has.
TEST(PluginHost, RenderToolPlaysAFactoryPresetByName)
{
    const juce::File dir = juce::File::createTempFile("vantile-render-preset");
    ASSERT_TRUE(dir.createDirectory());
    const juce::File wav = dir.getChildFile("out.wav");
    const juce::File saved = dir.getChildFile("preset.vantile");
    auto run = [](const juce::StringArray& command, juce::String& output) {
        juce::ChildProcess tool;
        EXPECT_TRUE(tool.start(command));
        output = tool.readAllProcessOutput();
        EXPECT_TRUE(tool.waitForProcessToFinish(120000));
        return tool.getExitCode();
    };
    for (const bool fx : {true, false}) {
        SCOPED_TRACE(fx ? "effect build" : "instrument build");
        juce::String name;
        {
            vtl::plugin::VantileProcessor processor(fx);
            const vtl::plugin::PresetLibrary& library = processor.library();
            ASSERT_GT(library.factoryCount, 1);
            name = library.entries[size_t(library.factoryCount - 1)].name;
        }
        juce::StringArray command = {juce::String(vtl::paths::renderTool()),
                                     "--preset",
                                     name,
                                     "--seconds",
                                     "1",
                                     "--save-patch",
                                     saved.getFullPathName(),
                                     "--out",
                                     wav.getFullPathName()};
        if (fx)
            command.addArray(juce::StringArray{"--fx", "--noise"});
        juce::String output;
        EXPECT_EQ(run(command, output), 0u) << output;

        vtl::PatchFile patch;
        ASSERT_TRUE(vtl::plugin::PresetLibrary::readFile(saved, fx, patch));
        EXPECT_EQ(juce::String(patch.name), name);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(wav));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> got(2, int(reader->lengthInSamples));
        ASSERT_TRUE(reader->read(&got, 0, got.getNumSamples(), 0, true, true));
        reader.reset();
        EXPECT_GT(got.getMagnitude(0, got.getNumSamples()), 1e-3f) << "the preset is heard";
        if (fx) {
            vtl::plugin::VantileProcessor processor(true);
            ASSERT_TRUE(processor.loadPreset(processor.library().factoryCount - 1));
            vtl::plugin::RenderRequest request;
            request.input = vtl::plugin::whiteNoise(int(kRate));
            expectSameAudio(got, vtl::plugin::renderOffline(processor, request).audio);
        }

        juce::StringArray unknown = {juce::String(vtl::paths::renderTool()), "--preset", "No Such Preset 7", "--out",
                                     wav.getFullPathName()};
        if (fx)
            unknown.add("--fx");
        EXPECT_NE(run(unknown, output), 0u);
        EXPECT_TRUE(output.contains("No Such Preset 7")) << output;
    }
    dir.deleteRecursively();
}

// Hosts that automate only the first few hundred parameters reach the macros
// and "Output": they lead the VST3's list. Every parameter keeps the VST3 id
// the framework derives from its registry id (the string's hash, top bit
// clear), so saved automation and states still find it; the two literals were
// read from a build before the order changed.
TEST(PluginHost, Vst3ListsTheMacrosAndOutputFirstUnderTheirIds)
{
    juce::VST3PluginFormat format;
    auto plugin = load(format, juce::File(vtl::paths::vst3Bundle()).getFullPathName());
    ASSERT_NE(plugin, nullptr);
    std::map<juce::String, const vtl::ParamSpec*> byId;
    for (const vtl::ParamSpec& spec : vtl::params().specs)
        if (spec.hostVisible)
            byId[juce::String(juce::uint32(juce::String(spec.id).hashCode()) & 0x7fffffffu)] = &spec;
    for (const auto& [vst3, id] : {std::pair{1220740924, "master_gain"}, std::pair{1065737701, "macro1"}}) {
        const auto it = byId.find(juce::String(vst3));
        ASSERT_NE(it, byId.end()) << id;
        EXPECT_EQ(it->second->id, id);
    }

    std::map<std::string, int> position;
    int listed = 0;
    for (auto* p : plugin->getParameters()) {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p);
        ASSERT_NE(hosted, nullptr);
        if (p->getName(64) == "Bypass" || p->getName(64) == "Program" || !p->isAutomatable())
            continue; // the framework wrapper's own: bypass, the program list and MIDI controllers
        const auto it = byId.find(hosted->getParameterID());
        ASSERT_NE(it, byId.end()) << "unknown id " << hosted->getParameterID() << " of " << p->getName(64);
        EXPECT_EQ(p->getName(1000).toStdString(), it->second->name) << it->second->id;
        EXPECT_TRUE(position.emplace(it->second->id, p->getParameterIndex()).second) << it->second->id;
        ++listed;
    }
    EXPECT_EQ(listed, int(byId.size()));
    for (const char* id :
         {"macro1", "macro2", "macro3", "macro4", "macro5", "macro6", "macro7", "macro8", "macro9", "master_gain"}) {
        ASSERT_EQ(position.count(id), 1u) << id;
        EXPECT_LT(position[id], 64) << id;
    }
}

// The host-visible flow parameters, "Arp 1 On" to "Robin Run", reach both
// formats' hosts under their registry names. The VST3 lists them in registry
// order: a few leading ones among the first 512 parameters, the others as one
// run after them; the framework's LV2 host sorts parameters by URI, so there
// they come in id order (the declared order is checked with lilv).
TEST(PluginHost, BothFormatsListTheFlowParameters)
{
    using vtl::flow::Card;
    const vtl::ParamTable& table = vtl::params();
    const int first = vtl::flow::flowParamBase(table, Card::Arp, 0);
    const int end = vtl::flow::flowParamBase(table, Card::Robin, 0) + vtl::flow::flowParamCount(Card::Robin);
    ASSERT_GE(first, 0);
    ASSERT_LE(end, table.size());
    std::vector<const vtl::ParamSpec*> flow;
    for (int i = first; i < end; ++i)
        if (table.specs[size_t(i)].hostVisible)
            flow.push_back(&table.specs[size_t(i)]);
    ASSERT_EQ(flow.size(), 320u);
    ASSERT_EQ(flow.front()->name, "Arp 1 On");
    ASSERT_EQ(flow.back()->name, "Robin Run");

    auto namesOf = [](const std::vector<const vtl::ParamSpec*>& specs) {
        std::vector<std::string> names;
        for (const vtl::ParamSpec* spec : specs)
            names.push_back(spec->name);
        return names;
    };
    const std::vector<std::string> registryOrder = namesOf(flow);
    std::vector<const vtl::ParamSpec*> byId = flow;
    std::sort(byId.begin(), byId.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
    const std::vector<std::string> idOrder = namesOf(byId);
    const std::set<std::string> flowNames(registryOrder.begin(), registryOrder.end());

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const std::pair<juce::AudioPluginFormat*, juce::String> formats[] = {
        {&vst3, juce::File(vtl::paths::vst3Bundle()).getFullPathName()}, {&lv2, lv2Identifier(lv2)}};
    for (const auto& [format, id] : formats) {
        SCOPED_TRACE(format->getName());
        auto plugin = load(*format, id);
        ASSERT_NE(plugin, nullptr);
        std::vector<std::string> names;
        for (auto* p : plugin->getParameters())
            if (flowNames.count(p->getName(1000).toStdString()) != 0)
                names.push_back(p->getName(1000).toStdString());
        if (format != &vst3) {
            EXPECT_EQ(names, idOrder);
            continue;
        }
        // Registry order within the first 512 and after them; past them one
        // run: nothing else sits between the first and the last.
        const auto& all = plugin->getParameters();
        std::vector<std::string> early, late;
        int lateFirst = -1, lateLast = -1;
        for (auto* p : all) {
            const std::string name = p->getName(1000).toStdString();
            if (flowNames.count(name) == 0)
                continue;
            if (p->getParameterIndex() < 512) {
                early.push_back(name);
                continue;
            }
            late.push_back(name);
            lateFirst = lateFirst < 0 ? p->getParameterIndex() : lateFirst;
            lateLast = p->getParameterIndex();
        }
        std::vector<std::string> lateInRegistryOrder, earlyInRegistryOrder;
        for (const std::string& name : registryOrder)
            (std::count(early.begin(), early.end(), name) != 0 ? earlyInRegistryOrder : lateInRegistryOrder)
                .push_back(name);
        EXPECT_EQ(early, earlyInRegistryOrder);
        EXPECT_EQ(late, lateInRegistryOrder);
        EXPECT_EQ(early.size() + late.size(), registryOrder.size());
        EXPECT_EQ(lateLast - lateFirst + 1, int(late.size())) << "one run past the first 512";
    }
}

TEST(PluginHost, Vst3LoadsPlaysAndKeepsItsState)
{
    juce::VST3PluginFormat format;
    checkPlugin(format, juce::File(vtl::paths::vst3Bundle()).getFullPathName());
}

TEST(PluginHost, Lv2LoadsPlaysAndKeepsItsState)
{
    juce::LV2PluginFormat format;
    const auto id = lv2Identifier(format);
    ASSERT_EQ(id, juce::String(vtl::paths::lv2Uri())) << "the LV2 bundle does not list the plug-in under its URI";
    checkPlugin(format, id);
}

// The VST3 id that hosts store for a parameter: the base-31 polynomial hash
// of its registry id over 31 bits, the same wherever the parameter is listed.
juce::String vst3IdOf(const std::string& id)
{
    uint32_t h = 0;
    for (const unsigned char c : id)
        h = h * 31u + c;
    return juce::String(h & 0x7fffffffu);
}

// The registry id of each of the VST3's parameters, by index, until the
// first whose VST3 id is not one of the registry's (the wrapper's own follow
// them).
std::vector<std::string> vst3ParameterIds(juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, std::string> byHash;
    for (const vtl::ParamSpec& spec : vtl::params().specs)
        if (spec.hostVisible)
            byHash[vst3IdOf(spec.id)] = spec.id;
    std::vector<std::string> ids;
    for (auto* p : plugin.getParameters()) {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p);
        const auto it = hosted != nullptr ? byHash.find(hosted->getParameterID()) : byHash.end();
        if (it == byHash.end() || p->getParameterIndex() != int(ids.size()))
            break;
        ids.push_back(it->second);
    }
    return ids;
}

// The VST3's parameter order is frozen (HostParameterOrder.h says why).
TEST(PluginHost, Vst3ParameterOrderIsFrozen)
{
    juce::VST3PluginFormat format;
    auto plugin = load(format, juce::File(vtl::paths::vst3Bundle()).getFullPathName());
    ASSERT_NE(plugin, nullptr);
    const std::vector<std::string> ids = vst3ParameterIds(*plugin);
    size_t visible = 0;
    for (const vtl::ParamSpec& spec : vtl::params().specs)
        visible += spec.hostVisible ? 1 : 0;
    EXPECT_EQ(ids.size(), visible) << "the registry's parameters lead the list, one run";
    ASSERT_GE(ids.size(), vtl::hostorder::kFrozenCount) << "a host parameter went away";
    EXPECT_EQ(vtl::hostorder::digest(ids, vtl::hostorder::kFrozenCount), vtl::hostorder::kFrozenDigest)
        << std::hex << "the order of the first " << std::dec << vtl::hostorder::kFrozenCount
        << " parameters changed; digest of all " << ids.size() << ": 0x" << std::hex
        << vtl::hostorder::digest(ids, ids.size());
}

// A host that automates only the first 512 parameters (Ardour as it comes)
// reaches through the VST3 the macros, "Output" and every effect-slot
// parameter; each parameter keeps the VST3 id and name of its registry entry.
TEST(PluginHost, Vst3ListsTheEffectSlotsAmongTheFirst512)
{
    juce::VST3PluginFormat format;
    auto plugin = load(format, juce::File(vtl::paths::vst3Bundle()).getFullPathName());
    ASSERT_NE(plugin, nullptr);
    const vtl::ParamTable& table = vtl::params();
    std::map<juce::String, const juce::AudioProcessorParameter*> byVst3Id;
    for (auto* p : plugin->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            byVst3Id[hosted->getParameterID()] = p;

    int fx = 0, missing = 0, leadingCount = 0, reached = 0;
    std::string late;
    for (int i = 0; i < table.size(); ++i) {
        const vtl::ParamSpec& spec = table.specs[size_t(i)];
        if (!spec.hostVisible)
            continue;
        const auto it = byVst3Id.find(vst3IdOf(spec.id));
        if (it == byVst3Id.end() || it->second->getName(1000).toStdString() != spec.name) {
            ++missing;
            continue;
        }
        const vtl::ParamModule module = table.groupOf(i).module;
        const bool leading =
            module == vtl::ParamModule::Fx || module == vtl::ParamModule::Macro || spec.id == "master_gain";
        fx += module == vtl::ParamModule::Fx ? 1 : 0;
        if (!leading)
            continue;
        ++leadingCount;
        if (it->second->getParameterIndex() < 512)
            ++reached;
        else if (late.size() < 200)
            late += " " + spec.id;
    }
    EXPECT_EQ(missing, 0) << "parameters without the VST3 id or name of their registry entry";
    EXPECT_EQ(fx, 480);
    EXPECT_EQ(reached, leadingCount) << "past the first 512:" << late;
}

// Noise through the instance for a while, then the largest difference between
// output and input over the blocks after that.
float settledNoiseError(juce::AudioPluginInstance& plugin, juce::Random& random)
{
    TestPlayHead head;
    plugin.setPlayHead(&head);
    plugin.setPlayConfigDetails(2, 2, kRate, kBlock);
    plugin.prepareToPlay(kRate, kBlock);
    noiseError(plugin, kBlock, 48, random, head);
    const float error = noiseError(plugin, kBlock, 16, random, head);
    plugin.releaseResources();
    plugin.setPlayHead(nullptr);
    return error;
}

// The host chooses a program, then lets the message thread run.
void chooseProgram(juce::AudioPluginInstance& plugin, int program)
{
    plugin.setCurrentProgram(program);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

// A host's first choice of a program loads it, program 0 included, whatever
// the instance played before: its own start-up patch with "Output" turned
// down by the host, a restored session, or a start-up default file. The
// VST3 wrapper passes a program choice on only when it differs from the
// program the processor reports; "Init FX", program 0, passes its input.
TEST(PluginHost, Vst3LoadsTheFirstProgramChosen)
{
    juce::VST3PluginFormat format;
    const juce::String id = juce::File(vtl::paths::vst3Bundle()).getFullPathName();
    vtl::PresetBuilder builder(true);
    builder.set("master_gain", -9.0f).route(vtl::ModSrc::Lfo1, "master_gain", 0.6f, true);
    const vtl::PatchFile patch = builder.build();
    juce::MemoryBlock session;
    {
        auto saved = loadWithPatch(format, id, patch);
        ASSERT_NE(saved, nullptr);
        saved->getStateInformation(session);
    }

    for (const char* start : {"fresh, Output turned down", "a restored session", "a start-up file"}) {
        SCOPED_TRACE(start);
        const std::string how = start;
        auto plugin = how == "a start-up file" ? loadWithPatch(format, id, patch) : load(format, id);
        ASSERT_NE(plugin, nullptr);
        if (how == "a restored session")
            plugin->setStateInformation(session.getData(), int(session.getSize()));
        if (how == "fresh, Output turned down") {
            auto* output = findParameter(*plugin, "Output");
            ASSERT_NE(output, nullptr);
            output->setValueNotifyingHost(0.5f); // -12 dB
        }
        juce::Random random(94);
        EXPECT_GT(settledNoiseError(*plugin, random), 0.05f) << "the instance already passes its input";

        ASSERT_EQ(plugin->getProgramName(0), "Init FX");
        chooseProgram(*plugin, 0);
        EXPECT_EQ(settledNoiseError(*plugin, random), 0.0f) << "program 0 was not loaded";
        EXPECT_EQ(plugin->getCurrentProgram(), 0);
    }
}

// A host's choice of the program it already shows loads that program again:
// after the host turned "Output" down, and in a session saved after such an
// edit and restored. "Init FX", program 0, passes its input.
TEST(PluginHost, Vst3ChoosingTheCurrentProgramAgainReloadsIt)
{
    juce::VST3PluginFormat format;
    const juce::String id = juce::File(vtl::paths::vst3Bundle()).getFullPathName();
    juce::MemoryBlock session;
    for (const char* how : {"Output turned down after the choice", "a session saved after that edit"}) {
        SCOPED_TRACE(how);
        auto plugin = load(format, id);
        ASSERT_NE(plugin, nullptr);
        ASSERT_EQ(plugin->getProgramName(0), "Init FX");
        juce::Random random(106);
        if (session.isEmpty()) {
            chooseProgram(*plugin, 0);
            ASSERT_EQ(settledNoiseError(*plugin, random), 0.0f) << "program 0 was not loaded";
            auto* output = findParameter(*plugin, "Output");
            ASSERT_NE(output, nullptr);
            output->setValueNotifyingHost(0.5f); // -12 dB
            plugin->getStateInformation(session);
        } else {
            plugin->setStateInformation(session.getData(), int(session.getSize()));
        }
        ASSERT_GT(settledNoiseError(*plugin, random), 0.05f) << "the edit did not sound";
        ASSERT_EQ(plugin->getCurrentProgram(), 0);

        chooseProgram(*plugin, 0);
        EXPECT_EQ(settledNoiseError(*plugin, random), 0.0f) << "program 0 was not loaded again";
        EXPECT_EQ(plugin->getCurrentProgram(), 0);
    }
}

// What a host reads of the program parameter lies in 0..1 before any program
// is chosen: a fresh instance, one that opened a start-up file, and sessions
// restored with and without a program.
TEST(PluginHost, Vst3ProgramParameterReadsStayInTheUnitRange)
{
    juce::VST3PluginFormat format;
    const juce::String id = juce::File(vtl::paths::vst3Bundle()).getFullPathName();
    vtl::PresetBuilder builder(true);
    builder.set("master_gain", -9.0f);
    const vtl::PatchFile patch = builder.build();
    juce::MemoryBlock withoutProgram, withProgram;
    {
        auto saved = loadWithPatch(format, id, patch);
        ASSERT_NE(saved, nullptr);
        saved->getStateInformation(withoutProgram);
        chooseProgram(*saved, saved->getNumPrograms() - 1);
        saved->getStateInformation(withProgram);
    }

    for (const char* how : {"fresh", "a start-up file", "a session without a program", "a session with the last"}) {
        SCOPED_TRACE(how);
        const std::string start = how;
        auto plugin = start == "a start-up file" ? loadWithPatch(format, id, patch) : load(format, id);
        ASSERT_NE(plugin, nullptr);
        if (start == "a session without a program")
            plugin->setStateInformation(withoutProgram.getData(), int(withoutProgram.getSize()));
        if (start == "a session with the last")
            plugin->setStateInformation(withProgram.getData(), int(withProgram.getSize()));
        auto* program = findParameter(*plugin, "Program");
        ASSERT_NE(program, nullptr);
        EXPECT_GE(program->getDefaultValue(), 0.0f);
        EXPECT_LE(program->getDefaultValue(), 1.0f);
        EXPECT_GE(program->getValue(), 0.0f);
        EXPECT_LE(program->getValue(), 1.0f);
        if (start == "a session with the last") {
            EXPECT_EQ(program->getValue(), 1.0f);
        }
    }
}

// Noise of `seed` through the instance, `blocks` blocks, the transport rolling
// from its start; the output when `out` is given.
void playNoise(juce::AudioPluginInstance& plugin, uint64_t seed, int blocks, juce::AudioBuffer<float>* out)
{
    TestPlayHead head;
    head.start(0);
    plugin.setPlayHead(&head);
    juce::Random random(static_cast<juce::int64>(seed));
    juce::AudioBuffer<float> buffer(2, kBlock);
    if (out != nullptr)
        out->setSize(2, blocks * kBlock);
    for (int block = 0; block < blocks; ++block) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample(ch, i, 0.5f * (random.nextFloat() - 0.5f));
        juce::MidiBuffer midi;
        plugin.processBlock(buffer, midi);
        head.moveTo(*head.info.getTimeInSamples() + kBlock);
        if (out != nullptr)
            for (int ch = 0; ch < 2; ++ch)
                out->copyFrom(ch, block * kBlock, buffer, ch, 0, kBlock);
    }
    plugin.setPlayHead(nullptr);
}

// Deactivated and activated again after 120 blocks of noise with the
// transport rolling (releaseResources and prepareToPlay: setActive off and on,
// as a host does before an export), an instance plays as a new instance given
// the same patch, bit for bit, over the next 300 blocks: three programs (the
// LV2 check plays every program), and a restored Distortion whose drive a
// random value drawn at each onset of the input moves.
TEST(PluginHost, Vst3ActivatedAgainPlaysAsANewInstance)
{
    juce::VST3PluginFormat format;
    const juce::String id = juce::File(vtl::paths::vst3Bundle()).getFullPathName();
    juce::MemoryBlock drawn;
    {
        vtl::PatchFile rack = fxRowPatch({"Shaper Asym", vtl::fx::Kind::Distortion, 17, {{1, 0.5f}}});
        vtl::ModRoute drive;
        drive.src = vtl::ModSrc::Random;
        drive.dst = "fx01_p1";
        drive.amount = 0.8f;
        drive.bipolar = true;
        rack.patch.routes.push_back(drive);
        rack.patch.resolve(vtl::params());
        auto saved = loadWithPatch(format, id, rack);
        ASSERT_NE(saved, nullptr);
        saved->getStateInformation(drawn);
    }
    auto used = load(format, id);
    ASSERT_NE(used, nullptr);
    used->setPlayConfigDetails(2, 2, kRate, kBlock);
    for (const char* name : {"Space Echo", "Glass Cathedral", "Cassette Dream", "a restored random drive"}) {
        SCOPED_TRACE(name);
        const int program = programNamed(*used, name);
        const auto give = [&](juce::AudioPluginInstance& plugin) {
            if (program >= 0)
                chooseProgram(plugin, program);
            else
                plugin.setStateInformation(drawn.getData(), int(drawn.getSize()));
        };
        auto fresh = load(format, id);
        ASSERT_NE(fresh, nullptr);
        give(*fresh);
        fresh->setPlayConfigDetails(2, 2, kRate, kBlock);
        fresh->prepareToPlay(kRate, kBlock);
        juce::AudioBuffer<float> want, got;
        playNoise(*fresh, 2, 300, &want);
        fresh->releaseResources();

        give(*used);
        used->prepareToPlay(kRate, kBlock);
        playNoise(*used, 1, 120, nullptr);
        used->releaseResources();
        used->prepareToPlay(kRate, kBlock);
        playNoise(*used, 2, 300, &got);
        used->releaseResources();
        int differing = 0;
        for (int block = 0; block < 300; ++block) {
            bool same = true;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = block * kBlock; i < (block + 1) * kBlock; ++i)
                    same = same && got.getSample(ch, i) == want.getSample(ch, i);
            differing += same ? 0 : 1;
        }
        EXPECT_EQ(differing, 0) << "blocks that differ from a new instance";
    }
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
    // A display connection held for the whole run: each plug-in instance
    // opens and closes one of its own, and a virtual display server resets
    // (clears its screen, compiles its keymap again) whenever its last
    // connection closes, which cost more than the instance itself.
    juce::Desktop::getInstance().getDisplays();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
