#include "ui/ModNames.h"

#include "core/Numeric.h"
#include "core/Params.h"
#include "fx/FxKind.h"
#include "fx/FxParams.h"
#include "fx/FxRegistry.h"
#include "osc/Engine.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vtl::ui::modnames {

namespace {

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
    p.param = param;
    const ParamGroupRef& g = table.groupOf(param);
    const std::string& id = table.specs[size_t(param)].id;
    const ModuleNaming naming = moduleNamesOf(g.module).naming;
    if (naming == ModuleNaming::Step) {
        p.module = g.module;
        p.rest = id;
    } else if (naming != ModuleNaming::None && g.idPrefix > 0 && (g.instance >= 0 || naming == ModuleNaming::Groups)) {
        // A shared group is the module as a whole (index -1) only where the
        // step says so: the LFOs' shared clock belongs to no one LFO.
        p.module = g.module;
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
    if (parsed.module == ParamModule::None || parsed.param < 0 || parsed.param >= table.size())
        return {};
    const ModuleNames names = moduleNamesOf(parsed.module);
    switch (names.naming) {
    case ModuleNaming::Instances:
    case ModuleNaming::Groups: {
        // The group's display-name prefix ("Filter 1 ") without its space.
        const std::string& name = table.specs[size_t(parsed.param)].name;
        const size_t prefix = std::min<size_t>(table.groupOf(parsed.param).namePrefix, name.size());
        return juce::String::fromUTF8(name.data(), int(prefix)).trimEnd();
    }
    case ModuleNaming::Fixed:
    case ModuleNaming::Step: return names.name;
    case ModuleNaming::FxSlots:
        return numbered(fx::kindName(fxKindOf(table, patch, values, parsed.index)),
                        kindOrdinal(table, patch, values, parsed.index));
    case ModuleNaming::None: break;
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

    if (p.module == ParamModule::Osc) {
        const int k = numberAfter(p.rest, 'k');
        if (k >= 1 && k <= osc::kNumEngineKnobs) {
            const int engine = intValue(table, values, oscPrefix(p.index) + "engine", 0, osc::kNumEngineTypes - 1, 0);
            const std::string& knob = osc::engineDesc(osc::EngineType(engine)).knobs[size_t(k - 1)].name;
            return knob.empty() ? numbered("Knob", k) : juce::String::fromUTF8(knob.data(), int(knob.size()));
        }
    } else if (p.module == ParamModule::Fx) {
        const int n = numberAfter(p.rest, 'p');
        if (n >= 1 && n <= fx::kNumKnobs) {
            const int type = intValue(table, values, fxSlotPrefix(p.index + 1) + "type", INT_MIN, INT_MAX, 0);
            const std::string& knob = fx::knobDesc(fxKindOf(table, patch, values, p.index), type, n - 1).name;
            return knob.empty() ? numbered("Knob", n) : juce::String::fromUTF8(knob.data(), int(knob.size()));
        }
    } else if (p.module == ParamModule::Voice) {
        return name;
    } else if (p.module == ParamModule::Macro) {
        const std::string macro = macroDisplayName(patch, p.index);
        return juce::String::fromUTF8(macro.data(), int(macro.size()));
    } else if (p.module == ParamModule::Filter && p.rest == "cut") {
        return "Cutoff";
    }

    // The display name without its group's name prefix ("Filter 1 ").
    const size_t prefix = table.groupOf(param).namePrefix;
    if (p.module == ParamModule::None || prefix == 0 || prefix > spec.name.size())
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
