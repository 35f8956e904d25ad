/*
 * Checks how raw MIDI bytes turn into note events and short messages. Two tests build messages
 * with JUCE and pass their bytes through convert: one expects an event with given fields, the
 * other expects a refusal, also for input that is cut short or null. The last test sweeps raw byte
 * strings through shortMidi and uses what a juce::MidiBuffer stores for the same bytes as the
 * reference.
 */
#include "plugin/MidiIntake.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

// The sample offset is a fixed 17 rather than 0, so an offset lost on the way shows up in the
// caller's check.
bool convert(const juce::MidiMessage& m, NoteEvent& e)
{
    return plugin::noteEventFromMidi(m.getRawData(), m.getRawDataSize(), 17, e);
}

TEST(MidiIntake, EachMessageKindBecomesItsEvent)
{
    // JUCE counts channels from 1 and the event from 0, so noteOn(3, ...) expects channel 2.
    // Messages that carry no key expect note 60. Seven-bit values are divided by 127; the bend is
    // taken from its centre 8192 and divided by 8192, so 16383 gives 8191/8192 and never quite 1.
    struct Case {
        const char* what;
        juce::MidiMessage message;
        int kind, channel, note;
        float value;
    };
    const Case cases[] = {
        {"note on", juce::MidiMessage::noteOn(3, 64, juce::uint8(100)), NoteEvent::NoteOn, 2, 64, 100.0f / 127.0f},
        {"note on at velocity 0", juce::MidiMessage::noteOn(1, 64, juce::uint8(0)), NoteEvent::NoteOff, 0, 64, 0.0f},
        {"note off", juce::MidiMessage::noteOff(16, 30, juce::uint8(64)), NoteEvent::NoteOff, 15, 30, 64.0f / 127.0f},
        {"poly pressure", juce::MidiMessage::aftertouchChange(2, 61, 127), NoteEvent::PolyPressure, 1, 61, 1.0f},
        {"controller 123", juce::MidiMessage::allNotesOff(5), NoteEvent::AllNotesOff, 4, 60, 0.0f},
        {"controller 120", juce::MidiMessage::allSoundOff(1), NoteEvent::AllNotesOff, 0, 60, 1.0f},
        {"controller 74", juce::MidiMessage::controllerEvent(1, 74, 127), NoteEvent::Brightness, 0, 60, 1.0f},
        {"controller 1", juce::MidiMessage::controllerEvent(1, 1, 10), NoteEvent::ModWheel, 0, 60, 10.0f / 127.0f},
        {"controller 64", juce::MidiMessage::controllerEvent(9, 64, 127), NoteEvent::Sustain, 8, 60, 1.0f},
        {"channel pressure", juce::MidiMessage::channelPressureChange(1, 64), NoteEvent::ChannelPressure, 0, 60,
         64.0f / 127.0f},
        {"pitch bend centre", juce::MidiMessage::pitchWheel(1, 64 * 128), NoteEvent::PitchBend, 0, 60, 0.0f},
        {"pitch bend lowest", juce::MidiMessage::pitchWheel(1, 0), NoteEvent::PitchBend, 0, 60, -1.0f},
        {"pitch bend highest", juce::MidiMessage::pitchWheel(1, 16383), NoteEvent::PitchBend, 0, 60, 8191.0f / 8192.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoteEvent e;
        // Values other than the expected 0xFF and -1, so the checks below pass only if the
        // conversion writes both fields itself.
        e.tag = 3;
        e.noteId = 9;
        ASSERT_TRUE(convert(c.message, e));
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.channel, c.channel);
        EXPECT_EQ(e.note, c.note);
        EXPECT_FLOAT_EQ(e.value, c.value);
        EXPECT_EQ(e.sampleOffset, 17);
        EXPECT_EQ(e.tag, 0xFF);
        EXPECT_EQ(e.noteId, -1);
    }
}

TEST(MidiIntake, OtherMessagesMakeNoEvent)
{
    const juce::MidiMessage others[] = {
        juce::MidiMessage::programChange(1, 5),
        juce::MidiMessage::controllerEvent(1, 7, 100),
        juce::MidiMessage::controllerEvent(1, 121, 0),
        juce::MidiMessage::midiClock(),
        juce::MidiMessage::midiStart(),
        juce::MidiMessage::songPositionPointer(3),
    };
    for (const auto& m : others) {
        NoteEvent e;
        EXPECT_FALSE(convert(m, e)) << m.getDescription();
    }
    // A note on needs three bytes; with the velocity missing it must be refused, as must a null
    // pointer even when the size claims three bytes.
    const uint8_t truncated[] = {0x90, 60};
    NoteEvent e;
    EXPECT_FALSE(plugin::noteEventFromMidi(truncated, 2, 0, e));
    EXPECT_FALSE(plugin::noteEventFromMidi(nullptr, 3, 0, e));
}

// Raw bytes of every first byte and length from 0 to 5 become the message a
// framework MIDI buffer holds for them, where the processor takes anything
// from it (a channel message); the rest the buffer leaves out, or holds as a
// system message or one longer than 3 bytes, which the processor ignores.
TEST(MidiIntake, ShortMessagesAreWhatAMidiBufferHolds)
{
    for (int first = 0; first < 256; ++first)
        for (uint32_t size = 0; size <= 5; ++size) {
            SCOPED_TRACE(testing::Message() << "first byte " << first << ", " << size << " bytes");
            // 0x45 is a valid data byte, while 0xF7 has the top bit set and is a status byte, so
            // from three bytes on the strings also cover a malformed second data byte.
            const uint8_t bytes[5] = {uint8_t(first), 0x45, 0xF7, 0x12, 0x34};
            juce::MidiBuffer buffer;
            buffer.addEvent(bytes, int(size), 17);
            plugin::ShortMidi got;
            // No input here is longer than 5 bytes, so a size left at 9 cannot match the held
            // length.
            got.size = 9;
            const bool taken = plugin::shortMidi(bytes, size, 17, got);
            if (!taken) {
                // If the buffer stored nothing, the loop has no rounds and the refusal stands.
                for (const juce::MidiMessageMetadata m : buffer)
                    EXPECT_TRUE(m.numBytes > 3 || m.data[0] >= 0xF0) << "held as " << m.numBytes << " bytes";
                continue;
            }
            // Exactly one event must be there before begin() is dereferenced; the assertion ends
            // the test otherwise.
            ASSERT_EQ(buffer.getNumEvents(), 1);
            const juce::MidiMessageMetadata held = *buffer.begin();
            EXPECT_EQ(got.offset, 17);
            ASSERT_EQ(int(got.size), held.numBytes);
            for (int i = 0; i < held.numBytes; ++i)
                EXPECT_EQ(got.data[i], held.data[i]) << i;
        }
    plugin::ShortMidi unused;
    EXPECT_FALSE(plugin::shortMidi(nullptr, 3, 0, unused));
}

} // namespace
} // namespace vtl::test
