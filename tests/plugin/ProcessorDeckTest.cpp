#include "ProcessorFixture.h"

#include "engine/SynthEngine.h"
#include "patch/Graph.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace vtl::test {
namespace {

using ProcessorDeckTest = ProcessorFixture;

constexpr int kBar = 96000; // at 120 BPM in 4/4

// A host presses the deck's Record switch with Osc A running into the Deck
// node; after a one-bar count-in (transport stopped) two bars are recorded,
// and once the note is let go the loop is heard on its own.
TEST_F(ProcessorDeckTest, RecordsTwoBarsFromTheHostSwitchAndPlaysThemBack)
{
    plugin::VantileProcessor& p = make(false);
    p.prepareToPlay(kRate, kBlock);
    p.model().editPatch(
        "Deck",
        [](PatchData& d) {
            graph::Graph& g = d.graph;
            for (size_t i = g.nodes.size(); i-- > 0;)
                if (g.nodes[i].kind == graph::NodeKind::Source)
                    g.removeNode(g.nodes[i].id);
            const uint32_t source = g.addNode(graph::NodeKind::Source, graph::OscA, 0, 0);
            const uint32_t deck = g.addNode(graph::NodeKind::Deck, 0, 100, 0);
            g.connect(g.find(graph::NodeKind::MidiIn, 0), source, graph::CableKind::Note);
            g.connect(source, deck, graph::CableKind::Audio);
            g.connect(deck, g.find(graph::NodeKind::Out, 0), graph::CableKind::Audio);
        },
        false);
    ASSERT_TRUE(pumpUntil([&] { return p.model().contentSettled(); }));
    juce::RangedAudioParameter* rec = p.parameters().getParameter("deck_rec");
    ASSERT_NE(rec, nullptr);

    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    std::vector<float> out;
    int sinceTick = 0;
    const auto render = [&](int frames) {
        for (int done = 0; done < frames; done += kBlock) {
            buffer.clear();
            p.processBlock(buffer, midi);
            midi.clear();
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
            sinceTick += kBlock;
            if (sinceTick >= 1600) {
                sinceTick = 0;
                p.serviceRecorders();
            }
        }
    };

    midi.addEvent(juce::MidiMessage::noteOn(1, 57, juce::uint8(100)), 0);
    render(8 * kBlock);
    rec->setValueNotifyingHost(1.0f);
    const size_t pressed = out.size();
    render(kBlock);
    rec->setValueNotifyingHost(0.0f);
    const deck::TapeDeck& deck = p.engine().deck();
    EXPECT_EQ(deck.state(), 1);
    render(kBar + 2 * kBar - kBlock);
    midi.addEvent(juce::MidiMessage::noteOff(1, 57), 0);
    EXPECT_EQ(deck.state(), 3);

    std::vector<float> loopL, loopR;
    ASSERT_EQ(deck.copyLoop(loopL, loopR), 2 * kBar);
    EXPECT_EQ(deck.droppedFrames(), 0);
    double energy = 0.0;
    for (const float s : loopL)
        energy += double(s) * s;
    EXPECT_GT(std::sqrt(energy / loopL.size()), 0.01);
    // The first bar of the pass holds what was heard (no clicks yet).
    const size_t start = pressed + kBar;
    for (size_t j = 0; j < size_t(kBar); ++j)
        ASSERT_EQ(loopL[j], out[start + j]) << j;

    // Two loop lengths after the note ended, only the loop sounds.
    render(3 * 2 * kBar);
    const size_t played = start + 2 * kBar;
    const size_t from = played + 2 * 2 * kBar;
    for (size_t j = 0; j < size_t(2 * kBar); ++j)
        ASSERT_NEAR(out[from + j], loopL[j], 1e-6f) << j;
    EXPECT_EQ(deck.state(), 3);
}

} // namespace
} // namespace vtl::test
