/*
 * Builds a patch by writing parameter values, modulation routes and effect cards into the
 * PatchFile the builder inherits. The value setters go through indexOf(), which turns an id into a
 * position in `values` and pads that vector first. addRackFx() changes the graph, the slot and its
 * values together, then rebuilds the rack. build() rebuilds once more, resolves against the
 * registry and hands out a copy, on which routeInputThroughRack() can recable the audio input.
 */
#include "patch/PresetBuilder.h"

#include "core/Numeric.h"
#include "fx/FxRegistry.h"
#include "patch/ParamRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vtl {

PresetBuilder::PresetBuilder(bool effectBuild)
{
    values = params().defaults();
    patch = PatchData::makeDefault(effectBuild);
}

int PresetBuilder::indexOf(const std::string& id)
{
    const ParamTable& table = params();
    const int index = table.find(id);
    if (index < 0)
        return -1;
    // `values` can be shorter than the registry. Only the missing tail gets defaults, so entries
    // already set keep their values.
    if (values.size() < size_t(table.size())) {
        const std::vector<float> defs = table.defaults();
        values.insert(values.end(), defs.begin() + std::ptrdiff_t(values.size()), defs.end());
    }
    return index;
}

PresetBuilder& PresetBuilder::set(const std::string& id, float value)
{
    const int index = indexOf(id);
    // A NaN is dropped here and the old value stays, since no clamp could give it a meaningful
    // place in the range.
    if (index < 0 || std::isnan(value))
        return *this;
    const ParamSpec& spec = params().specs[size_t(index)];
    values[size_t(index)] = clampUnordered(value, spec.min, spec.max);
    return *this;
}

PresetBuilder& PresetBuilder::setNorm(const std::string& id, float position)
{
    const int index = indexOf(id);
    if (index < 0 || std::isnan(position))
        return *this;
    const ParamSpec& spec = params().specs[size_t(index)];
    values[size_t(index)] = snapToStep(spec.fromNorm(position), spec.min, spec.step);
    return *this;
}

PresetBuilder& PresetBuilder::setSeconds(const std::string& id, float seconds)
{
    const int index = params().find(id);
    // For a parameter in "ms", 0.25 seconds becomes 250 before set() clamps it.
    if (index >= 0 && params().specs[size_t(index)].unit == "ms")
        seconds *= 1000.0f;
    return set(id, seconds);
}

PresetBuilder& PresetBuilder::route(ModSrc src, const std::string& id, float amount, bool bipolar)
{
    if (params().find(id) < 0)
        return *this;
    ModRoute r;
    r.src = src;
    r.dst = id;
    r.amount = amount;
    r.bipolar = bipolar;
    patch.routes.push_back(std::move(r));
    return *this;
}

int PresetBuilder::addRackFx(fx::Kind kind, uint8_t lit, bool send)
{
    graph::Graph& g = patch.graph;
    int slot = 0;
    // A slot counts as free when the graph has no Effect node with that index; find() gives 0 for
    // none.
    while (slot < PatchData::kFxSlots && g.find(graph::NodeKind::Effect, slot) != 0)
        ++slot;
    if (slot == PatchData::kFxSlots)
        return -1;

    const uint32_t id = g.addNode(graph::NodeKind::Effect, slot, 900.0f + 160.0f * float(g.rack.size()), 300.0f);
    patch.fx[size_t(slot)].kind = int32_t(kind);
    char prefix[16];
    // Slots count from 0 but ids from 1, so slot 0 uses "fx01_".
    std::snprintf(prefix, sizeof prefix, "fx%02d_", slot + 1);
    const int first = indexOf(std::string(prefix) + "kind");
    // The size check keeps the kCardValues entries starting at "kind" inside the vector. Kind and
    // on are set afterwards, so the card defaults cannot override them.
    if (first >= 0 && values.size() >= size_t(first) + fx::kCardValues)
        fx::applyCardDefaults(int(kind), -1, values.data() + first);
    set(std::string(prefix) + "kind", float(int(kind)));
    set(std::string(prefix) + "on", 1.0f);
    g.rack.push_back({id, lit, send});
    regenerateRack(patch, values);
    return slot;
}

PatchFile PresetBuilder::build()
{
    regenerateRack(patch, values);
    patch.resolve(params());
    return *this;
}

bool routeInputThroughRack(PatchFile& file)
{
    graph::Graph& g = file.patch.graph;
    const uint32_t in = g.find(graph::NodeKind::Source, graph::AudioIn);
    const uint32_t out = g.find(graph::NodeKind::Out, 0);
    if (in == 0 || out == 0 || g.rack.empty())
        return false;
    constexpr graph::CableKind audio = graph::CableKind::Audio;
    // Left in place, the direct cable would pass the dry input alongside the rack. Cards A and B
    // then give in, A, B, out.
    g.disconnect(in, out, audio);
    uint32_t from = in;
    for (const graph::RackCard& card : g.rack) {
        g.connect(from, card.node, audio);
        from = card.node;
    }
    g.connect(from, out, audio);
    return true;
}

} // namespace vtl
