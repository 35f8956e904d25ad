/*
 * Runs the six pad recipes and checks their text, sources, filters, routes and racks against rules
 * tied to the variant number. Live and dry runs of a preset share one seed, which lets a test
 * compare what the dry run promised with what the live patch holds. Synth Pad archetypes are
 * recognised from the description, while Textural Pad, Pad and Strings are told apart by the
 * variant alone. Two tests replay a recipe's first draws with a generator of their own; these give
 * the recipe a plain seed, so both streams start at the same point.
 */
#include "RecipeParity.h"

#include "mod/FilterTypes.h"
#include "osc/Engine.h"
#include "osc/OscParams.h"
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vtl::presets {
namespace {

// One pad type and what is needed to run it. Its name is also the key for padTypeNamed, so
// renaming a type means changing the tests that look it up.
struct PadType {
    const char* name;
    Recipe recipe;
    uint64_t seed;
    int count;
};

// The suite below addresses these rows by index, 0 to 5. Adding a row also means widening that
// range, or the new type misses the dry and live comparison.
const std::vector<PadType>& padTypes()
{
    static const std::vector<PadType> types{
        {"Synth Pad", recipeSynthPad, 0x5A0D, 76},       {"Pad", recipePad, 0x9AD0, 27},
        {"Textural Pad", recipeTexturalPad, 0x7E9D, 47}, {"Atmosphere", recipeAtmosphere, 0xA7A0, 10},
        {"Strings", recipeStrings, 0x5721, 8},           {"Ensemble", recipeEnsemble, 0xE45B, 1},
    };
    return types;
}

using test::houseStyle;

// Differs from dry only in the flag passed to runRecipe; keeping the seed, style, variant and
// count equal is what makes the two comparable.
test::RecipeRun livePad(const PadType& type, int variant, const PackStyle& style)
{
    return test::runRecipe(type.recipe, false, test::presetSeed(type.seed, variant), style, variant, type.count);
}

test::RecipeRun dry(const PadType& type, int variant, const PackStyle& style)
{
    return test::runRecipe(type.recipe, true, test::presetSeed(type.seed, variant), style, variant, type.count);
}

// The name must be one from the table, spelled with its spaces, because the search result is
// dereferenced at once.
const PadType& padTypeNamed(const std::string& name)
{
    const auto& types = padTypes();
    return *std::find_if(types.begin(), types.end(), [&](const PadType& t) { return name == t.name; });
}

using test::patchOf;

// The content number of oscillator o (0 = Osc A).
int sourceOf(const test::RecipeRun& run, int o)
{
    // Parameters are stored as floats; rounding gives the intended whole number even when the
    // stored value lies just below it.
    return int(std::lround(run.designer->get(oscPrefix(o) + "source")));
}

// The routes of one modulation source: destination id to (amount, bipolar).
std::map<std::string, std::pair<float, bool>> padRoutes(const test::RecipeRun& run, ModSrc src)
{
    // Keyed by destination, so a second route to the same destination would replace the first, and
    // the size counts destinations, not routes. Unlike a list, it says nothing about their order.
    std::map<std::string, std::pair<float, bool>> out;
    for (const ModRoute& r : patchOf(run).routes)
        if (r.src == src)
            out[r.dst] = {r.amount, r.bipolar};
    return out;
}

// Stops at the length of the live rack, so fxKind entries past the last used slot are not
// reported.
std::vector<int> rackKinds(const test::RecipeRun& run)
{
    std::vector<int> kinds;
    for (size_t s = 0; s < patchOf(run).graph.rack.size(); ++s)
        kinds.push_back(run.designer->fxKind[s]);
    return kinds;
}

bool holds(const std::vector<int>& kinds, fx::Kind kind)
{
    return std::find(kinds.begin(), kinds.end(), int(kind)) != kinds.end();
}

class PadRecipeSound : public ::testing::TestWithParam<size_t> {};

TEST_P(PadRecipeSound, EveryVariantDecidesAlikeDryAndLiveAndBuilds)
{
    const PadType& type = padTypes()[GetParam()];
    test::expectRecipeSound(type.recipe, type.name, type.seed, type.count);
}

// The upper end is excluded, so this gives 0 to 5, one index for each row of padTypes.
INSTANTIATE_TEST_SUITE_P(Types, PadRecipeSound, ::testing::Range<size_t>(0, 6),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = padTypes()[info.param].name;
                             // GoogleTest allows no spaces in a case name: "Synth Pad" becomes
                             // "SynthPad".
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

// The space (and delay) slots the dry run handed to the macros are the ones
// the live rack holds: Macro 3 reaches the reverb in the last slot and, when
// its sentence names echoes, the delay just before it.
TEST(PadRecipes, SpaceMacroReachesTheSlotsTheDryRunHandedOut)
{
    for (const PadType& type : padTypes()) {
        for (const test::NamedStyle& named : test::testStyles()) {
            for (int v = 0; v < type.count; ++v) {
                SCOPED_TRACE(std::string(type.name) + " variant " + std::to_string(v) + ", " + named.name);
                const test::RecipeRun d = dry(type, v, named.style);
                const test::RecipeRun l = livePad(type, v, named.style);
                // Must hold before the dry run's slot numbers can be used on the live rack below.
                ASSERT_EQ(size_t(d.designer->fxCount), patchOf(l).graph.rack.size());
                const int space = d.designer->fxCount - 1;
                ASSERT_GE(space, 0);
                EXPECT_EQ(l.designer->fxKind[size_t(space)], int(fx::Kind::Reverb));
                const auto routes = padRoutes(l, ModSrc(int(ModSrc::Macro1) + 2));
                EXPECT_TRUE(routes.count(l.designer->fxId(space, 4)));
                EXPECT_TRUE(routes.count(l.designer->fxId(space, 2)));
                // The exact sentence decides whether the delay is expected, so rewording it in the
                // recipe makes this test treat the preset as having no echoes.
                const bool echoes = std::find(d.designer->notes.begin(), d.designer->notes.end(),
                                              "Macro 3 Space sets the room and the echoes")
                    != d.designer->notes.end();
                // An exact size also rules out a macro that reaches further than the reverb and
                // the delay.
                EXPECT_EQ(routes.size(), echoes ? 3u : 2u);
                if (echoes) {
                    EXPECT_EQ(l.designer->fxKind[size_t(space - 1)], int(fx::Kind::Delay));
                    EXPECT_TRUE(routes.count(l.designer->fxId(space - 1, 4)));
                }
            }
        }
    }
}

// Each Synth Pad archetype's description has its own opening.
int synthPadArchetype(const std::string& description)
{
    // The index is the archetype number. The first mark starts with a space because a spelled
    // voice count comes before it.
    static const std::array<const char*, 10> marks = {" analog saws and a drifting pulse",
                                                      "A string-machine pad",
                                                      "A wavetable pad that morphs",
                                                      "Glassy FM partials",
                                                      "Additive partials that churn",
                                                      "A choir pad:",
                                                      "A sampled pad rebuilt",
                                                      "Slow grains from a pad sample",
                                                      "A spectrally smeared saw pad",
                                                      "A sampled vintage polysynth"};
    // The first match wins and later marks are not tried, so each phrase has to stay unique to its
    // archetype. No match gives -1.
    for (size_t i = 0; i < marks.size(); ++i)
        if (description.find(marks[i]) != std::string::npos)
            return int(i);
    return -1;
}

TEST(PadRecipes, SynthPadArchetypesFollowTheVariant)
{
    const PadType& type = padTypeNamed("Synth Pad");
    std::array<int, 10> seen{};
    for (int v = 0; v < type.count; ++v) {
        const int a = synthPadArchetype(dry(type, v, houseStyle()).meta.description);
        ASSERT_GE(a, 0) << "variant " << v;
        ++seen[size_t(a)];
    }
    // The 76 variants make seven full rounds of ten and six more, so six archetypes occur eight
    // times and four occur seven times.
    EXPECT_EQ(seen, (std::array<int, 10>{8, 7, 8, 8, 7, 8, 8, 7, 7, 8}));

    // Two points that pin the order, which fits a step of three archetypes per variant, modulo
    // ten: variant 1 gives 3, and variant 7 gives 21 and so 1.
    const test::RecipeRun one = livePad(type, 1, houseStyle());
    EXPECT_EQ(synthPadArchetype(one.meta.description), 3);
    EXPECT_EQ(one.designer->oscEngine[0], int(osc::EngineType::Fm));
    const test::RecipeRun seven = livePad(type, 7, houseStyle());
    EXPECT_EQ(synthPadArchetype(seven.meta.description), 1);
    EXPECT_EQ(sourceOf(seven, 0), 12);
}

TEST(PadRecipes, AnalogMotionCountsItsVoicesInWords)
{
    const PadType& type = padTypeNamed("Synth Pad");
    std::set<int> counts;
    for (const test::NamedStyle& named : test::testStyles()) {
        // Archetype 0 comes back every ten variants, which gives 0, 10 and so on up to 70, eight
        // for each style.
        for (int v = 0; v < type.count; v += 10) {
            const test::RecipeRun run = livePad(type, v, named.style);
            ASSERT_EQ(synthPadArchetype(run.meta.description), 0);
            const int voices = int(std::lround(run.designer->get("oscA_uniVoices")));
            counts.insert(voices);
            // Any count other than 4 or 5 expects "six" here; the set compared at the end is what
            // rules out counts outside 4 to 6.
            const std::string word = voices == 4 ? "four " : voices == 5 ? "five " : "six ";
            EXPECT_EQ(run.meta.description.rfind(word, 0), 0u) << run.meta.description;
            EXPECT_EQ(run.meta.nouns.size(), 20u);
        }
    }
    EXPECT_EQ(counts, (std::set<int>{4, 5, 6}));
}

// A generator seeded with s, with its first two outputs (the bound choices)
// taken; the recipe's next draw is the table pick unless the range is empty.
struct Bounds {
    // The lower bound is also the table that plays when high is not above it.
    int low;
    int high;
    Rng after;
};

// Draws low before high, as the recipe does. The two statements fix that order; swapping them
// would pair the draws with the wrong lists. The generator is returned by value, ready for the
// third draw.
Bounds boundsOf(uint64_t seed, const std::array<int, 3>& lows, const std::vector<int>& highs)
{
    Rng r(seed);
    const int low = lows[size_t(r.next() % lows.size())];
    const int high = highs[size_t(r.next() % highs.size())];
    return {low, high, r};
}

TEST(PadRecipes, EmptyTableRangesGiveTheLowerBoundWithoutADraw)
{
    const osc::EngineDesc& wavetable = osc::engineDesc(osc::EngineType::Wavetable);
    const osc::EngineDesc& harmonic = osc::engineDesc(osc::EngineType::Harmonic);
    struct Case {
        int variant; // of the archetype under test
        std::array<int, 3> lows;
        std::vector<int> highs;
        // Written out by hand and then checked against the arithmetic, so a mistake in either
        // shows up.
        std::set<std::pair<int, int>> empty;
    };
    // The first case has six pairs of which three are empty; 192 lies below both upper bounds and
    // so never gives one. The second has nine, and its pair 308 and 308 counts as empty because
    // the upper bound is excluded.
    const Case cases[] = {
        {4, {270, 192, 386}, {308, 232}, {{270, 232}, {386, 308}, {386, 232}}},      // archetype 2
        {8, {308, 114, 270}, {348, 154, 308}, {{308, 154}, {308, 308}, {270, 154}}}, // archetype 4
    };
    for (const Case& c : cases) {
        std::set<std::pair<int, int>> pairs;
        // Enough seeds to meet all the pairs; the size check after the loop fails if one was
        // missed.
        for (uint64_t seed = 1; seed <= 80; ++seed) {
            SCOPED_TRACE("variant " + std::to_string(c.variant) + ", seed " + std::to_string(seed));
            Bounds b = boundsOf(seed, c.lows, c.highs);
            pairs.insert({b.low, b.high});
            const bool isEmpty = c.empty.count({b.low, b.high}) > 0;
            EXPECT_EQ(isEmpty, b.high <= b.low);
            Rng next = b.after;
            // The bounds 192 and 308 spend one draw on a table from 192 to 307. The bounds 386 and
            // 232 play 386 and spend none, so the next setting gets that draw.
            if (!isEmpty)
                next.next(); // the table pick
            // The seed goes in directly and not through presetSeed, so the recipe draws the same
            // numbers as boundsOf. The 76 repeats Synth Pad's count from the table above.
            const test::RecipeRun run = test::runRecipe(recipeSynthPad, false, seed, houseStyle(), c.variant, 76);
            const int table = sourceOf(run, 0);
            if (isEmpty) {
                EXPECT_EQ(table, b.low);
            } else {
                EXPECT_GE(table, b.low);
                EXPECT_LT(table, b.high);
            }
            // The setting right after the table takes the following draw.
            if (c.variant == 4) {
                const float wtPos = pick(next, 0.0f, 40.0f);
                // The designer holds knob positions, so the expected plain value is converted
                // before comparing. Parameter k1 belongs to descriptor entry 0.
                EXPECT_FLOAT_EQ(run.designer->get("oscA_k1"), knobPosition(wavetable.knobs[0], wtPos));
            } else {
                const int partials = pickInt(next, 48, 128);
                EXPECT_FLOAT_EQ(run.designer->get("oscA_k2"), knobPosition(harmonic.knobs[1], float(partials)));
            }
        }
        EXPECT_EQ(pairs.size(), c.lows.size() * c.highs.size());
    }
}

TEST(PadRecipes, WarmAnalogPadHasOneStyleAndNoNounsOfItsOwn)
{
    const PadType& type = padTypeNamed("Pad");
    // Variant 0 serves as the reference since it is a warm analog pad, which adds no nouns to the
    // shared twenty.
    const std::vector<std::string> padNouns = livePad(type, 0, houseStyle()).meta.nouns;
    ASSERT_EQ(padNouns.size(), 20u);
    for (int v = 0; v < type.count; ++v) {
        SCOPED_TRACE(v);
        const test::RecipeRun run = dry(type, v, houseStyle());
        // The comparison that follows reads as many nouns from the run as the reference has, so a
        // shorter list must stop the test first.
        ASSERT_GE(run.meta.nouns.size(), padNouns.size());
        EXPECT_TRUE(std::equal(padNouns.begin(), padNouns.end(), run.meta.nouns.begin()));
        const bool warmAnalog = run.meta.description.rfind("A warm analog pad", 0) == 0;
        // Of the 27 variants, 0, 6, 12, 18 and 24 are warm analog pads.
        EXPECT_EQ(warmAnalog, v % 6 == 0);
        if (warmAnalog) {
            EXPECT_EQ(run.meta.styles, std::vector<std::string>{"Warm"});
            EXPECT_EQ(run.meta.nouns, padNouns);
        } else {
            EXPECT_EQ(run.meta.styles.size(), 2u);
            EXPECT_GT(run.meta.nouns.size(), padNouns.size());
        }
    }
    // Synth Pad shares the list.
    EXPECT_EQ(livePad(padTypeNamed("Synth Pad"), 0, houseStyle()).meta.nouns, padNouns);
}

TEST(PadRecipes, TexturalPadClosesOnTheLowPassExceptTheComb)
{
    const PadType& type = padTypeNamed("Textural Pad");
    // A designer that no recipe has touched supplies the starting send, so the comb check need not
    // repeat its value.
    const Designer fresh(false);
    const float startSend = fresh.get("oscA_f1");
    // If the starting send were already 0.9, the checks could not tell a send that was set from
    // one left alone.
    ASSERT_NE(startSend, 0.9f);
    // Looked up by name, so renumbering the filter types does not disturb the test, though
    // renaming them does.
    const std::set<int> combs = {filter::findType("Comb +"), filter::findType("Comb Shimmer"),
                                 filter::findType("Comb Octave")};
    const int lowPass = filter::findType("SVF LP · 24");
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < type.count; ++v) {
            SCOPED_TRACE(std::to_string(v) + ", " + named.name);
            const test::RecipeRun run = livePad(type, v, named.style);
            const int filter1 = int(std::lround(run.designer->get("f1_type")));
            // One variant in seven, such as 2, 9 and 16, has a comb as filter 1. It keeps the
            // starting send and sits at 400, while the others send 0.9 into the low-pass, which
            // opens at 2500 or higher.
            if (v % 7 == 2) {
                EXPECT_TRUE(combs.count(filter1));
                EXPECT_EQ(run.designer->get("oscA_f1"), startSend);
                EXPECT_FLOAT_EQ(run.designer->get("f1_cut"), 400.0f);
            } else {
                EXPECT_EQ(filter1, lowPass);
                EXPECT_FLOAT_EQ(run.designer->get("oscA_f1"), 0.9f);
                EXPECT_GE(run.designer->get("f1_cut"), 2500.0f);
            }
            EXPECT_FLOAT_EQ(run.designer->get("oscB_f1"), 0.8f);
        }
    }
}

TEST(PadRecipes, FifthMacroWidensOrLevelsTheLayer)
{
    // Presets without a layer oscillator: Synth Pad's spectral smear and four
    // of the seven Textural Pads.
    for (const PadType& type : padTypes()) {
        for (int v = 0; v < type.count; ++v) {
            SCOPED_TRACE(std::string(type.name) + " " + std::to_string(v));
            const test::RecipeRun run = livePad(type, v, houseStyle());
            // The names are plain character pointers, so one side is made a string to compare the
            // text and not the addresses. The archetype is only asked for when the type is Synth
            // Pad.
            const bool noLayer = (type.name == std::string("Synth Pad") && synthPadArchetype(run.meta.description) == 8)
                || (type.name == std::string("Textural Pad") && (v % 7 == 0 || v % 7 == 2 || v % 7 == 4 || v % 7 == 5));
            const auto routes = padRoutes(run, ModSrc(int(ModSrc::Macro1) + 4));
            using Routes = std::map<std::string, std::pair<float, bool>>;
            if (noLayer) {
                EXPECT_EQ(patchOf(run).macroNames[4], "Width");
                // Both routes work in one direction and the macro starts at 0, so the preset
                // sounds as designed until the macro is raised.
                EXPECT_EQ(routes, (Routes{{"oscA_uniDetune", {0.2f, false}}, {"oscA_uniWidth", {0.25f, false}}}));
                EXPECT_EQ(run.designer->get("macro5"), 0.0f);
            } else {
                EXPECT_EQ(patchOf(run).macroNames[4], "Layer");
                // The route is bipolar and the macro rests at 0.5, its middle, which lets the
                // layer go up as well as down. Starting it at 0 would change the level before
                // anyone touched it.
                EXPECT_EQ(routes, (Routes{{"oscB_level", {0.4f, true}}}));
                EXPECT_EQ(run.designer->get("macro5"), 0.5f);
            }
            const std::string sentence = noLayer ? "Try Macro 5 Width" : "Try Macro 5 Layer either way from the middle";
            EXPECT_NE(std::find(run.designer->notes.begin(), run.designer->notes.end(), sentence),
                      run.designer->notes.end());
        }
    }
}

TEST(PadRecipes, ChorusLeavesNoRoomForFlangerOrWidener)
{
    int withChorus = 0;
    int withOther = 0;
    for (const char* name : {"Synth Pad", "Pad"}) {
        const PadType& type = padTypeNamed(name);
        for (const test::NamedStyle& named : test::testStyles()) {
            for (int v = 0; v < type.count; ++v) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(v) + ", " + named.name);
                const test::RecipeRun run = livePad(type, v, named.style);
                const std::vector<int> kinds = rackKinds(run);
                const bool chorus = holds(kinds, fx::Kind::Chorus);
                const bool other = holds(kinds, fx::Kind::Flanger) || holds(kinds, fx::Kind::Widen);
                EXPECT_FALSE(chorus && other);
                // A bool adds 0 or 1. The two totals are checked after the loops so that the rule
                // cannot pass merely because neither kind of effect turned up.
                withChorus += chorus;
                withOther += other;
                if (type.name == std::string("Synth Pad")) {
                    const int a = synthPadArchetype(run.meta.description);
                    // Checked in both directions: Synth Pad archetypes 0, 1 and 9 must have a
                    // chorus and the other seven must not. Pad is held only to the exclusion
                    // above.
                    EXPECT_EQ(chorus, a == 0 || a == 1 || a == 9);
                }
            }
        }
    }
    EXPECT_GT(withChorus, 0);
    EXPECT_GT(withOther, 0);
}

TEST(PadRecipes, StringsPlayTheirSectionAndEnsembleAddsChoirAndHorn)
{
    const PadType& strings = padTypeNamed("Strings");
    // Indexed by variant. Six instruments serve eight variants, so variants 6 and 7 play the same
    // ones as 0 and 1.
    const std::array<int, 8> instruments = {20, 21, 23, 24, 19, 22, 20, 21};
    for (int v = 0; v < strings.count; ++v) {
        SCOPED_TRACE(v);
        const test::RecipeRun run = livePad(strings, v, houseStyle());
        EXPECT_EQ(run.designer->oscEngine[0], int(osc::EngineType::Acoustic));
        EXPECT_EQ(sourceOf(run, 0), instruments[size_t(v)]);
        EXPECT_EQ(run.designer->get("oscB_oct"), v == 3 ? -1.0f : 0.0f);
        // One bit for each oscillator from the lowest up: 0x3 is A and B, while the Ensemble's 0xF
        // below is all four.
        EXPECT_EQ(run.designer->oscMask, 0x3u);
        EXPECT_EQ(patchOf(run).macroNames[5], "Vibrato");
        EXPECT_EQ(run.meta.nouns.size(), 10u);
    }

    const test::RecipeRun ensemble = livePad(padTypeNamed("Ensemble"), 0, houseStyle());
    EXPECT_EQ(ensemble.designer->oscMask, 0xFu);
    EXPECT_EQ(sourceOf(ensemble, 0), 20);
    EXPECT_EQ(ensemble.designer->oscEngine[2], int(osc::EngineType::Acoustic));
    EXPECT_EQ(sourceOf(ensemble, 2), 67);
    EXPECT_EQ(ensemble.designer->get("oscC_m1"), 12.0f);
    EXPECT_EQ(ensemble.designer->oscEngine[3], int(osc::EngineType::Acoustic));
    EXPECT_EQ(sourceOf(ensemble, 3), 55);
    EXPECT_EQ(ensemble.designer->get("oscD_oct"), -1.0f);
    // The full list is compared, so the Ensemble must not take over the ten nouns a Strings preset
    // carries.
    EXPECT_EQ(ensemble.meta.nouns, (std::vector<std::string>{"Orchestra", "Assembly", "Tutti", "Pageant"}));
    EXPECT_EQ(ensemble.meta.styles, (std::vector<std::string>{"Organic", "Wide", "Warm"}));
}

// Vox Chops ends at 2176; picks past it wrap to its start.
constexpr int kVoxFirst = 2080;
// Inclusive, so the range holds 97 samples, 2080 to 2176. An offset of 97 is the first that has to
// wrap.
constexpr int kVoxLast = 2176;

TEST(PadRecipes, SievedStrikesStayInsideVoxChops)
{
    const PadType& type = padTypeNamed("Textural Pad");
    int sampled = 0;
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < type.count; ++v) {
            const test::RecipeRun run = livePad(type, v, named.style);
            for (int o = 0; o < 4; ++o) {
                const auto engine = osc::EngineType(run.designer->oscEngine[size_t(o)]);
                // Passes over oscillators that are switched off and the engines listed here; the
                // source numbers of the engines that remain are held to the last Vox Chops sample.
                if (((run.designer->oscMask >> o) & 1u) == 0 || engine == osc::EngineType::Wavetable
                    || engine == osc::EngineType::Harmonic || engine == osc::EngineType::Acoustic
                    || engine == osc::EngineType::Modal)
                    continue;
                ++sampled;
                EXPECT_LE(sourceOf(run, o), kVoxLast) << v << " " << o;
            }
        }
    }
    // Shows that the filter above let some oscillators through, since otherwise the limit would
    // have been tested on nothing.
    EXPECT_GT(sampled, 0);

    // Seeds whose first draw chooses Vox Chops (the fourth category) and whose
    // second lands 97, 98 or 99 samples past its start.
    std::map<int, int> mapped;
    // Ends once each of the three overshooting picks has been met. About three seeds in four
    // hundred qualify, so the upper limit only keeps a failing search from running on.
    for (uint64_t seed = 1; mapped.size() < 3 && seed < 200000; ++seed) {
        Rng r(seed);
        // Has to take the draws as the recipe does: the category first, then the offset within 0
        // to 99.
        if (r.next() % 4 != 3)
            continue;
        const int raw = kVoxFirst + int(r.next() % 100);
        if (raw <= kVoxLast || mapped.count(raw))
            continue;
        // A plain seed again, so that the recipe meets the draws just inspected. Variant 1 is one
        // whose oscillator A plays a sample, as the engine check after this confirms.
        const test::RecipeRun run = test::runRecipe(recipeTexturalPad, false, seed, houseStyle(), 1, 47);
        ASSERT_EQ(run.designer->oscEngine[0], int(osc::EngineType::Resynth));
        mapped[raw] = sourceOf(run, 0);
    }
    // Wrapping subtracts the 97 samples of the range: 2177 becomes 2080, and 2179 becomes 2082.
    // Clamping to the last sample would give 2176 for all three.
    EXPECT_EQ(mapped, (std::map<int, int>{{2177, 2080}, {2178, 2081}, {2179, 2082}}));
}

} // namespace
} // namespace vtl::presets
