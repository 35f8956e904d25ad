/*
 * Runs the bass recipe over many seeds, styles and variants and compares the outcome with numbers
 * written out here. Each run goes through runBass, which returns the recipe's meta data together
 * with the Designer it filled. Live runs are read for patch content such as routes, graph and knob
 * values, while dry runs supply slot and macro counts, notes and meta data. The archetype of a run
 * is recovered from the opening words of its description, so that wording acts as a key for the
 * tests. Several tests index their expectation tables by archetype number, and so depend on the
 * row order of kArchetypes.
 */
#include "RecipeParity.h"

#include "fx/FxRegistry.h"
#include "mod/FilterTypes.h"
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace vtl::presets {
namespace {

using osc::EngineType;

// Tests that sweep all the variants derive one seed per variant from this base through
// test::presetSeed. The others pass small raw seeds, so that one variant can be tried many times.
constexpr uint64_t kBassSeed = 0xBA55;
// 72 is six rounds of the twelve archetypes. Because 5 and 12 share no factor, each archetype
// comes up exactly six times, and the counts of 6 expected for the 808 and the wobble rest on
// that.
constexpr int kBassCount = 72;

// How each archetype's description opens, and the engine of its Osc A.
struct Archetype {
    // Must be the exact start of the description, and no opening may be the start of another,
    // since the first match wins.
    const char* opening;
    EngineType engine;
};

// The row number is the archetype number used throughout: 3 is the acid bass, 4 the 808, 5 the
// plucked string, 6 the wobble and 7 the played bass. Moving a row also means moving the entries
// of floors, layerOsc and blends and the literals in the tests.
constexpr std::array<Archetype, 12> kArchetypes{{
    {"An analog saw over", EngineType::Wavetable},
    {"A reese:", EngineType::Wavetable},
    {"An FM bass", EngineType::Fm},
    {"A resonant acid bass", EngineType::Wavetable},
    {"A long 808", EngineType::Sample},
    {"A plucked string body", EngineType::Modal},
    {"A wobble bass", EngineType::Wavetable},
    {"A played bass", EngineType::Acoustic},
    {"A growling bass", EngineType::Wavetable},
    {"A folded square", EngineType::Wavetable},
    {"A sampled bass rebuilt", EngineType::Resynth},
    {"A sampled synth bass", EngineType::Sample},
}};

// The archetype a description names, or -1.
int archetypeOf(const std::string& description)
{
    // Giving rfind the start position 0 lets it match at the very beginning only, which makes it a
    // "starts with" test.
    for (size_t i = 0; i < kArchetypes.size(); ++i)
        if (description.rfind(kArchetypes[i].opening, 0) == 0)
            return int(i);
    return -1;
}

// The first variant of an archetype: variant v plays archetype 5v mod 12.
int variantOf(int archetype)
{
    // The same factor works in both directions because 5 * 5 = 25, which is 1 mod 12. Archetype 4
    // gives 20 % 12 = 8, and variant 8 in turn plays 40 % 12 = 4.
    return 5 * archetype % 12;
}

test::RecipeRun runBass(bool dry, uint64_t seed, const PackStyle& style, int variant)
{
    return test::runRecipe(recipeBass, dry, seed, style, variant, kBassCount);
}

// The first test style stands in wherever a test does not vary the style. The reference points
// into the list behind testStyles(), so it is good for as long as that list lives.
const PackStyle& house()
{
    return test::testStyles().front().style;
}

bool contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

// The pointers refer to the routes inside the run's own patch, so callers keep the RecipeRun in a
// local while they use them. Routes keep their patch order, which the comparisons of whole target
// lists rely on.
std::vector<const ModRoute*> bassRoutes(const Designer& d, ModSrc src)
{
    std::vector<const ModRoute*> out;
    for (const ModRoute& r : d.builder->patch.routes)
        if (r.src == src)
            out.push_back(&r);
    return out;
}

// Takes the macro number as a player counts it, from 1, and relies on the macro sources being
// consecutive: macroSrc(4) is Macro1 + 3.
ModSrc macroSrc(int m)
{
    return ModSrc(int(ModSrc::Macro1) + m - 1);
}

// The plain value of knob k of effect slot s.
float fxValue(const Designer& d, int s, int k)
{
    // Slots count from 0 but knobs from 1, hence the k - 1 for the descriptor. The designer holds
    // a knob position, and the descriptor for the slot's kind and type turns it into the plain
    // value that the tests compare.
    return fx::knobDesc(d.fxKind[size_t(s)], d.fxType[size_t(s)], k - 1).toPlain(d.get(d.fxId(s, k)));
}

// The rack's one Distortion slot, or -1.
int driveSlot(const Designer& d)
{
    int found = -1;
    for (int s = 0; s < Designer::kSlots; ++s) {
        // A node id of 0 means that the graph has no effect in this slot, so its fxKind entry is
        // not consulted.
        if (d.builder->patch.graph.find(graph::NodeKind::Effect, s) == 0)
            continue;
        if (d.fxKind[size_t(s)] == int(fx::Kind::Distortion)) {
            // An EXPECT is used because the fatal ASSERT macros need a function that returns void.
            // After a second distortion the search goes on and the last one found is returned.
            EXPECT_EQ(found, -1) << "a second distortion";
            found = s;
        }
    }
    return found;
}

TEST(BassRecipes, EveryVariantDecidesAlikeDryAndLiveAndBuilds)
{
    test::expectRecipeSound(recipeBass, "Bass", kBassSeed, kBassCount);
}

// The dry run has to predict the slots that the live run really fills, for every style and
// variant. Equal lists mean that the live rack starts at slot 0, has no gaps and keeps its cards
// in slot order.
TEST(BassRecipes, DryAndLiveRunsHandOutTheSameEffectSlots)
{
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < kBassCount; ++v) {
            SCOPED_TRACE(std::string(named.name) + ", variant " + std::to_string(v));
            const uint64_t seed = test::presetSeed(kBassSeed, v);
            const test::RecipeRun dry = runBass(true, seed, named.style, v);
            const test::RecipeRun live = runBass(false, seed, named.style, v);
            const graph::Graph& g = live.designer->builder->patch.graph;
            std::vector<int> liveSlots;
            for (const graph::RackCard& card : g.rack)
                liveSlots.push_back(g.node(card.node)->inst);
            // A dry run is asked for its effect count alone, and the slots are taken to be handed
            // out upwards from 0: a count of 3 becomes 0, 1, 2.
            std::vector<int> drySlots(size_t(dry.designer->fxCount));
            for (size_t i = 0; i < drySlots.size(); ++i)
                drySlots[i] = int(i);
            EXPECT_EQ(liveSlots, drySlots);
            // The macros name the slots the live rack holds.
            const int grit = driveSlot(*live.designer);
            ASSERT_GE(grit, 0);
            // The first five characters of an effect id are its slot prefix with the underscore,
            // such as "fx01_". Each target of macro 2 must therefore be a knob on the distortion's
            // card, whichever knob it is.
            for (const ModRoute* r : bassRoutes(*live.designer, macroSrc(2)))
                EXPECT_EQ(r->dst.rfind(live.designer->fxId(grit, 1).substr(0, 5), 0), 0u) << r->dst;
            for (const ModRoute* r : bassRoutes(*live.designer, macroSrc(6))) {
                // Characters 2 and 3 of the target hold the slot number counted from 1, so
                // "fx03_p1" gives 3 and then slot 2. A target without digits there makes stoi
                // throw, which fails the test.
                const int slot = std::stoi(r->dst.substr(2, 2)) - 1;
                EXPECT_EQ(live.designer->fxKind[size_t(slot)], int(fx::Kind::Reverb)) << r->dst;
            }
        }
    }
}

TEST(BassRecipes, TheAnalogSawDrawsInTheDocumentedOrder)
{
    // A replay of the opening, the analog saw and its filter from the seed.
    const std::array<const char*, 3> types{"Ladder LP · 24", "German LP", "French LP"};
    const PackStyle& style = house();
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        // The replay and the recipe start from the same seed, so the sequence of draws below is
        // the thing under test. One draw added, dropped or moved in the recipe shifts the values
        // after it.
        Rng r(seed);
        const float drive = style.drive * pick(r, 0.4f, 1.0f);
        const bool legato = chance(r, 0.6f);
        const float glide = pick(r, 0.05f, 0.2f);
        const float decay = pick(r, 0.15f, 0.5f);
        const float sustain = pick(r, 0.6f, 0.95f);
        const float release = pick(r, 0.06f, 0.25f);
        // The offset has its own statement because C++ does not fix which operand of a sum is
        // evaluated first, and these two draws must come in this order. Draws giving 1 and 3 make
        // the offset 4 and the table 30 + 18 + 4 = 52.
        const int offset = int(r.next() % 2) * 4;
        const int table = 30 + 6 * int(r.next() % 7) + offset;
        const float subLevel = pick(r, 0.5f, 0.8f);
        const char* type = types[size_t(r.next() % 3)];
        const float cutoff = pick(r, 200.0f, 600.0f);
        const float resonance = pick(r, 0.15f, 0.4f);
        const float envAmount = pick(r, 0.2f, 0.35f);
        const float filterDrive = pick(r, 0.1f, 0.4f);
        const float track = pick(r, 0.15f, 0.25f);
        const float env2Sustain = pick(r, 0.0f, 0.3f);
        const float env2Release = pick(r, 0.1f, 0.3f);
        const float env2Curve = pick(r, -0.7f, -0.2f);
        const float velocity = pick(r, 0.05f, 0.12f);

        // Variant 0 plays archetype 0, as 5 * 0 % 12 is 0, so this run is the analog saw replayed
        // above.
        const test::RecipeRun live = runBass(false, seed, style, 0);
        const Designer& d = *live.designer;
        EXPECT_EQ(d.get("oscA_source"), float(table));
        EXPECT_FLOAT_EQ(d.get("oscA_sub"), subLevel);
        EXPECT_EQ(d.get("f1_type"), float(filter::findType(type)));
        // The style's brightness scales the drawn cutoff by 0.7 to 1.3 as it goes from 0 to 1. At
        // 0.5 the factor is 1, and a draw of 400 stays 400.
        EXPECT_FLOAT_EQ(d.get("f1_cut"), cutoff * (0.7f + 0.6f * style.bright));
        EXPECT_FLOAT_EQ(d.get("f1_res"), resonance);
        EXPECT_FLOAT_EQ(d.get("f1_drive"), filterDrive);
        EXPECT_FLOAT_EQ(d.get("f1_track"), track);
        EXPECT_FLOAT_EQ(d.get("env2_decay"), decay);
        EXPECT_FLOAT_EQ(d.get("env2_sustain"), env2Sustain);
        EXPECT_FLOAT_EQ(d.get("env2_release"), env2Release);
        EXPECT_FLOAT_EQ(d.get("env2_dCurve"), env2Curve);
        // One decay draw serves both envelopes, so this expects the same value as env2_decay,
        // whereas sustain and release are drawn separately for each.
        EXPECT_FLOAT_EQ(d.get("env1_decay"), decay);
        EXPECT_FLOAT_EQ(d.get("env1_sustain"), sustain);
        EXPECT_FLOAT_EQ(d.get("env1_release"), release);
        EXPECT_EQ(d.get("voice_mode"), legato ? 2.0f : 1.0f);
        EXPECT_FLOAT_EQ(d.get("voice_porta"), glide);
        // The second envelope is the source right after Env1. It must have one route and no more,
        // so an extra target fails here before the entry is read.
        const auto env2 = bassRoutes(d, ModSrc(int(ModSrc::Env1) + 1));
        ASSERT_EQ(env2.size(), 1u);
        EXPECT_EQ(env2[0]->dst, "f1_cut");
        EXPECT_FLOAT_EQ(env2[0]->amount, envAmount);
        bool velocityFound = false;
        // Velocity may drive other targets as well, so the cutoff route is searched for and the
        // flag proves that it was there.
        for (const ModRoute* v : bassRoutes(d, ModSrc::Velocity)) {
            if (v->dst == "f1_cut") {
                velocityFound = true;
                EXPECT_FLOAT_EQ(v->amount, velocity);
            }
        }
        EXPECT_TRUE(velocityFound);
        // The grit stage follows the drawn drive amount.
        const int grit = driveSlot(d);
        ASSERT_GE(grit, 0);
        // Above 0.15 the knob follows the drive, so 0.4 gives 20 + 50 * 0.4 = 40. At 0.15 or less
        // it rests at 10.
        EXPECT_NEAR(fxValue(d, grit, 1), drive > 0.15f ? 20.0f + 50.0f * drive : 10.0f, 1e-3f);
    }
}

TEST(BassRecipes, VariantsWalkTheArchetypesInStepsOfFive)
{
    // This is 5v mod 12 written out, for example 15 mod 12 = 3 for v = 3. The thirteenth entry
    // checks that variant 12 starts the cycle again at 0.
    const std::array<int, 13> expected{0, 5, 10, 3, 8, 1, 6, 11, 4, 9, 2, 7, 0};
    for (int v = 0; v < int(expected.size()); ++v) {
        SCOPED_TRACE(v);
        const test::RecipeRun live = runBass(false, test::presetSeed(kBassSeed, v), house(), v);
        const int a = expected[size_t(v)];
        EXPECT_EQ(archetypeOf(live.meta.description), a) << live.meta.description;
        EXPECT_EQ(live.designer->get("oscA_engine"), float(int(kArchetypes[size_t(a)].engine)));
    }
}

TEST(BassRecipes, NounsStylesAndTheMacroNote)
{
    const std::vector<std::string> base{"Engine",     "Hammer",       "Floor",   "Root",    "Rumble",
                                        "Anchor",     "Tread",        "Ballast", "Bedrock", "Piston",
                                        "Foundation", "Undercurrent", "Tunnel",  "Subway",  "Boiler",
                                        "Furnace",    "Basement",     "Crater",  "Trench",  "Monolith"};
    const std::vector<std::string> boom{"Boom",   "Thump", "Trunk",   "Rattle", "Quake", "Subwoofer",
                                        "Tremor", "Kick",  "Speaker", "Boomer", "Slab",  "Thunder"};
    int booms = 0;
    for (int v = 0; v < kBassCount; ++v) {
        SCOPED_TRACE(v);
        const test::RecipeRun dry = runBass(true, test::presetSeed(kBassSeed, v), house(), v);
        const Meta& m = dry.meta;
        const int a = archetypeOf(m.description);
        ASSERT_GE(a, 0) << m.description;
        // The 808 has a noun list of its own that must match exactly. The other archetypes begin
        // with the shared list in order and may add up to four nouns of their own.
        if (a == 4) {
            ++booms;
            EXPECT_EQ(m.nouns, boom);
        } else {
            // Stops the test on a shorter list, because the std::equal below reads base.size()
            // entries from m.nouns without checking its end.
            ASSERT_GE(m.nouns.size(), base.size());
            EXPECT_TRUE(std::equal(base.begin(), base.end(), m.nouns.begin()));
            EXPECT_LE(m.nouns.size(), base.size() + 4);
        }
        EXPECT_EQ(m.styles.size(), 2u);
        EXPECT_EQ(dry.designer->macroCount, 6);

        // The note the planner appends: the first without " Tone " or " Space ".
        const auto& notes = dry.designer->notes;
        const auto picked = std::find_if(notes.begin(), notes.end(), [](const std::string& n) {
            return !contains(n, " Tone ") && !contains(n, " Space ");
        });
        // Has to be fatal, since the next line reads through the iterator.
        ASSERT_NE(picked, notes.end());
        EXPECT_EQ(*picked, "Macro 2 Grit adds dirt");
    }
    EXPECT_EQ(booms, 6);
}

TEST(BassRecipes, OnlyTheWobbleMakesMacroFourWobble)
{
    int wobbles = 0;
    for (int v = 0; v < kBassCount; ++v) {
        SCOPED_TRACE(v);
        const test::RecipeRun live = runBass(false, test::presetSeed(kBassSeed, v), house(), v);
        const Designer& d = *live.designer;
        const auto routes = bassRoutes(d, macroSrc(4));
        std::vector<std::string> targets;
        for (const ModRoute* r : routes) {
            targets.push_back(r->dst);
            EXPECT_TRUE(r->bipolar);
        }
        if (archetypeOf(live.meta.description) == 6) {
            ++wobbles;
            // Macro names are stored from index 0, so entry 3 belongs to macro 4.
            EXPECT_EQ(d.builder->patch.macroNames[3], "Wobble");
            EXPECT_EQ(targets, std::vector<std::string>{"lfo2_depth"});
        } else {
            EXPECT_EQ(d.builder->patch.macroNames[3], "Sub");
            // The extra parentheses keep the preprocessor from splitting the macro argument at the
            // comma between the two strings.
            EXPECT_EQ(targets, (std::vector<std::string>{"oscA_sub", "oscB_level"}));
        }
        EXPECT_FLOAT_EQ(d.get("macro4"), 0.5f);
    }
    EXPECT_EQ(wobbles, 6);
}

TEST(BassRecipes, GlideMacroFollowsTheMonoVoice)
{
    int acousticMono = 0, acousticPoly = 0;
    for (int a = 0; a < 12; ++a) {
        for (uint64_t seed = 1; seed <= 24; ++seed) {
            SCOPED_TRACE(std::to_string(a) + ", seed " + std::to_string(seed));
            const test::RecipeRun live = runBass(false, seed, house(), variantOf(a));
            const Designer& d = *live.designer;
            const bool poly = d.get("voice_mode") == 0.0f;
            EXPECT_EQ(d.builder->patch.macroNames[2], "Glide");
            // A polyphonic voice starts with the glide macro at 0 and a mono one at 0.3, though
            // the macro keeps its name and its route either way.
            EXPECT_FLOAT_EQ(d.get("macro3"), poly ? 0.0f : 0.3f);
            const auto routes = bassRoutes(d, macroSrc(3));
            ASSERT_EQ(routes.size(), 1u);
            EXPECT_EQ(routes[0]->dst, "voice_porta");
            EXPECT_FALSE(routes[0]->bipolar);
            if (a == 5) {
                EXPECT_TRUE(poly) << "the modelled pluck stays polyphonic";
            } else if (a == 7) {
                // The conditional yields the chosen counter itself, so the increment lands on one
                // of the two.
                ++(poly ? acousticPoly : acousticMono);
            } else {
                EXPECT_FALSE(poly);
            }
            // The acid always slides; the 808 and the played bass never do.
            if (a == 3) {
                EXPECT_EQ(d.get("voice_mode"), 2.0f);
            }
            if (a == 4 || (a == 7 && !poly)) {
                EXPECT_EQ(d.get("voice_mode"), 1.0f);
            }
        }
    }
    // The played bass picks its voice mode by seed. Both outcomes must turn up within the 24
    // seeds, otherwise one of the branches above would pass without having been tried.
    EXPECT_GT(acousticMono, 0);
    EXPECT_GT(acousticPoly, 0);
}

TEST(BassRecipes, WithoutDriveOnlyTheFlooredArchetypesDrawADriveType)
{
    // The least drive of each archetype, where 0 means no floor. With a pack drive of 0 the floor
    // alone decides whether a drive type is drawn.
    const std::array<float, 12> floors{0, 0.3f, 0, 0.4f, 0.35f, 0, 0.5f, 0, 0.5f, 0, 0, 0};
    const std::vector<int> driveTypes{0, 1, 3, 4, 5, 9, 15, 16};
    const PackStyle dryPack = test::testStyles().back().style;
    ASSERT_EQ(dryPack.drive, 0.0f);
    // The two packs differ in drive alone, so with an equal seed any difference between their runs
    // comes from the drive.
    PackStyle drivenPack = dryPack;
    drivenPack.drive = 1.0f;
    for (int a = 0; a < 12; ++a) {
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(std::to_string(a) + ", seed " + std::to_string(seed));
            const test::RecipeRun plain = runBass(false, seed, dryPack, variantOf(a));
            const Designer& d = *plain.designer;
            const int s = driveSlot(d);
            ASSERT_GE(s, 0);
            const float f = floors[size_t(a)];
            if (f == 0.0f) {
                EXPECT_EQ(d.fxType[size_t(s)], 0);
                EXPECT_NEAR(fxValue(d, s, 1), 10.0f, 1e-3f);
                EXPECT_NEAR(fxValue(d, s, 4), 30.0f, 1e-3f);
                // No type is drawn: the draw a driven pack spends on the type
                // sets the tone knob there, and the Tube's low cut here.
                const test::RecipeRun driven = runBass(false, seed, drivenPack, variantOf(a));
                const Designer& e = *driven.designer;
                const int t = driveSlot(e);
                ASSERT_GE(t, 0);
                // Both knobs are mapped back to the 0 to 1 draw behind them. A tone of 5 gives (5
                // + 30) / 50 = 0.7, and a low cut of 69 gives (69 - 20) / 70 = 0.7.
                const float drivenU = (fxValue(e, t, 3) + 30.0f) / 50.0f;
                const float plainU = (fxValue(d, s, 5) - 20.0f) / 70.0f;
                EXPECT_NEAR(drivenU, plainU, 2e-4f);
            } else {
                EXPECT_EQ(std::count(driveTypes.begin(), driveTypes.end(), d.fxType[size_t(s)]), 1);
                // The floor takes the place of the pack's drive in the knob formulas: 0.4 gives 20
                // + 20 = 40 here and 50 + 16 = 66 for knob 4.
                EXPECT_NEAR(fxValue(d, s, 1), 20.0f + 50.0f * f, 1e-3f);
                EXPECT_NEAR(fxValue(d, s, 4), 50.0f + 40.0f * f, 1e-3f);
            }
            // The grit stage takes Osc A and Osc B only.
            const graph::Graph& g = d.builder->patch.graph;
            // The value 3 is the two lowest bits, one for each of the two oscillators. The slot is
            // first turned into a node id and then into its position in the rack, which is where
            // the card is stored.
            EXPECT_EQ(g.rack[size_t(g.rackIndex(g.find(graph::NodeKind::Effect, s)))].lit, 3);
        }
    }
}

TEST(BassRecipes, BlendsLandOnOscDAndLayersOnTheLowestFreeOscillator)
{
    // Where a layer lands for each archetype without a blend (0 = Osc A: never).
    const std::array<int, 12> layerOsc{1, 3, 1, 1, 2, 2, 2, 2, 2, 1, 2, 2};
    const std::array<bool, 12> blends{true, true, true, true, false, false, true, false, true, true, false, false};
    int blended = 0, layered = 0, reeseBlended = 0, reeseLayered = 0;
    for (int a = 0; a < 12; ++a) {
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(std::to_string(a) + ", seed " + std::to_string(seed));
            const test::RecipeRun live = runBass(false, seed, house(), variantOf(a));
            const Designer& d = *live.designer;
            const std::string& text = live.meta.description;
            // The two phrases do not contain each other, so a description can show a blend, a
            // layer, both or neither.
            const bool blend = contains(text, ", frequency-modulated by a silent sine");
            const bool layer = contains(text, ", with ");
            if (blend) {
                ++blended;
                EXPECT_TRUE(blends[size_t(a)]);
                // Bit 3 of the mask is Osc D. It must count as in use even though its level is 0,
                // because it is heard through its modulation of Osc A.
                EXPECT_TRUE(d.oscMask & 8u);
                EXPECT_EQ(d.get("oscD_level"), 0.0f);
                EXPECT_EQ(d.get("oscA_b2Src"), 3.0f);
                EXPECT_EQ(d.get("oscA_b2Mode"), 1.0f);
            }
            if (a == 1 && blend) {
                ++reeseBlended;
                // A reese layer would land on Osc D, the oscillator that a blend takes, so the two
                // exclude each other here.
                EXPECT_FALSE(layer) << text;
            }
            if (!layer)
                continue;
            ++layered;
            reeseLayered += a == 1 ? 1 : 0;
            const int x = layerOsc[size_t(a)];
            const std::string p = std::string("osc") + char('A' + x) + "_";
            const float level = d.get(p + "level");
            EXPECT_GE(level, 0.15f);
            EXPECT_LT(level, 0.3f);
            const float engine = d.get(p + "engine");
            if (contains(text, "FM body")) {
                EXPECT_EQ(engine, float(int(EngineType::Fm)));
            } else if (contains(text, "modelled strike")) {
                EXPECT_EQ(engine, float(int(EngineType::Modal)));
            } else if (contains(text, "a sub an octave down")) {
                EXPECT_EQ(engine, float(int(EngineType::Wavetable)));
            } else {
                // A layer wording that is not listed above counts as a failure, so a new kind of
                // layer has to be added to this chain.
                ADD_FAILURE() << text;
            }
            // Only one oscillator above the layer's is in use: a blend's Osc D.
            const uint32_t above = d.oscMask >> (x + 1);
            // With a layer on Osc B (x = 1) and a blend, Osc D's bit 3 shifted down by 2 becomes 1
            // << 1. With x = 3 nothing lies above, and the x < 3 test also keeps the shift count
            // from going negative.
            EXPECT_EQ(above, blend && x < 3 ? (1u << (2 - x)) : 0u);
        }
    }
    // These totals prove that the seeds reached each case, since the checks above are skipped for
    // runs without a blend or a layer.
    EXPECT_GT(blended, 0);
    EXPECT_GT(layered, 0);
    EXPECT_GT(reeseBlended, 0);
    EXPECT_GT(reeseLayered, 0);
}

} // namespace
} // namespace vtl::presets
