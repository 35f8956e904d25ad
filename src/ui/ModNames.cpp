#include "ui/ModNames.h"

#include "core/Numeric.h"
#include "core/Params.h"
#include "flow/FlowParams.h"
#include "fx/FxKind.h"
#include "fx/FxParams.h"
#include "fx/FxRegistry.h"
#include "osc/Engine.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace vtl::ui::modnames {

namespace {

using Tag = Parsed::Tag;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The run of decimal digits from `pos`, saturated at INT_MAX; `pos` ends
// after the run.
int readNumber(const std::string& s, size_t& pos)
{
    int64_t n = 0;
    for (; pos < s.size() && isDigit(s[pos]); ++pos)
        n = std::min<int64_t>(n * 10 + (s[pos] - '0'), INT_MAX);
    return int(n);
}

// The number after a leading letter `lead` ("k12", "p3"), or -1 when `rest`
// is not that letter followed by a digit.
int numberAfter(const std::string& rest, char lead)
{
    if (rest.size() < 2 || rest[0] != lead || !isDigit(rest[1]))
        return -1;
    size_t pos = 1;
    return readNumber(rest, pos);
}

// 'A' + i as a one-letter string; empty when that is no printable ASCII
// character (only ids nobody registers get there).
juce::String letter(int64_t i)
{
    const int64_t c = 'A' + i;
    return c >= 'A' && c <= '~' ? juce::String::charToString(juce::juce_wchar(c)) : juce::String();
}

juce::String numbered(const char* word, int64_t n)
{
    return juce::String(word) + " " + juce::String(n);
}

// Registry index of `id` when it is registered and inside `values`, else -1.
int valueIndex(const ParamTable& table, const std::vector<float>& values, const std::string& id)
{
    const int i = table.find(id);
    return i >= 0 && size_t(i) < values.size() ? i : -1;
}

// The value of `id` truncated toward zero into lo..hi; `fallback` when it
// is missing. NaN reads as 0.
int intValue(const ParamTable& table, const std::vector<float>& values, const std::string& id, int lo, int hi,
             int fallback)
{
    const int i = valueIndex(table, values, id);
    if (i < 0)
        return fallback;
    const float v = values[size_t(i)];
    return truncClamp(std::isnan(v) ? 0.0 : double(v), lo, hi);
}

// The tag of each flow module, in flow::kCards order.
constexpr std::array<Tag, kNumFlowCards> kFlowTags = {Tag::Arp, Tag::Shaper, Tag::Glitch, Tag::Robin};
static_assert(flow::isCardTable(kFlowTags));

// The module word of a flow module's tag ("Shaper"); empty for other tags.
const char* flowWord(Tag tag)
{
    const std::optional<flow::Card> card = flow::cardOf(kFlowTags, tag);
    return card ? flow::cardName(*card) : "";
}

// The tag of a registration step, before the instance is looked at.
Tag tagOf(const ParamGroupRef& g)
{
    switch (g.module) {
    case ParamModule::Osc: return Tag::Osc;
    case ParamModule::Noise: return Tag::Noise;
    case ParamModule::Filter: return Tag::Filter;
    case ParamModule::Env: return Tag::Env;
    case ParamModule::Lfo: return Tag::Lfo;
    case ParamModule::Macro: return Tag::Macro;
    case ParamModule::Voice: return Tag::Global;
    case ParamModule::Fx: return Tag::Fx;
    case ParamModule::Flow: return kFlowTags[flow::cardIndex(flow::Card(g.kind))];
    case ParamModule::Chop: return Tag::Chop;
    case ParamModule::Deck: return Tag::Deck;
    case ParamModule::None: break;
    }
    return Tag::Other;
}

// How many slots of slot s's kind come before it in the rack, s included:
// the rack's effect cards in order, then the other effect nodes by slot,
// then s itself.
int kindOrdinal(const ParamTable& table, const PatchData& patch, const std::vector<float>& values, int s)
{
    const int kind = fxKindOf(table, patch, values, s);
    const graph::Graph& g = patch.graph;
    std::vector<int> order;
    const auto add = [&](int slot) {
        if (std::find(order.begin(), order.end(), slot) == order.end())
            order.push_back(slot);
    };
    for (const graph::RackCard& card : g.rack) {
        const graph::Node* node = g.node(card.node);
        if (node != nullptr && node->kind == graph::NodeKind::Effect)
            add(node->inst);
    }
    for (int slot = 0; slot < fx::kNumSlots; ++slot)
        if (g.find(graph::NodeKind::Effect, slot) != 0)
            add(slot);
    add(s);

    int count = 0;
    for (const int slot : order) {
        if (fxKindOf(table, patch, values, slot) == kind)
            ++count;
        if (slot == s)
            break;
    }
    return std::max(count, 1);
}

} // namespace

Parsed parse(const std::string& id)
{
    return parse(params(), params().find(id));
}

Parsed parse(const ParamTable& table, int param)
{
    Parsed p;
    if (param < 0 || param >= table.size())
        return p;
    const ParamGroupRef& g = table.groupOf(param);
    const std::string& id = table.specs[size_t(param)].id;
    const Tag tag = tagOf(g);
    if (tag == Tag::Global) {
        p.tag = tag;
        p.rest = id;
    } else if (tag != Tag::Other && g.idPrefix > 0 && (g.instance >= 0 || tag == Tag::Chop)) {
        // A group all instances share is the sampler as a whole (index -1);
        // the LFOs' shared clock belongs to no one LFO.
        p.tag = tag;
        p.index = g.instance;
        p.rest = id.substr(std::min<size_t>(g.idPrefix, id.size()));
    }
    return p;
}

juce::String moduleName(const PatchData& patch, const std::vector<float>& values, const Parsed& parsed)
{
    return moduleName(params(), patch, values, parsed);
}

juce::String moduleName(const ParamTable& table, const PatchData& patch, const std::vector<float>& values,
                        const Parsed& parsed)
{
    const int64_t n = int64_t(parsed.index) + 1;
    switch (parsed.tag) {
    case Tag::Osc: return "Osc " + letter(parsed.index);
    case Tag::Noise: return parsed.index == 0 ? "Noise" : "Noise 2";
    case Tag::Filter: return numbered("Filter", n);
    case Tag::Env: return numbered("Env", n);
    case Tag::Lfo: return numbered("LFO", n);
    case Tag::Macro: return "Macros";
    case Tag::Fx:
        return numbered(fx::kindName(fxKindOf(table, patch, values, parsed.index)),
                        kindOrdinal(table, patch, values, parsed.index));
    case Tag::Shaper:
    case Tag::Arp:
    case Tag::Glitch: return numbered(flowWord(parsed.tag), n);
    case Tag::Robin: return "Robin";
    case Tag::Chop: return parsed.index < 0 ? juce::String("Sampler") : "Sampler " + letter(parsed.index);
    case Tag::Deck: return "Deck";
    case Tag::Global: return "Global";
    case Tag::Other: break;
    }
    return {};
}

juce::String destShortName(const PatchData& patch, const std::vector<float>& values, int param)
{
    return destShortName(params(), patch, values, param);
}

juce::String destShortName(const ParamTable& table, const PatchData& patch, const std::vector<float>& values, int param)
{
    if (param < 0 || param >= table.size())
        return "None";
    const ParamSpec& spec = table.specs[size_t(param)];
    const Parsed p = parse(table, param);
    const juce::String name = juce::String::fromUTF8(spec.name.data(), int(spec.name.size()));

    if (p.tag == Tag::Osc) {
        const int k = numberAfter(p.rest, 'k');
        if (k >= 1 && k <= osc::kNumEngineKnobs) {
            const int engine = intValue(table, values, oscPrefix(p.index) + "engine", 0, osc::kNumEngineTypes - 1, 0);
            const std::string& knob = osc::engineDesc(osc::EngineType(engine)).knobs[size_t(k - 1)].name;
            return knob.empty() ? numbered("Knob", k) : juce::String::fromUTF8(knob.data(), int(knob.size()));
        }
    } else if (p.tag == Tag::Fx) {
        const int n = numberAfter(p.rest, 'p');
        if (n >= 1 && n <= fx::kNumKnobs) {
            const int type = intValue(table, values, fxSlotPrefix(p.index + 1) + "type", INT_MIN, INT_MAX, 0);
            const std::string& knob = fx::knobDesc(fxKindOf(table, patch, values, p.index), type, n - 1).name;
            return knob.empty() ? numbered("Knob", n) : juce::String::fromUTF8(knob.data(), int(knob.size()));
        }
    } else if (p.tag == Tag::Global) {
        return name;
    } else if (p.tag == Tag::Macro) {
        const std::string macro = macroDisplayName(patch, p.index);
        return juce::String::fromUTF8(macro.data(), int(macro.size()));
    } else if (p.tag == Tag::Filter && p.rest == "cut") {
        return "Cutoff";
    }

    // The display name without its group's name prefix ("Filter 1 ").
    const size_t prefix = table.groupOf(param).namePrefix;
    if (p.tag == Tag::Other || prefix == 0 || prefix > spec.name.size())
        return name;
    return juce::String::fromUTF8(spec.name.data() + prefix, int(spec.name.size() - prefix));
}

int fxKindOf(const PatchData& patch, const std::vector<float>& values, int slot)
{
    return fxKindOf(params(), patch, values, slot);
}

int fxKindOf(const ParamTable& table, const PatchData& patch, const std::vector<float>& values, int slot)
{
    if (slot < 0 || slot >= fx::kNumSlots)
        return 0;
    const int stored = std::clamp(patch.fx[size_t(slot)].kind, 0, fx::kNumKinds - 1);
    return intValue(table, values, fxSlotPrefix(slot + 1) + "kind", 0, fx::kNumKinds - 1, stored);
}

} // namespace vtl::ui::modnames
