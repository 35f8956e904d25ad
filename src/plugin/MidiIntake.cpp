/*
 * Decodes raw MIDI bytes in two forms: an engine event for the messages the engine plays, and a
 * fixed-size copy of a channel message. Both functions write `out` only when they return true, so
 * a caller's value survives a rejected message.
 */
#include "plugin/MidiIntake.h"

namespace vtl::plugin {

bool noteEventFromMidi(const uint8_t* data, int size, int32_t offset, NoteEvent& out) noexcept
{
    if (data == nullptr || size < 2 || size > 3)
        return false;
    const uint8_t status = data[0] & 0xF0;
    const uint8_t d1 = data[1] & 0x7F;
    const uint8_t d2 = size > 2 ? data[2] & 0x7F : 0;
    NoteEvent e;
    e.channel = data[0] & 0x0F;
    // Stays at 60 for the events that name no note, such as pitch bend or sustain.
    e.note = 60;
    e.sampleOffset = offset;
    e.tag = 0xFF;
    e.noteId = -1;
    // Of the messages handled below, only channel pressure has a single data byte.
    const bool twoData = status != 0xD0;
    if (twoData && size < 3)
        return false;
    switch (status) {
    case 0x90:
        // By MIDI convention a note-on with velocity 0 is a note-off.
        e.kind = d2 > 0 ? NoteEvent::NoteOn : NoteEvent::NoteOff;
        e.note = d1;
        e.value = float(d2) / 127.0f;
        break;
    case 0x80:
        e.kind = NoteEvent::NoteOff;
        e.note = d1;
        e.value = float(d2) / 127.0f;
        break;
    case 0xA0:
        e.kind = NoteEvent::PolyPressure;
        e.note = d1;
        e.value = float(d2) / 127.0f;
        break;
    case 0xB0:
        if (d1 == 120 || d1 == 123) {
            e.kind = NoteEvent::AllNotesOff;
            e.value = d1 == 120 ? 1.0f : 0.0f;
        } else if (d1 == 74) {
            e.kind = NoteEvent::Brightness;
            e.value = float(d2) / 127.0f;
        } else if (d1 == 1) {
            e.kind = NoteEvent::ModWheel;
            e.value = float(d2) / 127.0f;
        } else if (d1 == 64) {
            e.kind = NoteEvent::Sustain;
            e.value = float(d2) / 127.0f;
        } else {
            return false;
        }
        break;
    case 0xD0:
        e.kind = NoteEvent::ChannelPressure;
        e.value = float(d1) / 127.0f;
        break;
    case 0xE0:
        e.kind = NoteEvent::PitchBend;
        // The low seven bits come first: bytes 0 and 64 give 8192 - 8192 = 0, the centre. The
        // result runs from -1 to 8191/8192, just under 1.
        e.value = float(int(d1) + 128 * int(d2) - 8192) / 8192.0f;
        break;
    default: return false;
    }
    out = e;
    return true;
}

bool shortMidi(const uint8_t* data, uint32_t size, int32_t offset, ShortMidi& out) noexcept
{
    if (data == nullptr || size == 0 || data[0] < 0x80 || data[0] >= 0xF0)
        return false;
    // Notes, pressure, controllers and pitch bend take two data bytes;
    // program and channel pressure one.
    const uint8_t status = data[0] & 0xF0;
    const uint32_t length = status == 0xC0 || status == 0xD0 ? 2 : 3;
    out.offset = offset;
    // Extra bytes are dropped, and unused ones zeroed: C0 05 07 becomes size 2 with data C0 05 00.
    // A cut-off message keeps its shorter size.
    out.size = uint8_t(size < length ? size : length);
    for (uint32_t i = 0; i < 3; ++i)
        out.data[i] = i < out.size ? data[i] : 0;
    return true;
}

} // namespace vtl::plugin
