#pragma once

#include <cstdint>

namespace vtl {

// One MIDI-derived event of a block, 16 bytes. Values of 7-bit messages are
// divided by 127; channel-wide events carry note 60.
struct NoteEvent {
    enum Kind : uint8_t {
        NoteOn = 0,    // value: velocity / 127
        NoteOff = 1,   // value: release velocity / 127 (0 for a note-on with velocity 0)
        PitchBend = 2, // value: (14-bit value - 8192) / 8192
        PolyPressure = 3,
        Brightness = 4, // controller 74
        ModWheel = 5,   // controller 1
        ChannelPressure = 6,
        Sustain = 7,     // controller 64
        AllNotesOff = 8, // controller 123 (value 0) or 120, All Sound Off (value 1)
    };

    uint8_t kind = NoteOn;
    uint8_t channel = 0; // 0..15
    uint8_t note = 60;
    float value = 0.0f;
    int32_t sampleOffset = 0; // within the block
    uint8_t tag = 0xFF;       // 0xFF: unset
    int16_t noteId = -1;      // -1: unset
};

static_assert(sizeof(NoteEvent) == 16, "NoteEvent is a 16-byte record");

} // namespace vtl
