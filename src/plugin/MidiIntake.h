#pragma once

#include "core/NoteEvent.h"

#include <cstdint>

namespace vtl::plugin {

// The engine event of one short MIDI message (1 to 3 bytes): notes, pressure,
// pitch bend, controllers 1, 64 and 74, and all-notes-off on controllers 120
// (value 1: sound off at once) and 123. False for every other message (program changes, other controllers,
// system messages). The event carries tag 0xFF and note id -1. Audio thread.
bool noteEventFromMidi(const uint8_t* data, int size, int32_t offset, NoteEvent& out) noexcept;

// A channel message of 1 to 3 bytes at a frame of a block.
struct ShortMidi {
    int32_t offset = 0;
    uint8_t size = 0;
    uint8_t data[3]{};
};

// The message a MIDI buffer holds for `size` bytes of raw MIDI at `offset`:
// a channel message, cut to its status byte's length. False for what the
// processor takes nothing from: no bytes, a data byte first, or a system
// message. Any thread.
bool shortMidi(const uint8_t* data, uint32_t size, int32_t offset, ShortMidi& out) noexcept;

} // namespace vtl::plugin
