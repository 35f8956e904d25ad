#include "ui/ModNames.h"

#include "fx/FxParams.h"
#include "fx/FxRegistry.h"
#include "osc/Engine.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace mn = vtl::ui::modnames;
using M = vtl::ParamModule;
using vtl::ParamTable;
using vtl::PatchData;

// The process registry with some display names replaced and the ids it
// lacks added (outside every group), so a case can give any id any display
// name. Registered parameters keep their groups.
std::unique_ptr<ParamTable> registryWith(const std::map<std::string, std::string>& names)
{
    auto table = std::make_unique<ParamTable>();
    const ParamTable& reg = vtl::params();
    for (int i = 0; i < reg.size(); ++i) {
        vtl::ParamSpec copy = reg.specs[size_t(i)];
        if (const auto it = names.find(copy.id); it != names.end())
            copy.name = it->second;
        table->add(copy);
        table->groups.back() = reg.groupOf(i);
    }
    for (const auto& [id, name] : names)
        if (table->find(id) < 0) {
            vtl::ParamSpec spec;
            spec.id = id;
            spec.name = name;
            table->add(spec);
        }
    return table;
}

// Plain values in the table's order: its defaults with some set by id.
std::vector<float> valuesWith(const ParamTable& table, const std::vector<std::pair<std::string, float>>& set)
{
    std::vector<float> values = table.defaults();
    for (const auto& [id, v] : set)
        values[size_t(table.at(id))] = v;
    return values;
}

std::string utf8(const juce::String& s)
{
    return s.toStdString();
}

// Each id, under the values and patch of its case, gives the step and index
// of its parse, its module name and its short name.
TEST(ModNames, IdsGiveModuleAndShortNames)
{
    const auto knob1 = [](vtl::osc::EngineType t) { return vtl::osc::engineDesc(t).knobs[0].name; };
    const std::string wtKnob1 = knob1(vtl::osc::EngineType::Wavetable);
    const std::string fmKnob1 = knob1(vtl::osc::EngineType::Fm);
    ASSERT_FALSE(wtKnob1.empty());
    ASSERT_NE(wtKnob1, fmKnob1);

    struct Case {
        std::string id;
        std::string name; // display name; empty keeps the registry's
        std::vector<std::pair<std::string, float>> set;
        std::string macro9; // the patch's name of the ninth macro
        M step;
        int index;
        std::string module;
        std::string shortName;
    };
    const Case cases[] = {
        // Engine knobs are named by the engine the oscillator plays.
        {"oscA_k1", "", {{"oscA_engine", 0.0f}}, "", M::Osc, 0, "Osc A", wtKnob1},
        {"oscA_k1", "", {{"oscA_engine", 3.0f}}, "", M::Osc, 0, "Osc A", fmKnob1},
        // Ids no group registered are no module's: their display name stands.
        {"oscA_k0", "Osc A Zero", {}, "", M::None, 0, "", "Osc A Zero"},
        {"oscI_k1", "Osc I Shape", {}, "", M::None, 0, "", "Osc I Shape"},
        {"chopE_x", "Sampler E Gain", {}, "", M::None, 0, "", "Sampler E Gain"},
        {"fx03_p13", "FX 3 Extra", {}, "", M::None, 0, "", "FX 3 Extra"},
        {"env99999999999_x", "Env X", {}, "", M::None, 0, "", "Env X"},
        // So are the parameters outside every instance group.
        {"filt_routing", "", {}, "", M::None, 0, "", "Filter Routing"},
        {"lfo_globalClock", "", {}, "", M::None, 0, "", "LFO Global Clock"},
        {"capture_on", "", {}, "", M::None, 0, "", "DAW Capture"},
        // The sampler as a whole before its lettered layers.
        {"chop_gain", "", {}, "", M::Chop, -1, "Sampler", "Gain"},
        {"chopB_vol", "", {}, "", M::Chop, 1, "Sampler B", "Volume"},
        {"fx01_kind", "", {{"fx01_kind", 2.0f}}, "", M::Fx, 0, "Distortion 1", "Kind"},
        {"env12_attack", "", {}, "", M::Env, 11, "Env 12", "Attack"},
        {"macro3", "", {}, "", M::Macro, 2, "Macros", "Macro 3"},
        {"macro9", "", {}, "", M::Macro, 8, "Macros", "Macro 9"},
        {"macro9", "", {}, "Sweep", M::Macro, 8, "Macros", "Sweep"},
        {"f2_cut", "Filter 2 Frequency", {}, "", M::Filter, 1, "Filter 2", "Cutoff"},
        // A global keeps its display name.
        {"voice_porta", "Global Porta", {}, "", M::Voice, 0, "Global", "Global Porta"},
        {"master_gain", "Master Gain", {}, "", M::Voice, 0, "Global", "Master Gain"},
        {"mpe_on", "", {}, "", M::Voice, 0, "Global", "MPE"},
        // The group's name prefix and nothing else leaves nothing.
        {"lfo3_rate", "LFO 3 ", {}, "", M::Lfo, 2, "LFO 3", ""},
        {"env2_decay",
         "Env 2 Fr\xc3\xa9quence \xe2\x99\xaa",
         {},
         "",
         M::Env,
         1,
         "Env 2",
         "Fr\xc3\xa9quence \xe2\x99\xaa"},
        {"noise1_level", "", {}, "", M::Noise, 0, "Noise", "Level"},
        {"noise2_level", "", {}, "", M::Noise, 1, "Noise 2", "Level"},
        {"shaper2_mix", "", {}, "", M::Flow, 1, "Shaper 2", "Mix"},
        {"arp4_rate", "", {}, "", M::Flow, 3, "Arp 4", "Rate"},
        {"glitch1_mix", "", {}, "", M::Flow, 0, "Glitch 1", "Mix"},
        {"robin1_mode", "", {}, "", M::Flow, 0, "Robin", "Mode"},
        {"deck_speed", "", {}, "", M::Deck, 0, "Deck", "Speed"},
    };

    std::map<std::string, std::string> names;
    for (const Case& c : cases)
        if (!c.name.empty())
            names[c.id] = c.name;
    const auto table = registryWith(names);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " " + c.macro9);
        PatchData patch;
        patch.macroNames[8] = c.macro9;
        const std::vector<float> values = valuesWith(*table, c.set);

        const mn::Parsed p = mn::parse(*table, table->at(c.id));
        EXPECT_EQ(p.module, c.step);
        EXPECT_EQ(p.index, c.index);
        EXPECT_EQ(utf8(mn::moduleName(*table, patch, values, p)), c.module);
        EXPECT_EQ(utf8(mn::destShortName(*table, patch, values, table->at(c.id))), c.shortName);
    }
}

// Every registered parameter that parses into a module gets a module name
// and a short name, from its step's row alone: a step whose groups the
// editor names by their display-name prefix registers that prefix on each
// instance group.
TEST(ModNames, EveryModuleParameterIsNamed)
{
    const ParamTable& reg = vtl::params();
    const PatchData patch;
    const std::vector<float> values = reg.defaults();
    int named = 0;
    for (int i = 0; i < reg.size(); ++i) {
        const mn::Parsed p = mn::parse(reg, i);
        SCOPED_TRACE(reg.specs[size_t(i)].id);
        EXPECT_EQ(p.param, i);
        if (p.module == M::None)
            continue;
        ++named;
        EXPECT_FALSE(mn::moduleName(reg, patch, values, p).isEmpty());
        EXPECT_FALSE(mn::destShortName(reg, patch, values, i).isEmpty());
    }
    EXPECT_GT(named, reg.size() / 2);
    EXPECT_EQ(vtl::moduleNamesOf(M::None).naming, vtl::ModuleNaming::None);
}

TEST(ModNames, ParseRests)
{
    const struct {
        const char* id;
        const char* rest;
    } cases[] = {
        {"oscH_k12", "k12"},  {"chopD_vol", "vol"},    {"fx01_kind", "kind"}, {"env12_attack", "attack"},
        {"macro3", ""},       {"f2_cut", "cut"},       {"chop_arm", "arm"},   {"deck_speed", "speed"},
        {"mpe_on", "mpe_on"}, {"lfo_globalClock", ""}, {"filt_routing", ""},  {"osc", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mn::parse(c.id).rest, c.rest) << c.id;
    const mn::Parsed fresh;
    EXPECT_EQ(fresh.module, M::None);
    EXPECT_EQ(fresh.index, 0);
}

// Knobs whose description has no name read "Knob " and their number, in the
// process registry.
TEST(ModNames, UnnamedKnobsReadTheirNumber)
{
    const ParamTable& reg = vtl::params();
    const PatchData patch;

    bool foundEngine = false;
    for (int e = 0; e < vtl::osc::kNumEngineTypes && !foundEngine; ++e)
        for (int k = 0; k < vtl::osc::kNumEngineKnobs && !foundEngine; ++k) {
            if (!vtl::osc::engineDesc(vtl::osc::EngineType(e)).knobs[size_t(k)].name.empty())
                continue;
            foundEngine = true;
            std::vector<float> values = reg.defaults();
            values[size_t(reg.at("oscB_engine"))] = float(e);
            const int param = reg.at("oscB_k" + std::to_string(k + 1));
            EXPECT_EQ(mn::destShortName(patch, values, param), "Knob " + juce::String(k + 1)) << e;
        }
    ASSERT_TRUE(foundEngine) << "every engine names all its knobs";

    bool foundFx = false;
    for (int kind = 0; kind < vtl::fx::kNumKinds && !foundFx; ++kind)
        for (int type = 0; type < 8 && !foundFx; ++type)
            for (int n = 0; n < 12 && !foundFx; ++n) {
                if (!vtl::fx::knobDesc(kind, type, n).name.empty())
                    continue;
                foundFx = true;
                std::vector<float> values = reg.defaults();
                values[size_t(reg.at("fx05_kind"))] = float(kind);
                values[size_t(reg.at("fx05_type"))] = float(type) + 0.7f; // truncated
                const int param = reg.at("fx05_p" + std::to_string(n + 1));
                EXPECT_EQ(mn::destShortName(patch, values, param), "Knob " + juce::String(n + 1)) << kind;
            }
    ASSERT_TRUE(foundFx) << "every effect names all its knobs";
}

// An effect knob takes its name from the slot's kind and type.
TEST(ModNames, EffectKnobsFollowKindAndType)
{
    const ParamTable& reg = vtl::params();
    const PatchData patch;
    for (int kind = 0; kind < vtl::fx::kNumKinds; ++kind) {
        std::vector<float> values = reg.defaults();
        values[size_t(reg.at("fx07_kind"))] = float(kind);
        values[size_t(reg.at("fx07_type"))] = 1.0f;
        const std::string& name = vtl::fx::knobDesc(kind, 1, 2).name;
        if (!name.empty()) {
            EXPECT_EQ(utf8(mn::destShortName(patch, values, reg.at("fx07_p3"))), name) << kind;
        }
    }
}

TEST(ModNames, IndexOutsideRegistryIsNone)
{
    const PatchData patch;
    const std::vector<float> values = vtl::params().defaults();
    EXPECT_EQ(mn::destShortName(patch, values, -1), "None");
    EXPECT_EQ(mn::destShortName(patch, values, vtl::params().size()), "None");
    EXPECT_NE(mn::destShortName(patch, values, vtl::params().size() - 1), "None");
}

// The ordinal of an effect counts the slots of its kind in rack order, then
// the other effect nodes by slot; cards whose node is missing or is no
// effect are skipped.
TEST(ModNames, EffectsAreNumberedByRackOrder)
{
    using vtl::graph::NodeKind;
    const ParamTable& reg = vtl::params();
    PatchData patch;
    vtl::graph::Graph& g = patch.graph;
    const uint32_t shaper = g.addNode(NodeKind::Shaper, 30, 0.0f, 0.0f);
    const uint32_t slot7 = g.addNode(NodeKind::Effect, 7, 0.0f, 0.0f);
    const uint32_t slot2 = g.addNode(NodeKind::Effect, 2, 0.0f, 0.0f);
    const uint32_t slot12 = g.addNode(NodeKind::Effect, 12, 0.0f, 0.0f);
    g.addNode(NodeKind::Effect, 30, 0.0f, 0.0f); // not in the rack
    g.rack = {{.node = shaper}, {.node = 999}, {.node = slot7}, {.node = slot2}, {.node = slot12}};

    std::vector<float> values = reg.defaults(); // every slot a Reverb
    for (const int slot : {7, 2, 30})
        values[size_t(reg.at(vtl::fxSlotPrefix(slot + 1) + "kind"))] = 1.0f; // Delay
    values[size_t(reg.at("fx13_kind"))] = 5.0f;                              // Chorus

    const auto module = [&](const char* id) { return utf8(mn::moduleName(patch, values, mn::parse(id))); };
    EXPECT_EQ(module("fx08_on"), "Delay 1");
    EXPECT_EQ(module("fx03_on"), "Delay 2");
    EXPECT_EQ(module("fx31_on"), "Delay 3");
    EXPECT_EQ(module("fx13_on"), "Chorus 1");
    // Slots without a node come last, after every Reverb that has one.
    EXPECT_EQ(module("fx41_on"), "Reverb 1");
    values[size_t(reg.at("fx31_kind"))] = 0.0f;
    EXPECT_EQ(module("fx41_on"), "Reverb 2");
    EXPECT_EQ(module("fx31_on"), "Reverb 1");
}

TEST(ModNames, FxKindOf)
{
    const ParamTable& reg = vtl::params();
    PatchData patch;
    for (auto& slot : patch.fx)
        slot.kind = 9;
    std::vector<float> values = reg.defaults();
    const auto set = [&](float v) { values[size_t(reg.at("fx04_kind"))] = v; };

    EXPECT_EQ(mn::fxKindOf(patch, values, -1), 0);
    EXPECT_EQ(mn::fxKindOf(patch, values, 48), 0);
    EXPECT_EQ(mn::fxKindOf(patch, values, 47), 0); // the value wins over the record
    set(20.0f);
    EXPECT_EQ(mn::fxKindOf(patch, values, 3), 15);
    set(4.9f);
    EXPECT_EQ(mn::fxKindOf(patch, values, 3), 4);
    set(-3.0f);
    EXPECT_EQ(mn::fxKindOf(patch, values, 3), 0);
    set(std::nanf(""));
    EXPECT_EQ(mn::fxKindOf(patch, values, 3), 0);

    // Without the value, the slot's record decides.
    const std::vector<float> none;
    EXPECT_EQ(mn::fxKindOf(patch, none, 3), 9);
    EXPECT_EQ(mn::fxKindOf(patch, none, 48), 0);
    patch.fx[3].kind = 40;
    EXPECT_EQ(mn::fxKindOf(patch, none, 3), 15);
    EXPECT_EQ(utf8(mn::moduleName(patch, none, mn::parse("fx04_on"))), "Utility 1");
}

} // namespace
