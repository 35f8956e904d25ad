/*
 * Builds effect-only patches from short card lists and registers them as presets that are built on
 * demand. addFxPresets() describes each chain as data, and add() wraps it in a closure; when that
 * runs, buildFxChain() places the cards in free slots, cables them in series between input and
 * output, and the result gets its trim by name. Knob values are written in the knob's own units
 * and converted to positions during the build.
 */
#include "fx/FxRegistry.h"
#include "patch/ParamRegistry.h"
#include "patch/PresetBuilder.h"
#include "presets/Catalogue.h"
#include "presets/Designer.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <cstdio>
#include <utility>

// The effect build's presets: short chains of effect cards between the audio
// input and the output.
namespace vtl::presets {
namespace {

constexpr const char* kFxPack = "Vantile FX Factory";
constexpr const char* kFxAuthor = "Quenby Audio";

} // namespace

// The first row with exactly this name wins. Rows with a null name are skipped, because comparing
// a std::string with a null pointer is undefined.
float fxPresetTrim(const std::string& name)
{
    for (const TrimRow& row : fxTrimRows())
        if (row.name != nullptr && name == row.name)
            return row.trim;
    return 0.0f;
}

PatchFile buildFxChain(const std::string& name, const std::string& category, const std::vector<FxCard>& cards)
{
    PresetBuilder builder(true);
    graph::Graph& g = builder.patch.graph;
    constexpr graph::CableKind audio = graph::CableKind::Audio;
    const uint32_t in = g.find(graph::NodeKind::Source, graph::AudioIn);
    const uint32_t out = g.find(graph::NodeKind::Out, 0);
    // An empty list leaves the graph as the builder made it, which is what "Init FX" relies on.
    if (!cards.empty())
        g.disconnect(in, out, audio);
    uint32_t previous = in;
    int search = 0;
    for (size_t k = 0; k < cards.size(); ++k) {
        int slot = search;
        // Skips slots that already hold an effect node. The search resumes after the last slot
        // used, so slot numbers rise along the chain.
        while (slot < PatchData::kFxSlots && g.find(graph::NodeKind::Effect, slot) != 0)
            ++slot;
        // Out of slots: the remaining cards are dropped, and the chain is closed after the last
        // one placed.
        if (slot >= PatchData::kFxSlots)
            break;
        search = slot + 1;
        const FxCard& card = cards[k];
        // Nodes are spread to the right in steps of 260: the first three cards sit at x = 400, 660
        // and 920.
        const uint32_t node = g.addNode(graph::NodeKind::Effect, slot, 400.0f + 260.0f * float(k), 300.0f);
        builder.patch.fx[size_t(slot)].kind = int32_t(card.kind);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "fx%02d_", slot + 1);
        const std::string p = prefix;
        const int first = params().find(p + "kind");
        // Defaults go in before the knobs, so the listed knobs override them and the others keep
        // the type's default.
        if (first >= 0 && builder.values.size() >= size_t(first) + fx::kCardValues)
            fx::applyCardDefaults(int(card.kind), card.type, builder.values.data() + first);
        builder.set(p + "kind", float(int(card.kind))).set(p + "type", float(card.type)).set(p + "on", 1.0f);
        for (const auto& [n, value] : card.knobs)
            builder.set(p + "p" + std::to_string(n),
                        knobPosition(fx::knobDesc(int(card.kind), card.type, n - 1), value));
        // Each card is fed by the one before it, the first by the audio input.
        g.connect(previous, node, audio);
        previous = node;
    }
    if (previous != in)
        g.connect(previous, out, audio);
    PatchFile file = builder;
    file.patch.resolve(params());
    file.name = name;
    file.category = category;
    file.author = kFxAuthor;
    return file;
}

namespace {

void add(std::vector<FactoryPreset>& list, const char* name, const char* category, const char* description,
         std::vector<FxCard> cards)
{
    FactoryPreset preset;
    preset.name = name;
    preset.pack = kFxPack;
    preset.author = kFxAuthor;
    preset.type = category;
    preset.description = description;
    preset.fx = true;
    preset.category = category;
    preset.comment = description;
    // The closure owns copies of the name, category and cards, so it can run long after add() has
    // returned, and more than once.
    preset.build = [name = std::string(name), category = std::string(category), cards = std::move(cards)] {
        PatchFile file = buildFxChain(name, category, cards);
        applyTrim(file, fxPresetTrim(name));
        return file;
    };
    list.push_back(std::move(preset));
}

} // namespace

// Each inner pair is a 1-based knob number and its value: {4, 30.0f} on the first Delay sets "p4"
// from 30 in that knob's units. Calls append, so their order is the list order.
void addFxPresets(std::vector<FactoryPreset>& list)
{
    using fx::Kind;
    add(list, "Init FX", "Utility", "Audio In straight to Audio Out.", {});
    add(list, "Space Echo", "Delay", "A tape-coloured delay into a plate.",
        {{Kind::Delay, 1, {{4, 30.0f}}}, {Kind::Reverb, 2, {{4, 25.0f}}}});
    add(list, "Cassette Dream", "Lo-Fi", "Wobbly tape, a soft low-pass and a small room.",
        {{Kind::Tape, 1, {{1, 45.0f}, {2, 50.0f}, {3, 20.0f}}},
         {Kind::Filter, 0, {{1, 4500.0f}}},
         {Kind::Reverb, 1, {{4, 18.0f}}}});
    add(list, "Glass Cathedral", "Reverb", "A long shimmering hall for pads and vocals.",
        {{Kind::Reverb, 7, {{1, 85.0f}, {2, 70.0f}, {4, 40.0f}}}});
    add(list, "Grit Bus", "Distortion", "Tube drive, glued with a bus compressor.",
        {{Kind::Distortion, 0, {{1, 55.0f}, {4, 70.0f}}}, {Kind::Compress, 1, {{1, 40.0f}}}});
    add(list, "Wide Lift", "Stereo", "Ensemble widening with a gentle air lift.",
        {{Kind::Widen, 0, {{2, 80.0f}}}, {Kind::Equalizer, 4, {{2, 4.0f}}}});
    add(list, "Phase Drift", "Modulation", "A slow phaser into a dotted delay.",
        {{Kind::Phaser, 5, {{1, 0.2f}}}, {Kind::Delay, 0, {{1, 450.0f}, {4, 22.0f}}}});
    add(list, "Grain Haze", "Granular", "Turns any input into a slow cloud of grains.",
        {{Kind::Granular, 0, {{4, 60.0f}}}, {Kind::Reverb, 0, {{4, 30.0f}}}});
}

} // namespace vtl::presets
