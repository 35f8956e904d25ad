#pragma once

#include "flow/ArpData.h"
#include "flow/FlowParams.h"
#include "flow/GlitchData.h"
#include "flow/RobinData.h"
#include "flow/Shaper.h"
#include "flow/ShaperData.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Slot switching, slot chains and Shaper lane kinds of the flow cards: what
// the module cards and the preset designer do to an instance's live values
// (its block of the patch's value list, from its "on" value) and its data
// record. Message thread, inside a patch edit or on a patch no other thread
// sees yet. Nothing here keeps state.
namespace vtl::flow {

// One instance's data record, whichever card it belongs to; empty (or a null
// record pointer) to leave the data alone. A call whose card differs from the
// record's kind treats the record as empty.
struct CardRecord {
    ArpData* arp = nullptr;
    ShaperData* shaper = nullptr;
    GlitchData* glitch = nullptr;
    RobinData* robin = nullptr;

    CardRecord() = default;
    CardRecord(std::nullptr_t) {}
    CardRecord(ArpData* d) : arp(d) {}
    CardRecord(ShaperData* d) : shaper(d) {}
    CardRecord(GlitchData* d) : glitch(d) {}
    CardRecord(RobinData* d) : robin(d) {}
};

// The same, read only.
struct ConstCardRecord {
    const ArpData* arp = nullptr;
    const ShaperData* shaper = nullptr;
    const GlitchData* glitch = nullptr;
    const RobinData* robin = nullptr;

    ConstCardRecord() = default;
    ConstCardRecord(std::nullptr_t) {}
    ConstCardRecord(const ArpData* d) : arp(d) {}
    ConstCardRecord(const ShaperData* d) : shaper(d) {}
    ConstCardRecord(const GlitchData* d) : glitch(d) {}
    ConstCardRecord(const RobinData* d) : robin(d) {}
    ConstCardRecord(CardRecord r) : arp(r.arp), shaper(r.shaper), glitch(r.glitch), robin(r.robin) {}
};

// Calls f with the record of the card's kind (CardRecord or ConstCardRecord);
// false, without calling it, when the record holds none of that kind or the
// card is outside Arp..Robin.
template <typename Record, typename F>
bool withRecord(Card card, const Record& r, F&& f)
{
    switch (card) {
    case Card::Arp:
        if (r.arp == nullptr)
            return false;
        f(*r.arp);
        return true;
    case Card::Shaper:
        if (r.shaper == nullptr)
            return false;
        f(*r.shaper);
        return true;
    case Card::Glitch:
        if (r.glitch == nullptr)
            return false;
        f(*r.glitch);
        return true;
    case Card::Robin:
        if (r.robin == nullptr)
            return false;
        f(*r.robin);
        return true;
    }
    return false;
}

// Block index of a Shaper lane's parameter: lane L owns the 20 values from
// 2 + 20 L of the instance's block.
constexpr int shaperLaneIndex(int lane, Shaper::LaneParam p)
{
    return Shaper::FirstLane + Shaper::kLaneParams * lane + int(p);
}

// Stores the live values (all of them) into the current slot, then makes slot
// n current and loads its values from index 2 on when the slot is complete;
// "on" and "mix" stay live. A chain of at most one entry becomes {n}. The
// Shaper also stores its lanes' on flags and the Glitch its effect switches.
// Nothing at all happens for n outside 0..11, null values or no record.
void switchSlot(Card card, CardRecord record, float* values, int n);

// Appends slot n (0..11) while the chain holds fewer than 8 entries; whether it did.
bool chainAppend(std::vector<int32_t>& chain, int n);
// Entry i becomes slot min(n, 12) - 1 for n > 0 (n counts from 1); n <= 0
// removes the entry unless it is the only one. i outside the chain: nothing.
void chainSet(std::vector<int32_t>& chain, int i, int n);
// Removes entry i unless it is the only one or outside the chain.
void chainRemove(std::vector<int32_t>& chain, int i);

// Switches the instance on at full mix; a Shaper without a playing lane also
// gets its first Volume lane (else lane 1) switched on.
void addCardToChain(Card card, float* values);

// Gives Shaper lane L (0..7) the kind (clamped to the lane kinds). When
// another lane has it, the two lanes trade places in the live values and in
// every slot; otherwise lane L takes the kind's descriptor defaults and its
// shape in the current slot is cleared.
void setShaperLaneKind(ShaperData& record, float* values, int lane, int kind);

} // namespace vtl::flow
