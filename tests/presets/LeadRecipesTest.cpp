/*
 * Runs the Lead and Poly Lead recipes and compares their descriptions, macros, rack and knob
 * values with what each archetype should give. A type, a variant and a style make one run: dry
 * runs serve for text, nouns and styles, live ones for knobs and the patch graph. The archetype is
 * recognised from the description alone, and its number then selects the expectations. Where a
 * value depends on chance, a test seeds its own generator as the recipe's was and repeats the
 * draws in the same order, so a draw added or moved in a recipe changes what these tests must
 * replay.
 */
#include "RecipeParity.h"

#include "fx/FxRegistry.h"
#include "osc/Engine.h"
#include "patch/ParamRegistry.h"
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vtl::presets {
namespace {

// The tests that replay draws pass these same seeds through presetSeed, so a changed value moves
// the recipe and the replay together.
constexpr uint64_t kLeadSeed = 0x1EAD;
constexpr uint64_t kPolySeed = 0x901E;
// 88 is eight rounds of the eleven archetypes; VariantsVisitTheArchetypes expects exactly eight of
// each and must change along with this number.
constexpr int kLeadCount = 88;
constexpr int kPolyCount = 8;
const std::string kChords = "Played as chords: ";

// One preset type with what is needed to run it. The poly flag changes no run; it only selects the
// expected voice range and text prefix.
struct LeadType {
    const char* name;
    void (*recipe)(Designer&, RecipeArgs&);
    uint64_t seed;
    int count;
    bool poly;
};

// The order is relied on: tests take index 0 as Lead and index 1 as Poly Lead, and the
// parameterised suite names its cases by the same indexes.
const std::array<LeadType, 2>& leadTypes()
{
    static const std::array<LeadType, 2> types = {{
        {"Lead", recipeLead, kLeadSeed, kLeadCount, false},
        {"Poly Lead", recipePolyLead, kPolySeed, kPolyCount, true},
    }};
    return types;
}

// Mixes the type's seed with the variant, so the same type, variant and style start from the same
// seed whether dry or live. The variant may go past the type's count, which several tests use to
// see more draws; the count itself is still passed unchanged.
test::RecipeRun play(const LeadType& t, int variant, const PackStyle& style, bool dry = false)
{
    return test::runRecipe(t.recipe, dry, test::presetSeed(t.seed, variant), style, variant, t.count);
}

// The archetype a description names: each has words no other one uses.
int leadArchetypeOf(const std::string& description)
{
    // A mark's index is the archetype number used throughout these tests, so the order must stay.
    // Some marks leave out the first letter of a word, as in "dditive", to match both a capital at
    // the start of a Lead's text and the small letter after the chord prefix.
    static const std::array<const char*, 11> marks = {" detuned analog saws with a ",
                                                      "hard-synced saw whose sync sweep",
                                                      "n FM lead at a ",
                                                      "slow width sweep and a square sub",
                                                      "talking lead: a vocal wavetable",
                                                      "est-coast folding on a pure wave",
                                                      "dditive partials from a harmonic table",
                                                      "squelching acid line",
                                                      "bit-crushed pulse and a stepped triangle",
                                                      "digital table fed back on itself",
                                                      "sampled mono synth looped"};
    int found = -1;
    for (int i = 0; i < int(marks.size()); ++i) {
        if (description.find(marks[size_t(i)]) == std::string::npos)
            continue;
        // The scan goes on after a match so that a second one is noticed. No match gives -1 and
        // two give -2; both fail the tests that expect a number from 0 up.
        if (found >= 0)
            return -2;
        found = i;
    }
    return found;
}

// Converts the stored knob position of oscillator A to plain units. Knobs count from 1 in
// parameter ids but from 0 in the descriptor, hence k - 1. The caller must name the engine the
// oscillator really plays, as another engine's descriptor would convert the value by the wrong
// scale.
float oscKnob(const Designer& d, osc::EngineType engine, int k)
{
    return osc::engineDesc(engine).knobs[size_t(k - 1)].toPlain(d.get("oscA_k" + std::to_string(k)));
}

// Slots count from 0 and knobs from 1. The descriptor is looked up by the kind and type the
// designer recorded for the slot, so the slot must be one the run has filled.
float fxKnob(const Designer& d, int slot, int k)
{
    const fx::KnobDesc& desc = fx::knobDesc(d.fxKind[size_t(slot)], d.fxType[size_t(slot)], k - 1);
    return desc.toPlain(d.get(d.fxId(slot, k)));
}

// Macros count from 1 here, so macro 3 reads element 2. The reference points into the run's patch
// and must not outlive the run.
const std::string& macroName(const Designer& d, int m)
{
    return d.builder->patch.macroNames[size_t(m - 1)];
}

// Keeps the order of the patch's routes and any repeats, so comparing the result with a list also
// checks the order in which the recipe connected its targets.
std::vector<std::string> routeTargets(const Designer& d, ModSrc src)
{
    std::vector<std::string> ids;
    for (const ModRoute& route : d.builder->patch.routes)
        if (route.src == src)
            ids.push_back(route.dst);
    return ids;
}

// Takes a slot from 0 and writes it from 1 with two digits: slot 0, knob 4 becomes "fx01_p4". The
// result is compared with route destinations, so the padding matters.
std::string fxParam(int slot, int k)
{
    char id[24];
    std::snprintf(id, sizeof id, "fx%02d_p%d", slot + 1, k);
    return id;
}

// The sentence the catalogue closes a description with.
std::string closingSentence(const Designer& d)
{
    // Takes the first note that mentions neither Tone nor Space; the spaces around the words keep
    // longer words from matching. An empty string means that no such note exists.
    for (const std::string& note : d.notes)
        if (note.find(" Tone ") == std::string::npos && note.find(" Space ") == std::string::npos)
            return note;
    return {};
}

const PackStyle& styleNamed(const char* name)
{
    for (const test::NamedStyle& s : test::testStyles())
        if (std::string(s.name) == name)
            return s.style;
    // Records a failure but still returns a style, since the function must give back a reference;
    // the test then runs on and is reported as failed.
    ADD_FAILURE() << "no test style " << name;
    return test::testStyles().front().style;
}

// Calls f(type, style, variant) for every variant of both types (at least
// `variants` of each) under every test style, with a trace naming the preset.
template <typename F>
void eachPreset(F&& f, int variants = 0)
{
    for (const LeadType& t : leadTypes()) {
        for (const test::NamedStyle& named : test::testStyles()) {
            // With variants at 40, a Lead still runs its 88 while a Poly Lead goes from 8 to 40.
            // The default of 0 leaves both at their own counts.
            for (int v = 0; v < std::max(t.count, variants); ++v) {
                SCOPED_TRACE(std::string(t.name) + " variant " + std::to_string(v) + ", " + named.name);
                // A fatal assertion inside f returns from f alone, so the loop carries on with the
                // next preset and one bad variant does not hide the others.
                f(t, named.style, v);
            }
        }
    }
}

// The parameter is an index into leadTypes.
class LeadRecipeSound : public testing::TestWithParam<int> {};

TEST_P(LeadRecipeSound, EveryVariantBuildsAlikeDryAndLive)
{
    const LeadType& t = leadTypes()[size_t(GetParam())];
    test::expectRecipeSound(t.recipe, t.name, t.seed, t.count);
}

// The values must stay in step with the indexes of leadTypes. The names are written without a
// space because GoogleTest accepts only letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Types, LeadRecipeSound, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) { return info.param == 0 ? "Lead" : "PolyLead"; });

// The macros reach the rack slots a dry run hands out: one after another from
// 0, drive first, delay and reverb last.
TEST(LeadRecipes, MacrosReachTheSlotsADryRunNumbers)
{
    eachPreset([](const LeadType& t, const PackStyle& style, int v) {
        const test::RecipeRun dry = play(t, v, style, true);
        const test::RecipeRun live = play(t, v, style);
        const Designer& d = *live.designer;
        const graph::Graph& g = d.builder->patch.graph;
        const int n = dry.designer->fxCount;
        ASSERT_EQ(int(g.rack.size()), n);
        // Guards the indexes n - 2 and n - 1 used below.
        ASSERT_GE(n, 2);
        for (int s = 0; s < n; ++s)
            EXPECT_EQ(g.rack[size_t(s)].node, g.find(graph::NodeKind::Effect, s)) << "slot " << s;
        EXPECT_EQ(d.fxKind[size_t(n - 2)], int(fx::Kind::Delay));
        EXPECT_EQ(d.fxKind[size_t(n - 1)], int(fx::Kind::Reverb));
        // Expected in route order: reverb knobs 4 and 2, then delay knob 4. With five slots that
        // is fx05_p4, fx05_p2 and fx04_p4.
        const std::vector<std::string> space{fxParam(n - 1, 4), fxParam(n - 1, 2), fxParam(n - 2, 4)};
        // Adding 3 to Macro1 gives macro 4, which relies on the macro sources being consecutive in
        // the enum.
        EXPECT_EQ(routeTargets(d, ModSrc(int(ModSrc::Macro1) + 3)), space);
        // Only a run with drive names macro 3 "Grit"; without it slot 0 holds something else and
        // there is nothing to check here.
        if (macroName(d, 3) == "Grit") {
            EXPECT_EQ(d.fxKind[0], int(fx::Kind::Distortion));
            const std::vector<std::string> grit{fxParam(0, 1), fxParam(0, 4)};
            EXPECT_EQ(routeTargets(d, ModSrc(int(ModSrc::Macro1) + 2)), grit);
        }
    });
}

TEST(LeadRecipes, VariantsVisitTheArchetypes)
{
    const PackStyle& style = styleNamed("pack 0");
    const LeadType& lead = leadTypes()[0];
    std::map<int, int> counts;
    // An unrecognised description would be counted under -1 or -2 and so show up as an extra key
    // or a negative archetype.
    for (int v = 0; v < kLeadCount; ++v)
        ++counts[leadArchetypeOf(play(lead, v, style, true).meta.description)];
    EXPECT_EQ(leadArchetypeOf(play(lead, 0, style, true).meta.description), 0);
    EXPECT_EQ(leadArchetypeOf(play(lead, 1, style, true).meta.description), 7);
    ASSERT_EQ(counts.size(), 11u);
    for (const auto& [archetype, count] : counts) {
        EXPECT_GE(archetype, 0);
        EXPECT_EQ(count, 8) << "archetype " << archetype;
    }

    const LeadType& poly = leadTypes()[1];
    // One entry more than the type's count: variant 8 shows the order starting again at archetype
    // 0. Archetypes 7, 8 and 9 do not occur in this round.
    const std::array<int, 9> expected = {0, 1, 2, 3, 4, 6, 10, 5, 0};
    for (int v = 0; v < int(expected.size()); ++v)
        EXPECT_EQ(leadArchetypeOf(play(poly, v, style, true).meta.description), expected[size_t(v)]) << "variant " << v;
}

// Poly Lead variants past the type's count give more wide stacks to look at.
TEST(LeadRecipes, WideStackCountsItsVoicesInWords)
{
    static const std::array<const char*, 10> words = {"no",   "one", "two",   "three", "four",
                                                      "five", "six", "seven", "eight", "nine"};
    std::map<std::string, std::set<int>> seen;
    eachPreset(
        [&](const LeadType& t, const PackStyle& style, int v) {
            const test::RecipeRun run = play(t, v, style);
            // Only archetype 0 opens with a voice count.
            if (leadArchetypeOf(run.meta.description) != 0)
                return;
            const int voices = int(run.designer->get("oscA_uniVoices"));
            seen[t.name].insert(voices);
            EXPECT_GE(voices, t.poly ? 3 : 5);
            EXPECT_LE(voices, t.poly ? 5 : 9);
            // The range checks above do not stop the test, so this keeps an unexpected count from
            // indexing past the ten words.
            if (voices < 0 || voices > 9)
                return;
            // A Lead with five voices must begin "five detuned analog saws with a ", a Poly Lead
            // with three the same way after the chord prefix. Searching backwards from position 0
            // can only match at the start.
            const std::string opening = std::string(words[size_t(voices)]) + " detuned analog saws with a ";
            EXPECT_EQ(run.meta.description.rfind((t.poly ? kChords : "") + opening, 0), 0u) << run.meta.description;
        },
        40);
    // Together with the bounds above, five different counts mean that each of 5 to 9 occurred, and
    // three for Poly Lead mean each of 3 to 5.
    EXPECT_EQ(seen["Lead"].size(), 5u);
    EXPECT_EQ(seen["Poly Lead"].size(), 3u);
}

TEST(LeadRecipes, PolyLeadsArePlayedAsChords)
{
    const std::vector<std::string> chordNouns = {"Chorus",  "Crown",   "Banner", "Parade", "Chord",
                                                 "Fanfare", "Skyline", "Sweep",  "Bloom"};
    const LeadType& poly = leadTypes()[1];
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < kPolyCount; ++v) {
            SCOPED_TRACE("variant " + std::to_string(v) + ", " + named.name);
            const test::RecipeRun run = play(poly, v, named.style);
            const std::string& text = run.meta.description;
            // Makes sure there is a character after the prefix before the test reads it.
            ASSERT_GT(text.size(), kChords.size());
            EXPECT_EQ(text.rfind(kChords, 0), 0u) << text;
            // The cast is needed because islower is undefined for a negative char, which a
            // non-ASCII byte can be.
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(text[kChords.size()]))) << text;
            EXPECT_EQ(run.meta.nouns, chordNouns);
            EXPECT_EQ(run.designer->get("voice_mode"), 0.0f);
            EXPECT_GE(run.designer->get("voice_count"), 6.0f);
            EXPECT_LE(run.designer->get("voice_count"), 10.0f);
        }
    }
    // A Lead keeps the base nouns and adds its archetype's own.
    const test::RecipeRun lead = play(leadTypes()[0], 0, styleNamed("pack 0"), true);
    // The base list fills positions 0 to 23, so position 24 is the first noun the archetype adds.
    // Poly Leads instead carry exactly the nine chord nouns.
    ASSERT_GT(lead.meta.nouns.size(), 24u);
    EXPECT_EQ(lead.meta.nouns.front(), "Runner");
    EXPECT_EQ(lead.meta.nouns[23], "Streak");
    EXPECT_EQ(lead.meta.nouns[24], "Anthem");
}

// The screamer draws its table's two bounds; an empty range plays its lower
// bound and takes no draw, so the feedback knob gets the very next value.
// Variants past the type's count reach all four pairs of bounds.
TEST(LeadRecipes, ScreamerPlaysTheLowerBoundOfAnEmptyRange)
{
    const LeadType& lead = leadTypes()[0];
    std::set<std::pair<int, int>> bounds;
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < 3 * kLeadCount; ++v) {
            const test::RecipeRun run = play(lead, v, named.style);
            if (leadArchetypeOf(run.meta.description) != 9)
                continue;
            SCOPED_TRACE("variant " + std::to_string(v) + ", " + named.name);
            // From here the draws follow the recipe's own order; a skipped or extra call would
            // shift every value after it.
            Rng r(test::presetSeed(kLeadSeed, v));
            r.next(); // drive amount
            // This draw exists only for styles of width 0.45 or less, so the replay has to depend
            // on the style as well.
            if (named.style.width <= 0.45f)
                r.next(); // modulation effect
            // The pairs are 72 to 114, 72 to 270, 232 to 270 and 232 to 114. Only the last is
            // empty; the others exclude their upper bound, so 72 to 114 plays tables 72 to 113.
            const int low = chance(r, 0.5f) ? 72 : 232;
            const int high = chance(r, 0.5f) ? 114 : 270;
            bounds.insert({low, high});
            const int table = int(run.designer->get("oscA_source"));
            if (low < high) {
                EXPECT_GE(table, low);
                EXPECT_LT(table, high);
                // Stands for the table draw. The empty range has none, and drawing here anyway
                // would make the feedback check below fail.
                r.next();
            } else {
                EXPECT_EQ(table, 232);
            }
            EXPECT_NEAR(oscKnob(*run.designer, osc::EngineType::Wavetable, 5), pick(r, 30.0f, 60.0f), 1e-3f);
        }
    }
    // Without this the empty pair might never have come up and the test would pass without trying
    // it.
    EXPECT_EQ(bounds.size(), 4u);
}

// The drive amount is the style's drive times the first draw, changed by the
// archetype; it sets the drive slot and macro 3.
TEST(LeadRecipes, ArchetypesShapeTheDrive)
{
    // The least drive for these archetypes. With a style drive of 0.2 the draw leaves at most 0.2,
    // so archetype 7 is raised to 0.45 and its knobs read 42.5 and 62.5.
    const std::map<int, float> floors = {{1, 0.35f}, {7, 0.45f}, {9, 0.6f}};
    std::map<std::string, std::set<int>> macro3;
    eachPreset([&](const LeadType& t, const PackStyle& style, int v) {
        const test::RecipeRun run = play(t, v, style);
        const Designer& d = *run.designer;
        const int archetype = leadArchetypeOf(run.meta.description);
        Rng r(test::presetSeed(t.seed, v));
        float g = style.drive * pick(r, 0.3f, 1.0f);
        if (archetype == 5)
            g *= 0.5f;
        if (floors.count(archetype) != 0)
            g = std::max(g, floors.at(archetype));
        macro3[macroName(d, 3)].insert(archetype);
        // The draw is at least 0.3, so the amount is zero only when the style's drive is zero and
        // the archetype has no floor.
        if (g > 0.0f) {
            ASSERT_EQ(d.fxKind[0], int(fx::Kind::Distortion));
            EXPECT_NEAR(fxKnob(d, 0, 1), 20.0f + 50.0f * g, 1e-3f);
            EXPECT_NEAR(fxKnob(d, 0, 4), 40.0f + 50.0f * g, 1e-3f);
            EXPECT_EQ(macroName(d, 3), "Grit");
        } else {
            EXPECT_EQ(std::count(d.fxKind.begin(), d.fxKind.end(), int(fx::Kind::Distortion)), 0);
            EXPECT_EQ(macroName(d, 3), archetype == 5 ? "Fold" : "Bite");
        }
        if (style.drive > 0.0f) {
            EXPECT_EQ(macroName(d, 3), "Grit");
        }
    });
    EXPECT_EQ(macro3["Fold"], std::set<int>{5});
    // These are the archetypes without a floor, apart from 5, which has its own name. They appear
    // only if some test style has no drive.
    EXPECT_EQ(macro3["Bite"], (std::set<int>{0, 2, 3, 4, 6, 8, 10}));
    EXPECT_EQ(macro3.size(), 3u);
}

TEST(LeadRecipes, ClosingSentenceIsTheVibratoOrTheWheelNote)
{
    eachPreset([](const LeadType& t, const PackStyle& style, int v) {
        const test::RecipeRun run = play(t, v, style, true);
        EXPECT_EQ(closingSentence(*run.designer),
                  leadArchetypeOf(run.meta.description) == 8 ? "The mod wheel trills the pitch"
                                                             : "Macro 2 Vibrato adds vibrato without the mod wheel");
    });
}

TEST(LeadRecipes, HardDrivingPacksAddDirtyUnlessWideCameFirst)
{
    const PackStyle& hard = styleNamed("pack 17");
    const PackStyle& mild = styleNamed("pack 0");
    // The rest depends on the two packs lying on either side of 0.6, so a retuned pack stops the
    // test here.
    ASSERT_GT(hard.drive, 0.6f);
    ASSERT_LE(mild.drive, 0.6f);
    const auto dirty = [](const Meta& m) { return std::count(m.styles.begin(), m.styles.end(), "Dirty"); };

    const LeadType& lead = leadTypes()[0];
    for (int v = 0; v < kLeadCount; ++v) {
        SCOPED_TRACE("Lead variant " + std::to_string(v));
        const Meta m = play(lead, v, hard, true).meta;
        const int archetype = leadArchetypeOf(m.description);
        ASSERT_EQ(m.styles.size(), 3u);
        EXPECT_EQ(m.styles.back(), "Dirty");
        // Archetypes 1, 7 and 9 already list "Dirty", and the pack adds it again without looking
        // for it, which makes two.
        EXPECT_EQ(dirty(m), archetype == 1 || archetype == 7 || archetype == 9 ? 2 : 1);
        const Meta calm = play(lead, v, mild, true).meta;
        EXPECT_EQ(calm.styles.size(), 2u);
    }

    // Poly Leads take "Wide" half the time; beyond the type's own count the
    // recipe still plays, which gives both cases.
    const LeadType& poly = leadTypes()[1];
    int wide = 0;
    int dirtied = 0;
    for (int v = 0; v < 24; ++v) {
        SCOPED_TRACE("Poly Lead variant " + std::to_string(v));
        const Meta m = play(poly, v, hard, true).meta;
        ASSERT_EQ(m.styles.size(), 3u);
        if (m.styles.back() == "Wide") {
            ++wide;
            // "Wide" has taken the third place, so the pack adds nothing. Only archetype 1 still
            // shows its own "Dirty".
            EXPECT_EQ(dirty(m), leadArchetypeOf(m.description) == 1 ? 1 : 0);
        } else {
            ++dirtied;
            EXPECT_EQ(m.styles.back(), "Dirty");
        }
    }
    EXPECT_GT(wide, 0);
    EXPECT_GT(dirtied, 0);
}

// The FM lead names its first ratio, which the oscillator plays.
TEST(LeadRecipes, FmLeadNamesItsRatio)
{
    std::set<std::string> texts;
    eachPreset([&](const LeadType& t, const PackStyle& style, int v) {
        const test::RecipeRun run = play(t, v, style);
        const std::string& text = run.meta.description;
        if (leadArchetypeOf(text) != 2)
            return;
        const std::string head = "n FM lead at a ";
        // The search cannot miss, as archetype 2 was recognised by this same phrase. In "n FM lead
        // at a 2:1 ratio" the text between the two marks is "2".
        const size_t from = text.find(head) + head.size();
        const size_t to = text.find(":1 ratio", from);
        ASSERT_NE(to, std::string::npos) << text;
        const std::string ratio = text.substr(from, to - from);
        texts.insert(ratio);
        EXPECT_NEAR(oscKnob(*run.designer, osc::EngineType::Fm, 2), std::stof(ratio), 1e-3f) << text;
    });
    // Compared as text, so the spelling counts too: "1" and not "1.0".
    EXPECT_EQ(texts, (std::set<std::string>{"0.5", "1", "2", "3", "4"}));
}

} // namespace
} // namespace vtl::presets
