#include "app/Lv2InputCheck.h"

#include <cstring>

namespace vtl::app {

namespace {

uint64_t padded(uint64_t bytes)
{
    return (bytes + 7) & ~uint64_t(7);
}

// Whether an object body of `size` bytes holds its header and whole
// properties, each stepped over as the LV2 helpers do but in 64 bits.
bool objectFits(const uint8_t* body, uint64_t size, uint32_t uridType)
{
    if (size < sizeof(LV2_Atom_Object_Body))
        return false;
    for (uint64_t at = sizeof(LV2_Atom_Object_Body); at < size;) {
        if (size - at < sizeof(LV2_Atom_Property_Body))
            return false;
        LV2_Atom_Property_Body property;
        std::memcpy(&property, body + at, sizeof(property));
        const uint64_t room = size - at - sizeof(property);
        if (property.value.size > room || (property.value.type == uridType && property.value.size < sizeof(uint32_t)))
            return false;
        at += padded(sizeof(property) + uint64_t(property.value.size));
    }
    return true;
}

// The copy: a sequence header, then whole events, each padded.
class Copy {
public:
    Copy(void* buffer, size_t capacity, uint32_t type)
        : out_(static_cast<LV2_Atom_Sequence*>(buffer)), capacity_(capacity)
    {
        out_->atom.type = type;
        out_->atom.size = sizeof(LV2_Atom_Sequence_Body);
        out_->body.unit = 0;
        out_->body.pad = 0;
    }

    void setHeader(const LV2_Atom_Sequence_Body& body) { out_->body = body; }

    // Appends `bytes` bytes and pads them to 8; false, appending nothing,
    // when they do not fit.
    bool append(const uint8_t* from, uint64_t bytes)
    {
        const uint64_t used = sizeof(LV2_Atom) + uint64_t(out_->atom.size);
        if (padded(bytes) > capacity_ - used)
            return false;
        auto* to = reinterpret_cast<uint8_t*>(out_) + used;
        std::memcpy(to, from, size_t(bytes));
        std::memset(to + bytes, 0, size_t(padded(bytes) - bytes));
        out_->atom.size += uint32_t(padded(bytes));
        return true;
    }

    const LV2_Atom_Sequence* sequence() const { return out_; }

private:
    LV2_Atom_Sequence* out_;
    uint64_t capacity_;
};

} // namespace

const LV2_Atom_Sequence* checkedInput(const LV2_Atom_Sequence* in, const Lv2AtomTypes& types, void* buffer,
                                      size_t capacity)
{
    if (in == nullptr)
        return nullptr;
    const uint64_t size = in->atom.size;
    if (in->atom.type != types.sequence || size < sizeof(LV2_Atom_Sequence_Body))
        return Copy(buffer, capacity, types.sequence).sequence();

    const auto* body = reinterpret_cast<const uint8_t*>(&in->body);
    Copy copy(buffer, capacity, types.sequence);
    bool copying = false;
    bool full = false; // the copy has no room left
    // Starts the copy with the events before `until`, all of which fit.
    auto startCopy = [&](uint64_t until) {
        copying = true;
        copy.setHeader(in->body);
        for (uint64_t at = sizeof(LV2_Atom_Sequence_Body); at < until && !full;) {
            LV2_Atom_Event event;
            std::memcpy(&event, body + at, sizeof(event));
            const uint64_t bytes = sizeof(event) + uint64_t(event.body.size);
            full = !copy.append(body + at, bytes);
            at += padded(bytes);
        }
    };

    uint64_t at = sizeof(LV2_Atom_Sequence_Body);
    while (at < size) {
        // An event whose header or body runs past the end hides all after it.
        if (size - at < sizeof(LV2_Atom_Event)) {
            if (!copying)
                startCopy(at);
            break;
        }
        LV2_Atom_Event event;
        std::memcpy(&event, body + at, sizeof(event));
        const uint64_t bytes = sizeof(event) + uint64_t(event.body.size);
        if (event.body.size > size - at - sizeof(event)) {
            if (!copying)
                startCopy(at);
            break;
        }
        const bool isObject = event.body.type == types.object || event.body.type == types.blank;
        const bool fits = !isObject || objectFits(body + at + sizeof(event), event.body.size, types.urid);
        if (!fits && !copying)
            startCopy(at);
        else if (fits && copying && !full)
            full = !copy.append(body + at, bytes);
        at += padded(bytes);
    }
    return copying ? copy.sequence() : in;
}

} // namespace vtl::app
