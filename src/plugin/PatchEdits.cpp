/*
 * Applies edits to patch data owned by the caller: modulation routes, MIDI links, LFO slots,
 * effect kinds and the outcome of a dice roll. The functions keep no state of their own; they
 * check indices against the patch or the parameter table and take ids from that table. Parameter
 * values are only read here, so lfoSlotRestore hands back the changes for its caller to apply. It
 * has to run after selectLfoSlot, as it reads the slot that is current by then.
 */
#include "plugin/PatchEdits.h"

#include "core/Numeric.h"
#include "fx/FxKind.h"
#include "fx/FxParams.h"
#include "mod/LfoParams.h"
#include "patch/ParamRegistry.h"

#include <algorithm>
#include <cmath>

namespace vtl::plugin::edits {

namespace {

bool registered(int index, const ParamTable& table)
{
    return index >= 0 && index < table.size();
}

// `values` with room for every registry index the LFO functions may touch.
std::vector<float> registrySized(const std::vector<float>& values)
{
    // The LFO functions get a bare pointer without a length, so a short vector is padded with
    // zeros first. A longer one keeps its size.
    std::vector<float> out = values;
    if (out.size() < size_t(params().size()))
        out.resize(size_t(params().size()), 0.0f);
    return out;
}

// The kind value of slot k, or false when the slot has none that counts.
bool kindValue(const std::vector<float>& values, const std::array<int32_t, PatchData::kFxSlots>& kindParams, int k,
               double& out)
{
    const int32_t i = kindParams[size_t(k)];
    // A missing index, a vector too short for it and a NaN or infinity are treated alike: the
    // callers leave such a slot as it is.
    if (i < 0 || size_t(i) >= values.size() || !std::isfinite(values[size_t(i)]))
        return false;
    out = values[size_t(i)];
    return true;
}

} // namespace

bool routeIndexValid(const PatchData& patch, int i)
{
    return i >= 0 && size_t(i) < patch.routes.size();
}

void addRoute(PatchData& patch, const ModRoute& route, const ParamTable& table)
{
    ModRoute r = route;
    // An id given by the caller wins over the index here; in setRoute a registered index wins over
    // the id.
    if (r.dst.empty() && registered(r.dstIndex, table))
        r.dst = table.specs[size_t(r.dstIndex)].id;
    patch.routes.push_back(std::move(r));
}

int addedRouteIndex(int routesBefore, int routesAfter)
{
    // With 3 routes before and 4 after this gives 3, the new one. If resolving dropped it, 3 and 3
    // give 2; 0 and 0 give -1.
    return std::min(routesAfter - 1, routesBefore);
}

void setRoute(PatchData& patch, int i, const ModRoute& route, const ParamTable& table)
{
    if (!routeIndexValid(patch, i))
        return;
    ModRoute r = route;
    // With an unregistered index the route keeps the id it came with.
    if (registered(r.dstIndex, table))
        r.dst = table.specs[size_t(r.dstIndex)].id;
    patch.routes[size_t(i)] = std::move(r);
}

void removeRoute(PatchData& patch, int i)
{
    if (routeIndexValid(patch, i))
        patch.routes.erase(patch.routes.begin() + i);
}

void removeRoutesTo(PatchData& patch, int param)
{
    std::erase_if(patch.routes, [param](const ModRoute& r) { return r.dstIndex == param; });
}

bool midiLinkArgsValid(int cc, int param, const ParamTable& table)
{
    // 0 to 127 is the range of MIDI controller numbers.
    return cc >= 0 && cc <= 127 && registered(param, table);
}

void addMidiLink(PatchData& patch, int cc, int param, const ParamTable& table)
{
    if (!midiLinkArgsValid(cc, param, table))
        return;
    // Runs after the check above, so a bad controller number does not cost the parameter its
    // existing link.
    removeMidiLink(patch, param, table);
    MidiLink link;
    link.cc = cc;
    link.ch = -1;
    link.param = table.specs[size_t(param)].id;
    link.min = 0.0f;
    link.max = 1.0f;
    link.index = param;
    patch.midiMap.push_back(std::move(link));
}

bool removeMidiLinkArgsValid(int param, const ParamTable& table)
{
    return registered(param, table);
}

void removeMidiLink(PatchData& patch, int param, const ParamTable& table)
{
    if (!registered(param, table))
        return;
    // The reference points into the table, not into a link, so it stays valid while links are
    // being erased.
    const std::string& id = table.specs[size_t(param)].id;
    std::erase_if(patch.midiMap, [&id](const MidiLink& l) { return l.param == id; });
}

bool lfoSlotArgsValid(int lfo, int slot)
{
    return lfo >= 0 && lfo < PatchData::kLfos && slot >= 0 && slot < mod::LfoPatchData::kSlots;
}

juce::String lfoSlotGroupName(int lfo, int slot)
{
    return "LFO " + juce::String(lfo + 1) + " slot " + juce::String(slot + 1);
}

int lfoSwitches(const std::vector<float>& values, int lfo)
{
    return mod::lfoBehaviourBits(registrySized(values).data(), mod::lfoParamIndex(vtl::params(), lfo));
}

void selectLfoSlot(PatchData& patch, int lfo, int slot, int switches)
{
    if (!lfoSlotArgsValid(lfo, slot))
        return;
    mod::LfoPatchData& l = patch.lfo[size_t(lfo)];
    // The switches must be stored before `current` moves. Going from slot 0 to slot 2 writes
    // slots[0].bits and then sets current to 2; the other way round they would overwrite what slot
    // 2 remembers.
    if (l.current >= 0 && l.current < mod::LfoPatchData::kSlots)
        l.slots[size_t(l.current)].bits = switches;
    l.current = slot;
}

std::vector<std::pair<int, float>> lfoSlotRestore(const PatchData& patch, int lfo, const std::vector<float>& values)
{
    std::vector<std::pair<int, float>> changes;
    if (lfo < 0 || lfo >= PatchData::kLfos)
        return changes;
    const mod::LfoPatchData& l = patch.lfo[size_t(lfo)];
    if (l.current < 0 || l.current >= mod::LfoPatchData::kSlots)
        return changes;
    const int bits = l.slots[size_t(l.current)].bits;
    // Packed switches are never 0, so 0 can stand for a slot that has stored nothing yet.
    if (bits == 0)
        return changes;
    const std::vector<float> before = registrySized(values);
    std::vector<float> after = before;
    // The bits are applied to a copy and compared with the original, so switches that already
    // match produce no change and the caller records no needless steps.
    mod::lfoApplyBehaviourBits(bits, after.data(), mod::lfoParamIndex(vtl::params(), lfo));
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i])
            changes.emplace_back(int(i), after[i]);
    return changes;
}

bool fxKindsDiffer(const PatchData& patch, const std::vector<float>& values,
                   const std::array<int32_t, PatchData::kFxSlots>& kindParams)
{
    for (int k = 0; k < PatchData::kFxSlots; ++k) {
        double v = 0.0;
        if (kindValue(values, kindParams, k, v) && std::round(v) != double(patch.fx[size_t(k)].kind))
            return true;
    }
    return false;
}

void syncFxKinds(PatchData& patch, const std::vector<float>& values,
                 const std::array<int32_t, PatchData::kFxSlots>& kindParams)
{
    for (int k = 0; k < PatchData::kFxSlots; ++k) {
        double v = 0.0;
        if (!kindValue(values, kindParams, k, v))
            continue;
        // A value of 2.7 names kind 2, and one beyond the last kind becomes the last.
        const int kind = truncClamp(v, 0, fx::kNumKinds - 1);
        // A slot already of this kind is skipped, since replacing it would reset its settings.
        if (patch.fx[size_t(k)].kind == kind)
            continue;
        patch.fx[size_t(k)] = fx::FxInstanceData();
        patch.fx[size_t(k)].kind = kind;
    }
}

void applyDice(PatchData& patch, const std::vector<float>& values, const flow::DiceResult& result,
               const ParamTable& table)
{
    if (result.rolledEffects) {
        graph::Graph& g = patch.graph;
        // The node ids are gathered first, so the loop over the cards is finished before
        // removeNode starts changing the graph.
        std::vector<uint32_t> old;
        for (const graph::RackCard& c : g.rack)
            old.push_back(c.node);
        for (uint32_t id : old)
            g.removeNode(id);
        g.rack.clear();
        for (int32_t s : result.effectSlots) {
            if (s < 0 || s >= PatchData::kFxSlots)
                continue;
            // The slot may still have a node that was not on a rack card; it is reused rather than
            // doubled. An id of 0 means none was found.
            uint32_t node = g.find(graph::NodeKind::Effect, s);
            // The offset counts the cards placed so far, so skipped slots leave no gap: the first
            // new node lies at x 900, the third at 1220.
            if (node == 0)
                node = g.addNode(graph::NodeKind::Effect, s, 900.0f + 160.0f * float(g.rack.size()), 300.0f);
            fx::FxInstanceData fresh;
            // Slots count from 0 but the prefix from 1. Without such a parameter the slot keeps
            // the default kind.
            const int k = table.find(fxSlotPrefix(s + 1) + "kind");
            if (k >= 0 && size_t(k) < values.size())
                fresh.kind = truncClamp(values[size_t(k)], 0, fx::kNumKinds - 1);
            patch.fx[size_t(s)] = std::move(fresh);
            g.rack.push_back({node, 0x3F, false});
        }
        // Runs once, after the loop, when the cards and slot data it works from are complete.
        regenerateRack(patch, values);
    }
    if (result.rolledLfos) {
        // Relies on the ten LFO sources having consecutive values starting at Lfo1.
        const auto fromLfo = [](const ModRoute& r) {
            const int src = int(r.src);
            return src >= int(ModSrc::Lfo1) && src < int(ModSrc::Lfo1) + 10;
        };
        // Routes from other sources keep their order, and the rolled ones follow them.
        std::erase_if(patch.routes, fromLfo);
        patch.routes.insert(patch.routes.end(), result.routes.begin(), result.routes.end());
    }
}

} // namespace vtl::plugin::edits
