/*
 * Moves one instance's settings between its live value block and the slots of its data record, and
 * edits slot chains and Shaper lanes. The live block is the working copy: switchSlot writes it
 * into the slot being left before it loads the next, so the current slot's stored values can lag
 * behind until then. withRecord picks the record type, and overloads of stored and storeExtras
 * cover the differences between the cards, so switchData is written once.
 */
#include "flow/CardSlots.h"

#include "core/Numeric.h"
#include "flow/LaneDesc.h"

#include <algorithm>
#include <utility>

namespace vtl::flow {

namespace {

constexpr int kLanes = ShaperSlot::kLanes;

// The stored parameter values of slot s.
std::vector<float>& stored(ArpData& d, int s)
{
    return d.slots[size_t(s)].knobs;
}
std::vector<float>& stored(ShaperData& d, int s)
{
    return d.slots[size_t(s)].knobs;
}
std::vector<float>& stored(GlitchData& d, int s)
{
    return d.slots[size_t(s)].knobs;
}
std::vector<float>& stored(RobinData& d, int s)
{
    // A Robin slot is the value list itself, with nothing beside it.
    return d.slots[size_t(s)];
}

bool laneOn(const float* values, int lane)
{
    return values[shaperLaneIndex(lane, Shaper::LaneOn)] > 0.5f;
}

// What a slot keeps beside its values.
void storeExtras(ArpData&, int, const float*)
{
}
void storeExtras(RobinData&, int, const float*)
{
}
void storeExtras(ShaperData& d, int s, const float* values)
{
    for (int l = 0; l < kLanes; ++l)
        d.slots[size_t(s)].lanes[size_t(l)].on = laneOn(values, l);
}
void storeExtras(GlitchData& d, int s, const float* values)
{
    // The switch of effect e is live value 2 + e, right after "on" and "mix".
    for (int e = 0; e < GlitchSlot::kEffects; ++e)
        d.slots[size_t(s)].fx[size_t(e)] = values[2 + e] > 0.5f;
}

template <typename Data>
void switchData(Data& d, int count, float* values, int n)
{
    const int c = std::clamp(int(d.current), 0, kCardSlots - 1);
    d.current = c;
    // Saved before d.current moves, so edits made since the last switch are kept; with n equal to
    // c the same values come straight back.
    stored(d, c).assign(values, values + count);
    storeExtras(d, c, values);
    d.current = n;
    const std::vector<float>& next = stored(d, n);
    // A slot whose list is not complete is not loaded: the live values stay and become its content
    // at the next switch.
    if (int(next.size()) == count)
        std::copy(next.begin() + 2, next.end(), values + 2);
    if (d.chain.size() <= 1)
        d.chain = {n};
}

// A lane's kind as stored: the value truncated; NaN and values outside the
// kinds read as -1 or 18, which match no kind.
int laneKindAt(const float* values, int lane)
{
    return truncClamp(values[shaperLaneIndex(lane, Shaper::Kind)], -1, kNumLaneKinds);
}

void swapLaneValues(float* values, int a, int b)
{
    std::swap_ranges(values + shaperLaneIndex(a, Shaper::Kind),
                     values + shaperLaneIndex(a, Shaper::Kind) + Shaper::kLaneParams,
                     values + shaperLaneIndex(b, Shaper::Kind));
}

} // namespace

void switchSlot(Card card, CardRecord record, float* values, int n)
{
    if (values == nullptr || n < 0 || n >= kCardSlots)
        return;
    withRecord(card, record, [&](auto& d) { switchData(d, flowParamCount(card), values, n); });
}

bool chainAppend(std::vector<int32_t>& chain, int n)
{
    if (n < 0 || n >= kCardSlots || int(chain.size()) >= kMaxChain)
        return false;
    chain.push_back(n);
    return true;
}

void chainSet(std::vector<int32_t>& chain, int i, int n)
{
    if (i < 0 || i >= int(chain.size()))
        return;
    // n = 20 is cut to 12 and gives slot 11; n = 1 gives slot 0.
    if (n > 0)
        chain[size_t(i)] = std::min(n, kCardSlots) - 1;
    else
        chainRemove(chain, i);
}

void chainRemove(std::vector<int32_t>& chain, int i)
{
    if (chain.size() < 2 || i < 0 || i >= int(chain.size()))
        return;
    chain.erase(chain.begin() + i);
}

void addCardToChain(Card card, float* values)
{
    if (values == nullptr)
        return;
    values[0] = 1.0f;
    values[1] = 100.0f;
    if (card != Card::Shaper)
        return;
    for (int l = 0; l < kLanes; ++l)
        if (laneOn(values, l))
            return;
    int lane = 0;
    for (int l = 0; l < kLanes; ++l)
        if (laneKindAt(values, l) == int(LaneKind::Vol)) {
            lane = l;
            break;
        }
    values[shaperLaneIndex(lane, Shaper::LaneOn)] = 1.0f;
}

void setShaperLaneKind(ShaperData& record, float* values, int lane, int kind)
{
    if (values == nullptr || lane < 0 || lane >= kLanes)
        return;
    kind = std::clamp(kind, 0, kNumLaneKinds - 1);
    if (laneKindAt(values, lane) == kind)
        return;

    int other = -1;
    // Searching downwards makes the highest lane win when several share the kind: with it in lanes
    // 2 and 5, lane 5 is traded.
    for (int l = kLanes - 1; l >= 0; --l)
        if (l != lane && laneKindAt(values, l) == kind) {
            other = l;
            break;
        }

    if (other >= 0) {
        swapLaneValues(values, lane, other);
        const size_t complete = size_t(flowParamCount(Card::Shaper));
        // Each slot trades the two lanes as well, so its drawings stay with their kinds. Stored
        // values are swapped only in a complete slot, as the lane offsets need the full block.
        for (ShaperSlot& slot : record.slots) {
            std::swap(slot.lanes[size_t(lane)], slot.lanes[size_t(other)]);
            if (slot.knobs.size() == complete)
                swapLaneValues(slot.knobs.data(), lane, other);
        }
        return;
    }

    const LaneDesc& desc = laneDesc(LaneKind(kind));
    auto at = [&](Shaper::LaneParam p) -> float& { return values[shaperLaneIndex(lane, p)]; };
    // Only the values listed here are reset; the others of the lane, LaneOn among them, stay.
    at(Shaper::Kind) = float(kind);
    at(Shaper::Depth) = desc.defaultDepth;
    at(Shaper::K1) = desc.knobs[0].defaultValue;
    at(Shaper::K2) = desc.knobs[1].defaultValue;
    at(Shaper::K3) = desc.knobs[2].defaultValue;
    at(Shaper::K4) = desc.knobs[3].defaultValue;
    at(Shaper::M1) = 0.0f;
    at(Shaper::M2) = 0.0f;
    at(Shaper::Type) = float(desc.defaultType);

    // The record's slot number is clamped before it indexes, as in switchData. Drawings of this
    // lane in the other slots stay.
    ShaperLane& shown = record.slots[size_t(std::clamp(int(record.current), 0, kCardSlots - 1))].lanes[size_t(lane)];
    shown.points.clear();
    shown.shape.clear();
}

} // namespace vtl::flow
