/*
 * Runs the keyboard recipes over their variants and several pack styles, then checks the resulting
 * patches for instrument choice, layers, effects, macros and envelopes. A table gives each type
 * its recipe, seed and variant count; runKey turns a row and a variant into one repeatable run,
 * and the small helpers read facts back from the designer or its patch. Most of those helpers need
 * a live run, since a dry one has no patch to inspect. Several tests also count how often each
 * outcome came up, so that a branch which never ran cannot pass unnoticed.
 */
#include "RecipeParity.h"

#include "osc/OscParams.h"
#include "presets/Recipes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace vtl::presets {
namespace {

using osc::EngineType;

using test::TypeCase;

// Each row holds the type's name, recipe, seed and variant count. The table is static, so the
// references handed out by typeNamed stay valid for the whole run.
const std::array<TypeCase, 5>& keyTypes()
{
    static const std::array<TypeCase, 5> types = {{
        {"Synth Key", recipeSynthKey, 0x5E1C, 69},
        {"Key", recipeKey, 0x4E15, 51},
        {"Rhodes", recipeRhodes, 0x2D0E, 1},
        {"Organ", recipeOrgan, 0x0264, 2},
        {"Clavinet", recipeClavinet, 0xC1A7, 3},
    }};
    return types;
}

const TypeCase& typeNamed(const std::string& name)
{
    for (const TypeCase& t : keyTypes())
        if (name == t.type)
            return t;
    // An unknown name falls back to the first row, Synth Key, so a misspelt name tests the wrong
    // recipe instead of failing.
    return keyTypes().front();
}

// The seed depends on the type and variant alone, not on style or mode. Runs that differ in just
// one of those can therefore be compared draw by draw.
test::RecipeRun runKey(const TypeCase& type, int variant, const PackStyle& style, bool dry = false)
{
    return test::runRecipe(type.recipe, dry, test::presetSeed(type.seed, variant), style, variant, type.count);
}

using test::patchOf;

bool oscOn(const Designer& d, int o)
{
    return d.get(oscPrefix(o) + "on") > 0.5f;
}

EngineType engineOf(const Designer& d, int o)
{
    return EngineType(int(d.get(oscPrefix(o) + "engine")));
}

// The played-key layer: a synthesised oscillator among Osc B..D, or -1.
int layerOsc(const Designer& d)
{
    // Starts at Osc B because Osc A carries the main instrument. An Acoustic oscillator is
    // skipped: it is a second take of the instrument, not a layer.
    for (int o = 1; o <= 3; ++o)
        if (oscOn(d, o) && engineOf(d, o) != EngineType::Acoustic)
            return o;
    return -1;
}

// Keeps the order of the patch's route list, which callers rely on when they index the result.
std::vector<ModRoute> routesFrom(const PatchData& patch, ModSrc src)
{
    std::vector<ModRoute> found;
    for (const ModRoute& route : patch.routes)
        if (route.src == src)
            found.push_back(route);
    return found;
}

// Takes the macro number counted from 1, so macro(3) is two steps after Macro1.
ModSrc macro(int m)
{
    return ModSrc(int(ModSrc::Macro1) + m - 1);
}

// The live rack's slot holding an effect of `kind`, or -1.
int rackSlotOf(const test::RecipeRun& run, fx::Kind kind)
{
    // A rack card names its node by id, and the node's instance number is the slot, which is also
    // the index into the designer's fxKind record. The first match in rack order wins.
    for (const graph::RackCard& card : patchOf(run).graph.rack) {
        const graph::Node* node = patchOf(run).graph.node(card.node);
        if (node != nullptr && run.designer->fxKind[size_t(node->inst)] == int(kind))
            return node->inst;
    }
    return -1;
}

// The slots a dry designer handed out are the ones the live rack holds, in order.
void expectSameSlots(const test::RecipeRun& dry, const test::RecipeRun& live)
{
    const graph::Graph& g = patchOf(live).graph;
    // A recipe makes later choices from the slot numbers it receives, so a dry run is a faithful
    // rehearsal only if the count and the order agree.
    ASSERT_EQ(int(g.rack.size()), dry.designer->fxCount);
    for (size_t i = 0; i < g.rack.size(); ++i) {
        const graph::Node* node = g.node(g.rack[i].node);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->kind, graph::NodeKind::Effect);
        EXPECT_EQ(node->inst, int(i));
    }
}

// Synth Key's sub-variant, told by how its description opens; -1 if none.
int subVariantOf(const Meta& meta)
{
    static const std::array<const char*, 10> openings = {
        "A classic poly key",
        "A digital electric piano",
        "A sampled digital keyboard",
        "A digital wavetable key",
        "Additive partials",
        "A sampled vintage polysynth",
        "A sync key",
        "Phase distortion",
        "A house stab",
        "A metallic table",
    };
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the text.
    for (size_t s = 0; s < openings.size(); ++s)
        if (meta.description.rfind(openings[s], 0) == 0)
            return int(s);
    return -1;
}

class KeyRecipeSound : public ::testing::TestWithParam<TypeCase> {};

TEST_P(KeyRecipeSound, EveryPresetMatchesDryAndLiveAndBuilds)
{
    const TypeCase& type = GetParam();
    test::expectRecipeSound(type.recipe, type.type, type.seed, type.count);
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < type.count; ++v) {
            SCOPED_TRACE(std::string(type.type) + " variant " + std::to_string(v) + ", " + named.name);
            // Both runs use the same seed and style, so any difference in slots comes from the
            // mode alone.
            expectSameSlots(runKey(type, v, named.style, true), runKey(type, v, named.style));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, KeyRecipeSound, ::testing::ValuesIn(keyTypes()),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                             std::string name = info.param.type;
                             // Test names may not contain spaces, so "Synth Key" becomes
                             // "SynthKey".
                             std::erase(name, ' ');
                             return name;
                         });

TEST(KeyRecipes, SynthKeyVariantsStepThroughTheSubVariants)
{
    const TypeCase& type = typeNamed("Synth Key");
    const PackStyle style = test::testStyles().front().style;
    // Osc A's engine of each sub-variant.
    constexpr std::array<EngineType, 10> engines = {
        EngineType::Wavetable, EngineType::Fm,        EngineType::Sample,    EngineType::Wavetable,
        EngineType::Harmonic,  EngineType::Sample,    EngineType::Wavetable, EngineType::Wavetable,
        EngineType::Wavetable, EngineType::Wavetable,
    };
    // The order equals 7 * v modulo 10: variant 1 gives 7, variant 2 gives 14 and so 4, variant 3
    // gives 21 and so 1. As 7 and 10 share no factor, ten variants in a row reach each sub-variant
    // once.
    constexpr std::array<int, 10> firstTen = {0, 7, 4, 1, 8, 5, 2, 9, 6, 3};
    std::array<int, 10> seen{};
    for (int v = 0; v < type.count; ++v) {
        SCOPED_TRACE(v);
        const test::RecipeRun live = runKey(type, v, style);
        const int s = subVariantOf(live.meta);
        // Stops before -1 can be used as an index into the arrays below.
        ASSERT_GE(s, 0) << live.meta.description;
        if (v < 10) {
            EXPECT_EQ(s, firstTen[size_t(v)]);
        }
        EXPECT_EQ(engineOf(*live.designer, 0), engines[size_t(s)]);
        ++seen[size_t(s)];
    }
    // 69 variants make six full rounds of ten plus nine more. The one missing from the last round
    // is sub-variant 3, which comes tenth, so it is seen 6 times and the others 7.
    for (int s = 0; s < 10; ++s)
        EXPECT_EQ(seen[size_t(s)], s == 3 ? 6 : 7) << "sub-variant " << s;
}

TEST(KeyRecipes, PlayedKeysPickTheirInstrumentAndLayer)
{
    // `content` is the expected source number of Osc A, and `layered` tells whether a synthesised
    // oscillator should sound with it.
    struct Case {
        const char* type;
        int variant;
        int content;
        bool layered;
        std::vector<std::string> styles; // empty: not checked
    };
    const std::vector<Case> cases = {
        {"Key", 1, 12, true, {"Punchy", "Metallic"}},      // Wired Clavier
        {"Key", 2, 14, false, {"Warm", "Hollow"}},         // Gospel Drawbars
        {"Key", 8, 65, true, {"Clean", "Glassy"}},         // Motor Vibes
        {"Rhodes", 0, 7, true, {"Warm", "Clean", "Wide"}}, // Tine Stage
        {"Organ", 0, 14, false, {}},
        {"Organ", 1, 15, false, {}},
        {"Clavinet", 0, 11, false, {}},
        {"Clavinet", 1, 12, false, {}},
        {"Clavinet", 2, 11, true, {"Punchy", "Bright"}}, // Funk Clavier
    };
    for (const Case& c : cases) {
        // Repeating each case under every test style shows that the instrument, the layer and the
        // style words follow the variant and not the pack.
        for (const test::NamedStyle& named : test::testStyles()) {
            SCOPED_TRACE(std::string(c.type) + " variant " + std::to_string(c.variant) + ", " + named.name);
            const test::RecipeRun live = runKey(typeNamed(c.type), c.variant, named.style);
            const Designer& d = *live.designer;
            EXPECT_EQ(engineOf(d, 0), EngineType::Acoustic);
            EXPECT_EQ(int(d.get("oscA_source")), c.content);
            EXPECT_EQ(layerOsc(d) >= 0, c.layered);
            if (!c.styles.empty()) {
                EXPECT_EQ(live.meta.styles, c.styles);
            }
        }
    }
}

TEST(KeyRecipes, SecondTakeOnOscBMovesTheLayerToOscC)
{
    const TypeCase& type = typeNamed("Key");
    int withTake = 0;
    int withoutTake = 0;
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < type.count; ++v) {
            SCOPED_TRACE(std::to_string(v) + ", " + named.name);
            const test::RecipeRun live = runKey(type, v, named.style);
            const Designer& d = *live.designer;
            const int layer = layerOsc(d);
            // Without a layer there is nothing to move, so these runs count towards neither total.
            if (layer < 0)
                continue;
            // An Acoustic engine on Osc B marks the second take; the description must mention it
            // exactly when it is there.
            const bool take = oscOn(d, 1) && engineOf(d, 1) == EngineType::Acoustic;
            EXPECT_EQ(take, live.meta.description.find("two takes") != std::string::npos);
            // The layer uses the first free oscillator: Osc C (2) when the take occupies Osc B,
            // otherwise Osc B (1). Osc D stays off in both cases.
            EXPECT_EQ(layer, take ? 2 : 1);
            EXPECT_EQ(d.get(oscPrefix(layer) + "f1"), 1.0f);
            EXPECT_FALSE(oscOn(d, 3));
            ++(take ? withTake : withoutTake);
        }
    }
    // Both arrangements must have occurred, or one half of the rule was never tested.
    EXPECT_GT(withTake, 0);
    EXPECT_GT(withoutTake, 0);
}

TEST(KeyRecipes, MovementMacroFollowsTheModulationEffect)
{
    int withoutModFx = 0;
    for (const char* name : {"Key", "Organ", "Synth Key"}) {
        const TypeCase& type = typeNamed(name);
        for (int v = 0; v < type.count; ++v) {
            SCOPED_TRACE(std::string(name) + " variant " + std::to_string(v));
            const test::RecipeRun live = runKey(type, v, test::testStyles().front().style);
            const PatchData& patch = patchOf(live);
            EXPECT_EQ(patch.macroNames[2], "Movement");
            int modSlot = -1;
            // Yields -1 when none of the three kinds is in the rack, and the highest slot if more
            // than one is.
            for (const fx::Kind kind : {fx::Kind::Chorus, fx::Kind::Phaser, fx::Kind::Widen})
                modSlot = std::max(modSlot, rackSlotOf(live, kind));
            const std::vector<ModRoute> routes = routesFrom(patch, macro(3));
            // With no modulation effect to steer, macro 3 falls back to the depth of LFO 3, so the
            // Movement knob is never left without a target.
            if (modSlot < 0) {
                ++withoutModFx;
                ASSERT_EQ(routes.size(), 1u);
                EXPECT_EQ(routes[0].dst, "lfo3_depth");
                EXPECT_FLOAT_EQ(routes[0].amount, 0.5f);
                EXPECT_FALSE(routes[0].bipolar);
            } else {
                ASSERT_EQ(routes.size(), 2u);
                // The order is part of the check: knob 4 of the effect is routed first, then knob
                // 2.
                EXPECT_EQ(routes[0].dst, live.designer->fxId(modSlot, 4));
                EXPECT_EQ(routes[1].dst, live.designer->fxId(modSlot, 2));
                EXPECT_TRUE(routes[0].bipolar);
            }
            // The harpsichord, the uprights and the glass-hammer piano have none.
            const int content = int(live.designer->get("oscA_source"));
            // The name is a plain character pointer, so it is compared with a std::string;
            // comparing two pointers would test addresses, not text.
            if (name == std::string("Key") && (content == 13 || (content >= 3 && content <= 6))) {
                EXPECT_LT(modSlot, 0);
            }
        }
    }
    EXPECT_GT(withoutModFx, 0);
}

TEST(KeyRecipes, LowDriveDrawsNothingAndLeavesARelease)
{
    for (const char* name : {"Synth Key", "Key", "Clavinet"}) {
        const TypeCase& type = typeNamed(name);
        int grit = 0;
        int declined = 0;
        int shifted = 0;
        for (int v = 0; v < type.count; ++v) {
            SCOPED_TRACE(std::string(name) + " variant " + std::to_string(v));
            PackStyle style = test::testStyles().front().style;
            // The run without drive is the baseline for the generator state and is made anew for
            // each variant.
            style.drive = 0.0f;
            const test::RecipeRun calm = runKey(type, v, style);
            for (const float drive : {0.0f, 0.3f, 0.5f}) {
                style.drive = drive;
                const test::RecipeRun live = runKey(type, v, style);
                // Equal end states show that a drive of up to 0.5 takes no extra random draw. One
                // extra draw would shift the later choices, and a small change of drive would then
                // alter unrelated parts of the preset.
                EXPECT_EQ(live.rngState, calm.rngState) << "drive " << drive;
                EXPECT_EQ(patchOf(live).macroNames[4], "Release");
                const std::vector<ModRoute> routes = routesFrom(patchOf(live), macro(5));
                ASSERT_EQ(routes.size(), 1u);
                EXPECT_EQ(routes[0].dst, "env1_release");
                EXPECT_LT(rackSlotOf(live, fx::Kind::Distortion), 0);
            }
            // Above the line the rack draws for the drive even when it adds
            // none, and macro 5 follows what it did.
            style.drive = 0.85f;
            const test::RecipeRun driven = runKey(type, v, style);
            const int drive = rackSlotOf(driven, fx::Kind::Distortion);
            // Macro 5 is named after what the rack really holds, not after the drive that was
            // asked for; otherwise it could be called Grit with no distortion to turn up.
            EXPECT_EQ(patchOf(driven).macroNames[4], drive >= 0 ? "Grit" : "Release");
            if (drive >= 0) {
                ++grit;
                const std::vector<ModRoute> routes = routesFrom(patchOf(driven), macro(5));
                ASSERT_EQ(routes.size(), 2u);
                EXPECT_EQ(routes[0].dst, driven.designer->fxId(drive, 1));
            } else {
                ++declined;
                // The one draw shifts what follows; only a rare later branch
                // can bring the runs back into step.
                if (driven.rngState != calm.rngState)
                    ++shifted;
            }
        }
        // Clavinet has just 3 variants, too few to expect both outcomes, so the totals are checked
        // for the two larger types.
        if (type.count > 10) {
            EXPECT_GT(grit, 0) << name;
            EXPECT_GT(declined, 0) << name;
            // More than half of the declined runs must end in a different state. With 9 declined,
            // for instance, at least 5 have to differ.
            EXPECT_GT(2 * shifted, declined) << name;
        }
    }
}

TEST(KeyRecipes, SynthKeyEnvelopeAndTremoloFacts)
{
    const TypeCase& type = typeNamed("Synth Key");
    int houseStabs = 0;
    int tines = 0;
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < type.count; ++v) {
            SCOPED_TRACE(std::to_string(v) + ", " + named.name);
            const test::RecipeRun live = runKey(type, v, named.style);
            const Designer& d = *live.designer;
            const int s = subVariantOf(live.meta);
            // The house stab is the one sub-variant whose sound must die away while the key is
            // held, so its sustain is exactly 0.
            if (s == 8) {
                ++houseStabs;
                EXPECT_EQ(d.get("env1_sustain"), 0.0f);
            } else {
                EXPECT_GE(d.get("env1_sustain"), 0.05f);
            }

            // Lfo1 plus 2 is LFO 3, the source of both the tone wobble and the electric piano's
            // tremolo.
            const std::vector<ModRoute> lfo3 = routesFrom(patchOf(live), ModSrc(int(ModSrc::Lfo1) + 2));
            // Returns the amount of the first LFO 3 route to `id`, or 0 when there is none, so a
            // missing route fails the range checks below.
            const auto to = [&](const char* id) {
                for (const ModRoute& route : lfo3)
                    if (route.dst == id)
                        return route.amount;
                return 0.0f;
            };
            // The slow tone wobble's rate stands, even over the tremolo.
            EXPECT_GE(d.get("lfo3_rate"), 0.2f);
            EXPECT_LE(d.get("lfo3_rate"), 1.0f);
            EXPECT_FLOAT_EQ(to("f1_cut"), 0.06f);
            if (s == 1) {
                ++tines;
                EXPECT_GE(to("oscA_pan"), 0.15f);
                EXPECT_LE(to("oscA_pan"), 0.35f);
                // Equal and opposite amounts move the two oscillators to opposite sides at the
                // same moment.
                EXPECT_EQ(to("oscB_pan"), -to("oscA_pan"));
                // The cutoff route and the two pan routes make three; the other sub-variants keep
                // the cutoff route alone.
                EXPECT_EQ(lfo3.size(), 3u);
            } else {
                EXPECT_EQ(lfo3.size(), 1u);
            }
        }
    }
    // Sub-variants 8 and 1 each come up 7 times in the 69 variants, once more for every style
    // tested.
    EXPECT_EQ(houseStabs, 7 * int(test::testStyles().size()));
    EXPECT_EQ(tines, 7 * int(test::testStyles().size()));
}

} // namespace
} // namespace vtl::presets
