/*
 * Runs five sound-design recipes and checks that the patches they build keep what their notes,
 * macro names and content choices promise. A table gives each recipe its seed, variant count,
 * expected delay use and expected planner sentence. The tests pass these to the dry and live
 * harness and read the results through small helpers over the rack, the macro routes and the
 * parameter values. Stored source indices are looked up in the content index and compared by name
 * or category, so the expectations do not depend on index numbers.
 */
#include "RecipeParity.h"

#include "engine/CompiledRoute.h"
#include "factory/ContentIndex.h"
#include "flow/CardPresets.h"
#include "patch/ParamRegistry.h"
#include "presets/Recipes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vtl::presets {
namespace {

// Whether a type's racks hold a delay, taken over all its variants and test styles together.
// Sometimes demands that both outcomes occur, not merely that either is allowed.
enum class Delay { Always, Never, Sometimes };

// One recipe with its expected results. The seed and count must be used together with presetSeed
// and the variant, as the expectations hold for the designs that those numbers produce.
struct DesignCase {
    const char* type;
    Recipe recipe;
    uint64_t seed;
    int count;
    Delay delay;
    const char* plannerSentence; // the first macro note without " Tone " or " Space "
};

// The table is a function-local static, so references handed out by designCase stay valid for the
// whole run.
const std::array<DesignCase, 5>& typeCases()
{
    static const std::array<DesignCase, 5> cases = {{
        {"Glitch", recipeGlitch, 0x611C, 28, Delay::Always, "Try Macro 1 Glitch either way from the middle"},
        {"Texture", recipeTexture, 0x7E87, 10, Delay::Sometimes, "Try Macro 1 Pitch either way from the middle"},
        {"Sound Effects", recipeSoundFx, 0x5FC0, 8, Delay::Always, "Try Macro 2 Pitch either way from the middle"},
        {"Drum Loop", recipeDrumLoop, 0xD2A1, 1, Delay::Never, "Macro 1 Grit adds dirt"},
        {"Percussion", recipePercussion, 0x9E2C, 1, Delay::Never, "Try Macro 2 Skin either way from the middle"},
    }};
    return cases;
}

// Seeds the run through presetSeed, so a dry run of the same case, variant and style starts from
// the same state. Drum Loop variant 0 has table seed 0xD2A1 = 53921 and starts from 53921 *
// 1000003 + 17 = 53921161780.
test::RecipeRun liveDesign(const DesignCase& c, int variant, const PackStyle& style)
{
    return test::runRecipe(c.recipe, false, test::presetSeed(c.seed, variant), style, variant, c.count);
}

// Finds a case by its exact type name. A name that matches nothing yields the first case, Glitch,
// so callers must spell the name as the table does.
const DesignCase& designCase(const std::string& type)
{
    for (const DesignCase& c : typeCases())
        if (type == c.type)
            return c;
    return typeCases().front();
}

using test::patchOf;

// Counts the effects in the built patch, not the designer's own fxCount, so the two can be checked
// against each other.
int rackSize(const test::RecipeRun& run)
{
    return int(patchOf(run).graph.rack.size());
}

// The rack slot an "fxNN_..." id names, or -1.
int designSlot(const std::string& id)
{
    // Five characters are the shortest possible "fxNN_" prefix; other targets, such as
    // "glitch1_crshAmt", give -1.
    if (id.size() < 5 || id.compare(0, 2, "fx") != 0)
        return -1;
    // Ids count from 1 and slots from 0, so "fx01_" gives slot 0 and "fx12_" gives slot 11. The
    // characters after "fx" must start with a number, or std::stoi throws.
    return std::stoi(id.substr(2, 2)) - 1;
}

// Reads the designer's record of the slot; the slot must be a valid rack position, as the index is
// not checked.
int kindAt(const test::RecipeRun& run, int slot)
{
    return run.designer->fxKind[size_t(slot)];
}

// Searches only the slots in use, since the bound is the rack size; an empty rack gives false.
bool hasKind(const test::RecipeRun& run, fx::Kind kind)
{
    for (int s = 0; s < rackSize(run); ++s)
        if (kindAt(run, s) == int(kind))
            return true;
    return false;
}

// Collects the routes driven by macro m in patch order, which callers rely on when they check
// routes by position. Here m counts from 1, so 3 selects Macro1 + 2, while macroNames counts from
// 0 and keeps the same macro at index 2.
std::vector<ModRoute> macroRoutes(const test::RecipeRun& run, int m)
{
    std::vector<ModRoute> routes;
    for (const ModRoute& r : patchOf(run).routes)
        if (r.src == ModSrc(int(ModSrc::Macro1) + m - 1))
            routes.push_back(r);
    return routes;
}

// Rounds because parameters are read as floating-point values; a stored 2.9999 gives 3, where a
// plain cast would give 2.
int intValue(const test::RecipeRun& run, const std::string& id)
{
    return int(std::lround(run.designer->get(id)));
}

// The five counts add up to 48 variants, each run dry and live under seven styles. With buildAll
// left at false, only the 48 live patches of the first style go through the file and the snapshot.
TEST(SoundDesignRecipes, EveryVariantDecidesAlikeAndBuilds)
{
    for (const DesignCase& c : typeCases())
        test::expectRecipeSound(c.recipe, c.type, c.seed, c.count);
}

// Follows every route that ends at a rack effect back to its macro and checks that the effect in
// that slot suits the macro's name. A slot number that is off by one would usually land on an
// effect of another kind and fail here.
TEST(SoundDesignRecipes, RackSlotsAgreeAndMacrosReachTheirEffects)
{
    // Which effect kinds a macro of each name may drive.
    const std::map<std::string, std::set<int>> kinds = {
        {"Space", {int(fx::Kind::Reverb), int(fx::Kind::Delay)}},
        {"Crush", {int(fx::Kind::Distortion)}},
        {"Grit", {int(fx::Kind::Distortion)}},
        {"Squash", {int(fx::Kind::Compress)}},
    };
    for (const DesignCase& c : typeCases()) {
        // Gathers the outcomes of every variant and style of one type, so the delay rule is judged
        // once after both inner loops.
        std::set<bool> delays;
        for (const test::NamedStyle& named : test::testStyles()) {
            for (int v = 0; v < c.count; ++v) {
                SCOPED_TRACE(std::string(c.type) + " variant " + std::to_string(v) + ", " + named.name);
                const uint64_t seed = test::presetSeed(c.seed, v);
                const test::RecipeRun dry = test::runRecipe(c.recipe, true, seed, named.style, v, c.count);
                const test::RecipeRun full = liveDesign(c, v, named.style);
                // The dry run's count must match the live rack, because it serves below as the
                // upper bound for slots named by live routes.
                ASSERT_EQ(dry.designer->fxCount, rackSize(full));
                for (const ModRoute& r : patchOf(full).routes) {
                    const int slot = designSlot(r.dst);
                    if (slot < 0)
                        continue;
                    ASSERT_LT(slot, dry.designer->fxCount) << r.dst;
                    // Turns the source into a macro index from 0. The range check that follows
                    // means that only macros may drive rack effects in these recipes, and it also
                    // guards the macroNames lookup.
                    const int m = int(r.src) - int(ModSrc::Macro1);
                    ASSERT_TRUE(m >= 0 && m < PatchData::kMacros) << r.dst;
                    const std::string& name = patchOf(full).macroNames[size_t(m)];
                    // A macro whose name is not in the table must not reach the rack at all;
                    // stopping here also keeps kinds.at from throwing.
                    ASSERT_TRUE(kinds.count(name)) << name;
                    EXPECT_TRUE(kinds.at(name).count(kindAt(full, slot))) << name << " -> " << r.dst;
                }
                EXPECT_TRUE(hasKind(full, fx::Kind::Reverb));
                const bool delay = hasKind(full, fx::Kind::Delay);
                delays.insert(delay);
                // The dry run's Space sentence tells whether the live rack echoes.
                bool echoes = false;
                for (const std::string& note : dry.designer->notes)
                    echoes = echoes || note.find("sets the room and the echoes") != std::string::npos;
                EXPECT_EQ(echoes, delay);
            }
        }
        SCOPED_TRACE(c.type);
        // Always and Never each accept a set with one value, while Sometimes needs both values, so
        // a type that lost all its delays would fail.
        switch (c.delay) {
        case Delay::Always: EXPECT_EQ(delays, std::set<bool>{true}); break;
        case Delay::Never: EXPECT_EQ(delays, std::set<bool>{false}); break;
        case Delay::Sometimes: EXPECT_EQ(delays, (std::set<bool>{false, true})); break;
        }
    }
}

// Expects one fixed sentence per type whatever the variant or style. Dry runs are enough, because
// the parity test already holds their notes equal to those of live runs.
TEST(SoundDesignRecipes, PlannerSentenceIsTheFirstMacroNoteWithoutToneOrSpace)
{
    for (const DesignCase& c : typeCases()) {
        for (const test::NamedStyle& named : test::testStyles()) {
            for (int v = 0; v < c.count; ++v) {
                SCOPED_TRACE(std::string(c.type) + " variant " + std::to_string(v) + ", " + named.name);
                const test::RecipeRun dry =
                    test::runRecipe(c.recipe, true, test::presetSeed(c.seed, v), named.style, v, c.count);
                std::string first;
                // The spaces around the words match a macro name inside a sentence, not part of a
                // longer word. If every note is skipped, first stays empty and the comparison
                // below fails.
                for (const std::string& note : dry.designer->notes) {
                    if (note.find(" Tone ") == std::string::npos && note.find(" Space ") == std::string::npos) {
                        first = note;
                        break;
                    }
                }
                EXPECT_EQ(first, c.plannerSentence);
                EXPECT_EQ(dry.meta.styles.size(), 2u);
                EXPECT_FALSE(dry.meta.nouns.empty());
                EXPECT_FALSE(dry.meta.description.empty());
            }
        }
    }
}

// A Glitch source as the content index sees its two oscillators.
struct GlitchSource {
    osc::EngineType engineA;
    const char* categoryA; // sample or wavetable category; empty for FM
    const char* categoryB; // wavetable category of Osc B
};

// Sources 0..5: vocal chops, digital key, poly chord, FM, saw chord, grains.
const std::array<GlitchSource, 6>& glitchSources()
{
    static const std::array<GlitchSource, 6> sources = {{
        {osc::EngineType::Sample, "Vox Chops", "Vocal"},
        {osc::EngineType::Wavetable, "Digital", "Basic Shapes"},
        {osc::EngineType::Sample, "Poly Synth", "Analog"},
        {osc::EngineType::Fm, "", "Basic Shapes"},
        {osc::EngineType::Wavetable, "Analog", "Basic Shapes"},
        {osc::EngineType::Granular, "Textures", "Chaos"},
    }};
    return sources;
}

// The source whose engine and content categories the live patch shows, or -1.
int glitchSourceOf(const test::RecipeRun& run)
{
    // Parameters store only indices, so the index must be turned into a category before it can be
    // compared with the source table.
    const ContentIndex& content = contentIndex();
    const auto engineA = osc::EngineType(intValue(run, "oscA_engine"));
    const int a = intValue(run, "oscA_source");
    const int b = intValue(run, "oscB_source");
    // Sample and granular engines both index the sample list; anything else except FM is looked up
    // among the wavetables. The at calls throw on an index outside the list.
    const bool sampled = engineA == osc::EngineType::Sample || engineA == osc::EngineType::Granular;
    const std::string categoryA = engineA == osc::EngineType::Fm ? ""
        : sampled                                                ? content.samples.at(size_t(a)).category
                                                                 : content.wavetables.at(size_t(a)).category;
    const std::string categoryB = content.wavetables.at(size_t(b)).category;
    for (size_t s = 0; s < glitchSources().size(); ++s) {
        // All three properties are needed to tell the sources apart: 0 and 2 both use samples, and
        // 1 and 4 share both the wavetable engine and the category of Osc B.
        const GlitchSource& g = glitchSources()[s];
        if (g.engineA == engineA && categoryA == g.categoryA && categoryB == g.categoryB
            && intValue(run, "oscB_engine") == int(osc::EngineType::Wavetable))
            return int(s);
    }
    return -1;
}

// The Glitch card presets 1..23 whose listed values all hold in the live
// patch; chance and clock are the recipe's own.
std::vector<int> matchingGlitchPresets(const test::RecipeRun& run)
{
    const auto& presets = flow::factoryPresets(flow::Card::Glitch);
    std::vector<int> found;
    // Starts at 1, so preset 0 is never reported.
    for (size_t p = 1; p < presets.size(); ++p) {
        bool all = true;
        for (const auto& [suffix, value] : presets[p].params) {
            if (suffix == "chance" || suffix == "clock")
                continue;
            // Allows a small tolerance for floating-point storage. A preset that lists nothing but
            // chance and clock would count as a match, because all starts as true.
            all = all && std::abs(run.designer->get("glitch1_" + suffix) - value) < 1e-4f;
        }
        if (all)
            found.push_back(int(p));
    }
    return found;
}

TEST(SoundDesignRecipes, GlitchSourceAndCardPresetFollowTheVariant)
{
    const DesignCase& glitch = designCase("Glitch");
    const PackStyle& style = test::testStyles().front().style;
    // Indexed by variant: the first six variants visit each of the six sources once, in this
    // order.
    const std::array<int, 6> firstSix = {0, 5, 4, 3, 2, 1};
    std::array<int, 6> uses{};
    for (int v = 0; v < glitch.count; ++v) {
        SCOPED_TRACE(v);
        const test::RecipeRun run = liveDesign(glitch, v, style);
        const int s = glitchSourceOf(run);
        // Stops the test if no source fits, since -1 would be an invalid index into uses below.
        ASSERT_GE(s, 0);
        if (v < 6) {
            EXPECT_EQ(s, firstSix[size_t(v)]);
        }
        ++uses[size_t(s)];
        EXPECT_EQ(intValue(run, "glitch1_on"), 1);
    }
    // The counts add up to 28 and fit the first six repeating: four full rounds give every source
    // 4 uses, and variants 24 to 27 add one each to sources 0, 5, 4 and 3.
    EXPECT_EQ(uses, (std::array<int, 6>{5, 4, 4, 5, 5, 5}));

    // Pairs of variant and expected card preset: variant 0 shows preset 1 and variant 3 shows
    // preset 22.
    const std::array<std::pair<int, int>, 2> presets = {{{0, 1}, {3, 22}}};
    for (const auto& [variant, preset] : presets) {
        SCOPED_TRACE(variant);
        // Comparing the whole list demands exactly one match, so a patch that fits two presets
        // fails as well.
        EXPECT_EQ(matchingGlitchPresets(liveDesign(glitch, variant, style)), std::vector<int>{preset});
    }
}

// Macro 3 is named Crush in every design, but its target depends on the rack: the distortion
// effect when there is one, otherwise the crush amount of the glitch card.
TEST(SoundDesignRecipes, GlitchCrushMacroFollowsTheCrushStage)
{
    const DesignCase& glitch = designCase("Glitch");
    int withCrush = 0;
    int without = 0;
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < glitch.count; ++v) {
            SCOPED_TRACE(std::to_string(v) + ", " + named.name);
            const test::RecipeRun run = liveDesign(glitch, v, named.style);
            EXPECT_EQ(patchOf(run).macroNames[2], "Crush");
            const std::vector<ModRoute> routes = macroRoutes(run, 3);
            int crush = -1;
            // The loop does not stop at a hit, so with several distortions the last one would be
            // taken.
            for (int s = 0; s < rackSize(run); ++s)
                if (kindAt(run, s) == int(fx::Kind::Distortion))
                    crush = s;
            if (crush < 0) {
                ++without;
                // The size is asserted before routes[0] is read; without a distortion the macro
                // must have this one route and no other.
                ASSERT_EQ(routes.size(), 1u);
                EXPECT_EQ(routes[0].dst, "glitch1_crshAmt");
                EXPECT_FLOAT_EQ(routes[0].amount, 0.5f);
                EXPECT_FALSE(routes[0].bipolar);
            } else {
                ++withCrush;
                ASSERT_EQ(routes.size(), 2u);
                // The order of the two routes is part of the check: the parameter numbered 1 comes
                // first, then the one numbered 4, both in the slot found above.
                EXPECT_EQ(routes[0].dst, run.designer->fxId(crush, 1));
                EXPECT_EQ(routes[1].dst, run.designer->fxId(crush, 4));
                const int type = run.designer->fxType[size_t(crush)];
                EXPECT_TRUE(type >= 20 && type <= 22) << type; // the digital family
            }
        }
    }
    // Both cases must occur somewhere in the 196 designs (28 variants under seven styles), or one
    // branch above would pass without being tested.
    EXPECT_GT(withCrush, 0);
    EXPECT_GT(without, 0);
}

// Checks the envelope of all eight variants, but the pitch move only for the four listed in
// semitones.
TEST(SoundDesignRecipes, SoundEffectEnvelopesAndPitchMoves)
{
    const DesignCase& sfx = designCase("Sound Effects");
    const PackStyle& style = test::testStyles().front().style;
    struct Envelope {
        float decay, sustain, release;
    };
    const Envelope common{1.0f, 1.0f, 0.8f};
    // Only variants 1 and 3 have their own envelope, both with zero sustain, so their sound dies
    // away while the note is held; the others use the common one.
    const std::map<int, Envelope> own = {{1, {0.3f, 0.0f, 0.2f}}, {3, {1.5f, 0.0f, 1.0f}}};
    // The intervals the descriptions promise: riser, zap, siren, downlifter.
    const std::map<int, float> semitones = {{0, 24.0f}, {1, 36.0f}, {2, 7.0f}, {7, -24.0f}};
    const ParamSpec& coarse = params().specs[size_t(params().find("oscA_coarse"))];
    for (int v = 0; v < sfx.count; ++v) {
        SCOPED_TRACE(v);
        const test::RecipeRun run = liveDesign(sfx, v, style);
        const Envelope e = own.count(v) ? own.at(v) : common;
        EXPECT_FLOAT_EQ(run.designer->get("env1_decay"), e.decay);
        EXPECT_FLOAT_EQ(run.designer->get("env1_sustain"), e.sustain);
        EXPECT_FLOAT_EQ(run.designer->get("env1_release"), e.release);
        if (!semitones.count(v))
            continue;
        int found = 0;
        for (const ModRoute& r : patchOf(run).routes) {
            // Macros are left out because the check is for the pitch move the design makes by
            // itself, not one that waits for the player to turn a control.
            const bool macro = r.src >= ModSrc::Macro1 && int(r.src) < int(ModSrc::Macro1) + PatchData::kMacros;
            if (r.dst != "oscA_coarse" || macro)
                continue;
            ++found;
            // A route stores a modulation amount, not semitones, so it is converted through the
            // parameter's spec from a base of 0. Variant 0 must come out at 24 and variant 7 at
            // -24.
            EXPECT_NEAR(applyGroupOffset(coarse, 0.0f, r.amount), semitones.at(v), 1e-3);
        }
        // Exactly one such route may exist, as a second would add to the promised interval.
        EXPECT_EQ(found, 1);
    }
}

TEST(SoundDesignRecipes, ContentPicksMatchTheirNames)
{
    const ContentIndex& content = contentIndex();
    // Texture noises by variant.
    const std::array<const char*, 10> noises = {"Whisper Cloud", "Shimmer Grain", "Glass Dust", "Radio Static",
                                                "Paper Rustle",  "Breath Bed",    "Shortwave",  "Static Crackle",
                                                "Campfire",      "Bubbles"};
    // Middle C lies nine semitones below A at 440 Hz, which gives about 261.63 Hz; every Texture
    // filter must have its cutoff there.
    const double middleC = 440.0 * std::pow(2.0, -9.0 / 12.0);
    const DesignCase& texture = designCase("Texture");
    for (int v = 0; v < texture.count; ++v) {
        SCOPED_TRACE(v);
        const test::RecipeRun run = liveDesign(texture, v, test::testStyles().front().style);
        EXPECT_EQ(content.noises.at(size_t(intValue(run, "noise1_type"))).name, noises[size_t(v)]);
        EXPECT_NEAR(run.designer->get("f1_cut"), middleC, 1e-3);
        EXPECT_EQ(content.samples.at(size_t(intValue(run, "oscA_source"))).category, "Textures");
    }

    // Oscillators A to D must hold these drums in this order. The leading space makes the suffix
    // match a whole last word.
    const std::array<const char*, 4> drums = {" Kick", " Snare", " Closed Hat", " Clap"};
    const std::set<std::string> handDrums = {"Kettle Drum", "Ember Pan", "Island Pan", "Gourd Balafon"};
    for (const test::NamedStyle& named : test::testStyles()) {
        SCOPED_TRACE(named.name);
        const test::RecipeRun loop = liveDesign(designCase("Drum Loop"), 0, named.style);
        for (int o = 0; o < 4; ++o) {
            const std::string prefix = std::string("osc") + char('A' + o) + "_";
            EXPECT_EQ(intValue(loop, prefix + "engine"), int(osc::EngineType::Sample));
            const ContentEntry& e = content.samples.at(size_t(intValue(loop, prefix + "source")));
            EXPECT_EQ(e.category, "Drum Machine");
            const std::string kind = drums[size_t(o)];
            // Guards the subtraction below: with a name shorter than the suffix, the unsigned
            // result would wrap around and substr would throw.
            ASSERT_GE(e.name.size(), kind.size());
            EXPECT_EQ(e.name.substr(e.name.size() - kind.size()), kind) << e.name;
        }
        EXPECT_EQ(intValue(loop, "arp1_on"), 1);
        EXPECT_EQ(intValue(loop, "robin1_on"), 1);

        const test::RecipeRun drum = liveDesign(designCase("Percussion"), 0, named.style);
        EXPECT_EQ(intValue(drum, "oscA_engine"), int(osc::EngineType::Acoustic));
        // The pick may differ between styles, so any of the four names is accepted. Acoustic
        // sources index the organics list, not the samples.
        EXPECT_TRUE(handDrums.count(content.organics.at(size_t(intValue(drum, "oscA_source"))).name));
        EXPECT_EQ(intValue(drum, "oscB_engine"), int(osc::EngineType::Modal));
    }
}

} // namespace
} // namespace vtl::presets
