/*
 * Splits a control sequence in one walk into short messages and the events left over. Nothing is
 * copied until the first MIDI event turns up, so input without MIDI is returned untouched. From
 * then on each other event is appended to the room's buffer, and the messages are sorted only if
 * their times ran backwards.
 */
#include "app/Lv2Midi.h"

#include "core/StableSort.h"

#include <cstring>

namespace vtl::app {

namespace {

// Rounds up to the 8-byte step between events: 19 gives 24, 24 stays 24.
uint64_t padded(uint64_t bytes)
{
    return (bytes + 7) & ~uint64_t(7);
}

} // namespace

const LV2_Atom_Sequence* takeMidi(const LV2_Atom_Sequence* in, uint32_t midiType, const Lv2MidiRoom& room, int& count)
{
    count = 0;
    if (in == nullptr || in->atom.size < sizeof(LV2_Atom_Sequence_Body))
        return in;
    const uint64_t size = in->atom.size;
    const auto* from = reinterpret_cast<const uint8_t*>(&in->body);
    auto* out = static_cast<LV2_Atom_Sequence*>(room.buffer);
    auto* to = reinterpret_cast<uint8_t*>(&out->body);
    const uint64_t bodyRoom = room.capacity - sizeof(LV2_Atom);
    const bool inPlace = out == in;

    bool copying = false;
    bool full = false;
    uint64_t kept = 0; // bytes of the copy's body
    // Appends the event of `bytes` bytes at `at`, padded, while events fit.
    auto keep = [&](uint64_t at, uint64_t bytes) {
        // Once one event fails to fit, later smaller ones are refused too, so the copy has no
        // gaps.
        full = full || padded(bytes) > bodyRoom - kept;
        if (full)
            return;
        // In place, source and destination may overlap. With a 3-byte MIDI event at 8 (16 + 3,
        // padded to 24), the next event moves from 32 to 8.
        std::memmove(to + kept, from + at, size_t(bytes));
        std::memset(to + kept + bytes, 0, size_t(padded(bytes) - bytes));
        kept += padded(bytes);
    };
    bool ordered = true;
    for (uint64_t at = sizeof(LV2_Atom_Sequence_Body); at < size && size - at >= sizeof(LV2_Atom_Event);) {
        LV2_Atom_Event event;
        std::memcpy(&event, from + at, sizeof(event));
        const uint64_t bytes = sizeof(event) + uint64_t(event.body.size);
        if (event.body.type == midiType) {
            if (!copying) {
                copying = true;
                if (inPlace) {
                    // The events before this one already lie where they belong.
                    kept = at;
                } else {
                    out->atom.type = in->atom.type;
                    out->body = in->body;
                    kept = sizeof(LV2_Atom_Sequence_Body);
                    for (uint64_t e = sizeof(LV2_Atom_Sequence_Body); e < at;) {
                        LV2_Atom_Event before;
                        std::memcpy(&before, from + e, sizeof(before));
                        const uint64_t n = sizeof(before) + uint64_t(before.body.size);
                        keep(e, n);
                        e += padded(n);
                    }
                }
            }
            plugin::ShortMidi message;
            const auto* data = from + at + sizeof(event);
            // A message refused here is not counted, yet its event still stays out of the copy.
            if (count < room.room && plugin::shortMidi(data, event.body.size, int32_t(event.time.frames), message)) {
                ordered = ordered && (count == 0 || room.messages[count - 1].offset <= message.offset);
                room.messages[count++] = message;
            }
        } else if (copying) {
            keep(at, bytes);
        }
        at += padded(bytes);
    }
    if (!ordered)
        stableSortInPlace(room.messages, count,
                          [](const plugin::ShortMidi& a, const plugin::ShortMidi& b) { return a.offset < b.offset; });
    if (!copying)
        return in;
    // In place this overwrites the input's own size, which the walk read beforehand.
    out->atom.size = uint32_t(kept);
    return out;
}

} // namespace vtl::app
