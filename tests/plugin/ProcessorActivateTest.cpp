#include "ProcessorFixture.h"
#include "common/TestMode.h"

#include "core/Rng.h"
#include "patch/Graph.h"
#include "plugin/OfflineRender.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

// Activated again (prepareToPlay after releaseResources, as a host does
// before an export), a processor that has played renders exactly as a new
// one given the same patch: voices, held notes, LFOs, random generators,
// flow modules, effects and their tails, the output gain.
namespace vtl::test {
namespace {

constexpr int kPhraseBlock = 512;

// What is compared: a triad held 1 s and released for 0.5 s, or 1.5 s of
// white noise in the effect build; offline, 512-frame blocks.
plugin::RenderRequest phrase(bool effect)
{
    plugin::RenderRequest r;
    r.seconds = 1.5;
    r.blockSize = kPhraseBlock;
    r.offline = true;
    if (effect)
        r.input = plugin::whiteNoise(int(r.seconds * r.sampleRate));
    for (const int note : {60, 64, 67}) {
        r.midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0.0);
        r.midi.addEvent(juce::MidiMessage::noteOff(1, note), 1.0);
    }
    r.midi.updateMatchedPairs();
    return r;
}

// What the instance went through before: other notes with a bend, the mod
// wheel, pressure and the pedal held, bursts of louder noise of another seed,
// in real time (the engine may sleep) and another block size.
plugin::RenderRequest past(bool effect)
{
    plugin::RenderRequest r;
    r.seconds = 1.0;
    r.blockSize = 160;
    r.offline = false;
    if (effect) {
        r.input.setSize(2, int(r.seconds * r.sampleRate));
        r.input.clear();
        Rng rng(99);
        for (int i = 0; i < r.input.getNumSamples(); ++i)
            if ((i / 4800) % 3 == 0)
                for (int ch = 0; ch < 2; ++ch)
                    r.input.setSample(ch, i, 0.4f * rng.bipolar());
    }
    const int notes[] = {48, 55, 62, 69, 76};
    for (int k = 0; k < 5; ++k) {
        r.midi.addEvent(juce::MidiMessage::noteOn(1, notes[k], juce::uint8(60 + 10 * k)), 0.07 * k);
        r.midi.addEvent(juce::MidiMessage::noteOff(1, notes[k]), 0.7 + 0.03 * k);
    }
    r.midi.addEvent(juce::MidiMessage::pitchWheel(1, 12000), 0.2);
    r.midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 90), 0.25);
    r.midi.addEvent(juce::MidiMessage::channelPressureChange(1, 70), 0.3);
    r.midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0.35);
    r.midi.updateMatchedPairs();
    return r;
}

// The first frame at which two renders differ, -1 when they are equal.
int firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const int n = std::min(a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (a.getSample(ch, i) != b.getSample(ch, i))
                return i;
    return a.getNumSamples() == b.getNumSamples() ? -1 : n;
}

// Bit f: the graph plays flow module kind f (Arp, Shaper, Glitch, Robin).
unsigned flowModules(const PatchFile& file)
{
    unsigned bits = 0;
    for (const graph::Node& n : file.patch.graph.nodes)
        for (size_t f = 0; f < graph::kFlowNodes.size(); ++f)
            if (n.kind == graph::kFlowNodes[f])
                bits |= 1u << f;
    return bits;
}

// Every factory row of the build in the full mode. Otherwise every effect
// program, and of the instrument rows in a seeded order the first one of
// each set of flow modules met among the first 96.
std::vector<int> rows(const plugin::PresetLibrary::Index& index, bool effect)
{
    std::vector<int> all;
    for (int i = 0; i < index.factoryCount; ++i)
        all.push_back(i);
    if (fullMode() || effect)
        return all;
    Rng rng(11);
    for (size_t i = all.size(); i > 1; --i)
        std::swap(all[i - 1], all[size_t(rng.below(i))]);
    std::set<unsigned> seen;
    std::vector<int> picked;
    for (size_t i = 0; i < all.size() && i < 96; ++i) {
        PatchFile file;
        const auto& entry = index.entries[size_t(all[i])];
        if (plugin::PresetLibrary::buildEntry(index.factory, entry, effect, file)
            && seen.insert(flowModules(file)).second)
            picked.push_back(all[i]);
    }
    return picked;
}

class ProcessorActivateTest : public ProcessorFixture {};

TEST_F(ProcessorActivateTest, ActivatedAgainRendersAsANewInstance)
{
    for (const bool effect : {true, false}) {
        const auto index = plugin::VantileProcessor(effect).library().snapshot();
        ASSERT_NE(index, nullptr);
        const std::vector<int> picked = rows(*index, effect);
        std::printf("[ activate ] %s: %zu presets\n", effect ? "effect build" : "instrument", picked.size());
        for (const int row : picked) {
            const std::string name = index->entries[size_t(row)].name.toStdString();
            SCOPED_TRACE(name);
            plugin::VantileProcessor fresh(effect);
            ASSERT_TRUE(fresh.loadPreset(row));
            const plugin::RenderResult want = plugin::renderOffline(fresh, phrase(effect));
            plugin::VantileProcessor used(effect);
            ASSERT_TRUE(used.loadPreset(row));
            (void)plugin::renderOffline(used, past(effect));
            const plugin::RenderResult got = plugin::renderOffline(used, phrase(effect));
            ASSERT_TRUE(want.contentReady && got.contentReady);
            const int at = firstDifference(want.audio, got.audio);
            EXPECT_EQ(at, -1) << "from block " << at / kPhraseBlock;
        }
    }
}

// A program chosen while no block plays asks for a panic and, with "cut
// tails" on, a stop fade; an activation after it starts the instance over,
// those requests included: a chord struck on the first block after it
// sounds as on a new instance (rendered with "cut tails" off), not cut after
// 10 ms.
TEST_F(ProcessorActivateTest, AnActivationForgetsTheRequestsOfAProgramChosenBeforeIt)
{
    plugin::VantileProcessor& fresh = make(false);
    const int row = fresh.library().indexOf("Spiral Abyss");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(fresh.loadPreset(row));
    const plugin::RenderResult want = plugin::renderOffline(fresh, phrase(false));

    settings().cutTails = true;
    plugin::VantileProcessor& used = make(false);
    ASSERT_TRUE(used.loadPreset(row));
    (void)plugin::renderOffline(used, past(false));
    ASSERT_TRUE(used.loadPreset(row));
    const plugin::RenderResult got = plugin::renderOffline(used, phrase(false));
    ASSERT_TRUE(want.contentReady && got.contentReady);
    EXPECT_EQ(firstDifference(want.audio, got.audio), -1);
}

} // namespace
} // namespace vtl::test
