#pragma once

// The MIDI of the LV2 control input, taken out before the framework's
// wrapper sees it. The wrapper adds each MIDI event to its buffer after
// searching the buffer from the start, so a run cost the square of its
// events (135 kB of notes, 44 ms) and the buffer grew on the audio thread.
// Here the events become short messages in one pass, kept in time order, and
// the processor takes them beside the wrapper's buffer.
#include "plugin/MidiIntake.h"

#include <lv2/atom/atom.h>

#include <cstddef>
#include <cstdint>

namespace vtl::app {

// Room for what one run takes out of a control input of `bytes` bytes.
struct Lv2MidiRoom {
    // The control input without its MIDI events: `capacity` bytes, 8-byte
    // aligned, at least sizeof(LV2_Atom_Sequence).
    void* buffer = nullptr;
    size_t capacity = 0;
    plugin::ShortMidi* messages = nullptr;
    int room = 0; // messages
};

// How many messages an input of `bytes` bytes can hold (an LV2 MIDI event
// takes at least 24 bytes).
inline int lv2MidiRoomFor(size_t bytes)
{
    return int(bytes / 24 + 1);
}

// Takes the MIDI events (of type `midiType`) out of `in`, a checked input
// (checkedInput): their messages (plugin::shortMidi) go to `room.messages`
// in time order, equal times in input order, `count` of them; a message past
// the room is dropped. Returns what the wrapper is to see: `in` itself when
// it holds no MIDI event, else its other events copied to `room.buffer`
// (which may be where `in` lies: the events then move down in place), as
// many as fit. Null stays null. Never allocates: any thread.
const LV2_Atom_Sequence* takeMidi(const LV2_Atom_Sequence* in, uint32_t midiType, const Lv2MidiRoom& room, int& count);

} // namespace vtl::app
