#include "ProcessorFixture.h"

#include "engine/SynthEngine.h"

#include <functional>

namespace vtl::test {
namespace {

class EventFloodTest : public ProcessorFixture {
protected:
    plugin::VantileProcessor& prepared()
    {
        plugin::VantileProcessor& p = make(false);
        p.setPlayConfigDetails(0, 2, 48000.0, 512);
        p.prepareToPlay(48000.0, 512);
        return p;
    }

    static void render(plugin::VantileProcessor& p, juce::MidiBuffer& midi)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        p.processBlock(buffer, midi);
    }

    // Voices still held: sounding, neither released nor fading out.
    static int heldVoices(plugin::VantileProcessor& p)
    {
        int held = 0;
        for (int i = 0; i < SynthEngine::kVoices; ++i)
            if (const Voice* v = p.engine().voice(i); v != nullptr && v->active && !v->released && v->fadeRate <= 0.0f)
                ++held;
        return held;
    }
};

// Eight notes held from an earlier block, then one block of more events than
// the intake list (1024) and the engine's queue (2048) take: whatever the mix,
// every note ends released, the surplus note-ons are what goes, and the live
// state counts the drops.
TEST_F(EventFloodTest, DenseBlocksNeverLoseANoteOff)
{
    struct Case {
        const char* name;
        // Adds the flood to the block; the held notes' offs come where it says.
        std::function<void(juce::MidiBuffer&)> flood;
        int events;   // in the block, the held notes' offs included
        int releases; // kept: all of the block's, or a full list of them
    };
    // Note k of the flood: its own channel 2..16 and key, never one of the held notes.
    auto on = [](int k, int at) {
        return std::pair{juce::MidiMessage::noteOn(2 + k % 15, k / 15 % 128, juce::uint8(90)), at};
    };
    auto off = [](int k, int at) { return std::pair{juce::MidiMessage::noteOff(2 + k % 15, k / 15 % 128), at}; };
    auto heldOffs = [](juce::MidiBuffer& m, int at) {
        for (int n = 60; n < 68; ++n)
            m.addEvent(juce::MidiMessage::noteOff(1, n), at);
    };
    const Case cases[] = {
        {"1000 note-ons, then their offs and the held ones",
         [&](juce::MidiBuffer& m) {
             for (int k = 0; k < 1000; ++k) {
                 auto [msg, at] = on(k, k % 256);
                 m.addEvent(msg, at);
             }
             for (int k = 0; k < 1000; ++k) {
                 auto [msg, at] = off(k, 256 + k % 200);
                 m.addEvent(msg, at);
             }
             heldOffs(m, 500);
         },
         2008, 1008},
        {"the held offs first, then 1100 on-off pairs",
         [&](juce::MidiBuffer& m) {
             heldOffs(m, 0);
             for (int k = 0; k < 1100; ++k) {
                 auto [a, at] = on(k, 1 + k * 510 / 1100);
                 m.addEvent(a, at);
                 auto [b, bt] = off(k, 1 + k * 510 / 1100);
                 m.addEvent(b, bt);
             }
         },
         2208, EventList::kCapacity},
        {"2040 note-ons with a sustain pedal, the held offs last",
         [&](juce::MidiBuffer& m) {
             m.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0);
             for (int k = 0; k < 2040; ++k) {
                 auto [msg, at] = on(k, k / 4);
                 m.addEvent(msg, at);
             }
             m.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 510);
             heldOffs(m, 511);
         },
         2050, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin::VantileProcessor& p = prepared();
        juce::MidiBuffer midi;
        for (int n = 60; n < 68; ++n)
            midi.addEvent(juce::MidiMessage::noteOn(1, n, juce::uint8(100)), 0);
        render(p, midi);
        ASSERT_EQ(heldVoices(p), 8);

        midi.clear();
        c.flood(midi);
        ASSERT_EQ(midi.getNumEvents(), c.events);
        render(p, midi);
        int releases = 0;
        for (const NoteEvent& e : p.events())
            releases += endsNotes(e) ? 1 : 0;
        EXPECT_EQ(p.events().size(), EventList::kCapacity);
        EXPECT_EQ(releases, c.releases) << "note-ons give way to releases";
        EXPECT_EQ(p.engine().live().droppedEvents.load(), uint32_t(c.events - EventList::kCapacity));

        // The third case keeps 1014 note-ons that stay held; their offs follow.
        midi.clear();
        for (const NoteEvent& e : p.events())
            if (e.kind == NoteEvent::NoteOn && e.value > 0.0f)
                midi.addEvent(juce::MidiMessage::noteOff(int(e.channel) + 1, int(e.note)), 0);
        render(p, midi);
        midi.clear();
        render(p, midi);
        EXPECT_EQ(heldVoices(p), 0);
    }
}

} // namespace
} // namespace vtl::test
