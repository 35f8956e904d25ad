// libFuzzer target for the check of the LV2 control input. The bytes are a
// sequence body in a heap block of exactly their size, so that reading past
// it is caught. The checked sequence is walked as the plug-in's entry point
// and the framework's wrapper walk it (the LV2 helpers' event and property
// steps, an object query, a URID value's body, every event byte as MIDI):
// that must stay inside it and end. A sequence handed back unchanged must be
// the input; a copy must fit its buffer, hold events of the input in order,
// and pass the check unchanged. The MIDI is then taken out of the checked
// sequence, into a separate buffer and in place: what is left holds no MIDI
// event and the other events in order, and the messages are channel
// messages in time order.
#include "app/Lv2InputCheck.h"
#include "app/Lv2Midi.h"

#include <lv2/atom/util.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Small numbers, so that the fuzzer's bytes meet them often.
constexpr vtl::app::Lv2AtomTypes kTypes{1, 2, 3, 4};
constexpr uint32_t kGet = 5, kProperty = 6, kSubject = 7, kMidi = 8;
constexpr size_t kCapacity = 2048; // less than the longest inputs: copies run out of room

// Walks `sequence` as the readers do; returns the number of events.
size_t walk(const LV2_Atom_Sequence* sequence)
{
    size_t events = 0;
    volatile uint32_t sum = 0;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        ++events;
        const auto* bytes = reinterpret_cast<const uint8_t*>(event + 1);
        for (uint32_t i = 0; i < event->body.size; ++i)
            sum = sum + bytes[i];
        if (event->body.type != kTypes.object && event->body.type != kTypes.blank)
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        LV2_ATOM_OBJECT_FOREACH(object, property)
        {
            sum = sum + property->key + property->value.size;
            if (property->value.type == kTypes.urid)
                sum = sum + reinterpret_cast<const LV2_Atom_URID*>(&property->value)->body;
        }
        const LV2_Atom* subject = nullptr;
        const LV2_Atom* asked = nullptr;
        lv2_atom_object_get(object, kSubject, &subject, kProperty, &asked, 0);
        if (object->body.otype == kGet && asked != nullptr && asked->type == kTypes.urid)
            sum = sum + reinterpret_cast<const LV2_Atom_URID*>(asked)->body;
    }
    return events;
}

// The MIDI of `checked` taken out into `room`; `checked` is read first, as
// the room's buffer may be where it lies.
void takeMidi(const LV2_Atom_Sequence* checked, const vtl::app::Lv2MidiRoom& room)
{
    std::vector<uint8_t> others; // the non-MIDI events, in order
    size_t midiEvents = 0;
    LV2_ATOM_SEQUENCE_FOREACH(checked, event)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(event);
        if (event->body.type == kMidi)
            ++midiEvents;
        else
            others.insert(others.end(), bytes, bytes + sizeof(LV2_Atom_Event) + event->body.size);
    }
    int count = -1;
    const LV2_Atom_Sequence* left = vtl::app::takeMidi(checked, kMidi, room, count);
    require(count >= 0 && count <= room.room && size_t(count) <= midiEvents);
    for (int i = 0; i < count; ++i) {
        const vtl::plugin::ShortMidi& m = room.messages[i];
        require(m.size >= 1 && m.size <= 3 && m.data[0] >= 0x80 && m.data[0] < 0xF0);
        require(i == 0 || room.messages[i - 1].offset <= m.offset);
    }
    if (midiEvents == 0) {
        require(left == checked);
        return;
    }
    require(left == room.buffer && sizeof(LV2_Atom) + left->atom.size <= room.capacity);
    size_t at = 0;
    LV2_ATOM_SEQUENCE_FOREACH(left, event)
    {
        const size_t bytes = sizeof(LV2_Atom_Event) + event->body.size;
        require(event->body.type != kMidi && at + bytes <= others.size());
        require(std::memcmp(others.data() + at, event, bytes) == 0);
        at += bytes;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the sequence's type; the rest is its body.
    if (size < 1 || size - 1 > UINT32_MAX - sizeof(LV2_Atom))
        return 0;
    const size_t body = size - 1;
    std::vector<uint64_t> storage((sizeof(LV2_Atom) + body + 7) / 8);
    auto* in = reinterpret_cast<LV2_Atom_Sequence*>(storage.data());
    in->atom.size = uint32_t(body);
    in->atom.type = data[0] == 0 ? 9 : kTypes.sequence;
    std::memcpy(&in->body, data + 1, body);
    // The same bytes again, in a block that ends where they do.
    std::vector<uint8_t> exact(sizeof(LV2_Atom) + body);
    std::memcpy(exact.data(), storage.data(), exact.size());
    if (reinterpret_cast<uintptr_t>(exact.data()) % 8 != 0)
        return 0;
    const auto* tight = reinterpret_cast<const LV2_Atom_Sequence*>(exact.data());

    std::vector<uint64_t> buffer(kCapacity / 8);
    const LV2_Atom_Sequence* checked = vtl::app::checkedInput(tight, kTypes, buffer.data(), kCapacity);
    require(checked != nullptr);
    walk(checked);
    std::vector<vtl::plugin::ShortMidi> messages(size_t(vtl::app::lv2MidiRoomFor(kCapacity)));
    if (checked == tight) {
        std::vector<uint64_t> separate(kCapacity / 8);
        takeMidi(checked, {separate.data(), kCapacity, messages.data(), int(messages.size())});
        return 0;
    }

    require(checked == reinterpret_cast<const LV2_Atom_Sequence*>(buffer.data()));
    require(checked->atom.type == kTypes.sequence);
    require(sizeof(LV2_Atom) + checked->atom.size <= kCapacity);
    // Each event of the copy is, byte for byte, an event of the input at or
    // after the previous one's place.
    const auto* from = reinterpret_cast<const uint8_t*>(&tight->body) + sizeof(LV2_Atom_Sequence_Body);
    const auto* end = reinterpret_cast<const uint8_t*>(&tight->body) + tight->atom.size;
    LV2_ATOM_SEQUENCE_FOREACH(checked, event)
    {
        const size_t bytes = sizeof(LV2_Atom_Event) + event->body.size;
        bool found = false;
        while (!found && from < end && size_t(end - from) >= bytes) {
            found = std::memcmp(from, event, bytes) == 0;
            from += 8;
        }
        require(found);
    }
    std::vector<uint64_t> again(kCapacity / 8);
    require(vtl::app::checkedInput(checked, kTypes, again.data(), kCapacity) == checked);
    takeMidi(checked, {buffer.data(), kCapacity, messages.data(), int(messages.size())});
    return 0;
}
