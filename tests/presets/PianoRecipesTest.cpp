/*
 * Runs five sound recipes with fixed seeds and reads back what each built. A run takes a recipe, a
 * seed derived from the type and variant, and a style, and yields a designer, its metadata and the
 * generator's end state. Small readers then turn parameter ids, graph nodes, rack slots and macro
 * routes into names and lists the tests can compare. Several tests first classify a patch by its
 * contents, so an expectation rests on what was built and not on the variant number alone. The
 * last test also replays the random generator to pin the order of draws.
 */
#include "RecipeParity.h"

#include "factory/ContentIndex.h"
#include "flow/CardPresets.h"
#include "flow/FlowParams.h"
#include "patch/ParamRegistry.h"
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <set>
#include <string>
#include <vector>

namespace vtl::presets {
namespace {

using osc::EngineType;

using test::TypeCase;

// Each row gives the type's name, its recipe, its base seed and its number of variants. The count
// is both the loop bound in the tests and an argument to the recipe, so changing it changes what
// the sub-variant tallies below must be. The table is built on the first call and lives on, so
// references into it stay valid.
const std::array<TypeCase, 5>& types()
{
    static const std::array<TypeCase, 5> list = {{
        {"Brass", recipeBrass, 0xB2A5, 8},
        {"Wind", recipeWind, 0x3171, 1},
        {"Textural Key", recipeTexturalKey, 0x7E1C, 47},
        {"Piano", recipePiano, 0x914A, 16},
        {"Glitched Piano", recipeGlitchedPiano, 0x6719, 1},
    }};
    return list;
}

// The name must match a row of types() exactly, because the search result is dereferenced without
// a check for the end.
const TypeCase& pianoTypeNamed(const std::string& name)
{
    return *std::find_if(types().begin(), types().end(), [&](const TypeCase& t) { return name == t.type; });
}

// Derives the seed from the type's base seed and the variant, so a dry and a live run of the same
// variant and style start from the same seed and can be compared.
test::RecipeRun runPiano(const TypeCase& t, bool dry, int variant, const PackStyle& style)
{
    return test::runRecipe(t.recipe, dry, test::presetSeed(t.seed, variant), style, variant, t.count);
}

using test::houseStyle;

// Parameters are read as floats even when they hold a list index or a menu choice, and the cast
// drops any fraction.
int designerInt(const Designer& d, const std::string& id)
{
    return int(d.get(id));
}

// Oscillators count from 0 here, while parameter ids use letters: o = 0 is the oscillator whose
// ids start with oscA, and o = 1 is oscB.
EngineType pianoEngineOf(const Designer& d, int o)
{
    return EngineType(d.oscEngine[size_t(o)]);
}

// The same source parameter is an index into a different content list depending on the
// oscillator's engine. This reader assumes the organics list, so a caller has to know the engine
// fits; otherwise it returns the name of an unrelated entry.
const std::string& organicName(const Designer& d, const std::string& oscWord)
{
    return contentIndex().organics[size_t(designerInt(d, "osc" + oscWord + "_source"))].name;
}

// Reads the source index as a wavetable and returns the whole entry, since callers check the
// category as well as the name.
const ContentEntry& wavetable(const Designer& d, const std::string& oscWord)
{
    return contentIndex().wavetables[size_t(designerInt(d, "osc" + oscWord + "_source"))];
}

// Reads the source index as a sample. The Textural Key test uses it for a Resynth oscillator as
// well as for Sample ones.
const ContentEntry& sample(const Designer& d, const std::string& oscWord)
{
    return contentIndex().samples[size_t(designerInt(d, "osc" + oscWord + "_source"))];
}

// The index stays readable when the noise is switched off, so a test for which that matters checks
// noise1_on first.
const std::string& noiseName(const Designer& d)
{
    return contentIndex().noises[size_t(designerInt(d, "noise1_type"))].name;
}

// Matches whole entries only: a noun that merely contains the word does not count.
bool hasWord(const std::vector<std::string>& list, const std::string& word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The size test has to come first, since stepping back further than the list is long would leave
// its range. An empty tail matches any list.
bool endsWith(const std::vector<std::string>& list, const std::vector<std::string>& tail)
{
    return list.size() >= tail.size() && std::equal(tail.begin(), tail.end(), list.end() - long(tail.size()));
}

// Rack slots of a live designer in rack order.
std::vector<int> rackSlots(const Designer& d)
{
    // The slot number is the instance number of the card's node, which need not equal the card's
    // position in the rack. Returning both order and number lets the tests check the two together.
    std::vector<int> slots;
    const graph::Graph& g = d.builder->patch.graph;
    for (const graph::RackCard& card : g.rack)
        slots.push_back(g.node(card.node)->inst);
    return slots;
}

// The first slot in rack order holding an effect of `kind`, or -1.
int slotOf(const Designer& d, fx::Kind kind)
{
    // The kinds are stored by slot, so the search goes through the slot numbers and not the rack
    // positions.
    for (int s : rackSlots(d))
        if (d.fxKind[size_t(s)] == int(kind))
            return s;
    return -1;
}

// Looks for instance 0 only, and a result of 0 from the search means there is no such node.
bool hasNode(const Designer& d, graph::NodeKind kind)
{
    return d.builder->patch.graph.find(kind, 0) != 0;
}

// Destinations of macro m's routes, in the order they were made.
std::vector<std::string> macroTargets(const Designer& d, int m)
{
    std::vector<std::string> ids;
    // Macros count from 1, so m = 1 selects Macro1 itself and m = 4 the source three places after
    // it. Routes from other sources are skipped.
    for (const ModRoute& r : d.builder->patch.routes)
        if (r.src == ModSrc(int(ModSrc::Macro1) + m - 1))
            ids.push_back(r.dst);
    return ids;
}

// The factory card presets with which a fresh designer reproduces `d`'s card:
// its values and its record.
template <typename Apply>
std::vector<std::string> matchingCardPresets(const Designer& d, flow::Card card, Apply apply)
{
    const int base = flow::flowParamBase(params(), card, 0);
    const int count = flow::flowParamCount(card);
    // Cuts the values of the card's first instance out of the full parameter list, so that
    // differences elsewhere in the patch cannot spoil the match.
    const auto block = [&](const Designer& x) {
        return std::vector<float>(x.builder->values.begin() + base, x.builder->values.begin() + base + count);
    };
    std::vector<std::string> names;
    const auto& list = flow::factoryPresets(card);
    for (int p = 0; p < int(list.size()); ++p) {
        // A new designer for each preset keeps values written by the previous one from leaking
        // into the comparison.
        Designer fresh(false);
        apply(fresh, p);
        const PatchData& a = fresh.builder->patch;
        const PatchData& b = d.builder->patch;
        // Values are compared exactly, which works because both sides went through the same card
        // call. Both records are compared whichever card is asked for. Two presets that leave
        // equal contents would both be listed, hence a list of names.
        if (block(fresh) == block(d) && a.shaper[0] == b.shaper[0] && a.glitch[0] == b.glitch[0])
            names.push_back(list[size_t(p)].name);
    }
    return names;
}

// Carries one row of types() into each parameterised test and needs no set-up of its own.
class PianoRecipeType : public ::testing::TestWithParam<TypeCase> {};

// The shared helper goes through all the variants of the type, so one test instance covers a whole
// recipe.
TEST_P(PianoRecipeType, EveryPresetDecidesAlikeDryAndLiveAndBuilds)
{
    const TypeCase& t = GetParam();
    test::expectRecipeSound(t.recipe, t.type, t.seed, t.count);
}

TEST_P(PianoRecipeType, RackSlotsAgreeBetweenDryAndLive)
{
    // A dry designer hands out slots 0, 1, 2 .. in call order; the live rack
    // must hold the same numbers in the same order.
    const TypeCase& t = GetParam();
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < t.count; ++v) {
            SCOPED_TRACE(std::string(t.type) + " variant " + std::to_string(v) + ", " + named.name);
            const test::RecipeRun dry = runPiano(t, true, v, named.style);
            const test::RecipeRun live = runPiano(t, false, v, named.style);
            // Builds the expected list from the dry count alone: three effects give 0, 1, 2.
            // Comparing whole lists catches a missing or extra live effect as well as a swapped
            // one.
            std::vector<int> handedOut(size_t(dry.designer->fxCount));
            for (int s = 0; s < dry.designer->fxCount; ++s)
                handedOut[size_t(s)] = s;
            EXPECT_EQ(rackSlots(*live.designer), handedOut);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, PianoRecipeType, ::testing::ValuesIn(types()),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                             std::string name = info.param.type;
                             // Test names may not contain spaces, so "Textural Key" becomes
                             // TexturalKey.
                             std::erase(name, ' ');
                             return name;
                         });

// Which Textural Key sub-variant a live patch is, read from what it holds.
int texturalKind(const Designer& d)
{
    // The shaper has to be tested before the engines, because sub-variant 6 is recognised by that
    // card whatever its first oscillator plays.
    if (hasNode(d, graph::NodeKind::Shaper))
        return 6;
    switch (pianoEngineOf(d, 0)) {
    case EngineType::Resynth: return 2;
    case EngineType::Modal: return 3;
    case EngineType::Sample: return 4;
    default: break;
    }
    // Sub-variants 0, 1 and 5 get this far, as their first oscillator has none of the engines
    // above. The granular effect in the rack marks 5, and it wins over a tape effect if both are
    // present.
    if (slotOf(d, fx::Kind::Granular) >= 0)
        return 5;
    if (slotOf(d, fx::Kind::Tape) >= 0)
        return 0;
    // Here Granular is the engine of the second oscillator, not the rack effect. A patch that fits
    // nothing gives -1, which callers must rule out before using the result as an index.
    return pianoEngineOf(d, 1) == EngineType::Granular ? 1 : -1;
}

TEST(PianoRecipes, TexturalKeySubVariantsStepByThree)
{
    const TypeCase& t = pianoTypeNamed("Textural Key");
    // Variant v should play sub-variant 3v mod 7: v = 3 gives 9 mod 7 = 2, and v = 5 gives 15 mod
    // 7 = 1. As 3 and 7 share no factor, seven variants in a row meet each sub-variant once.
    const std::array<int, 7> firstSeven = {0, 3, 6, 2, 5, 1, 4};
    for (int v = 0; v < 7; ++v)
        EXPECT_EQ(texturalKind(*runPiano(t, false, v, houseStyle()).designer), firstSeven[size_t(v)]) << v;

    std::array<int, 7> counts{};
    for (int v = 0; v < t.count; ++v) {
        const int kind = texturalKind(*runPiano(t, false, v, houseStyle()).designer);
        // Has to stop the test here, since -1 would index outside the tally.
        ASSERT_GE(kind, 0) << v;
        ++counts[size_t(kind)];
    }
    // 47 variants are six full rounds of seven plus five more. The extra five play 0, 3, 6, 2 and
    // 5, so those reach 7 while 1 and 4 stay at 6.
    EXPECT_EQ(counts, (std::array<int, 7>{7, 6, 7, 7, 6, 7, 7}));
}

TEST(PianoRecipes, TexturalKeyLayersOnlyOverTheModalReversedAndShaperKeys)
{
    const TypeCase& t = pianoTypeNamed("Textural Key");
    // Indexed by sub-variant: how many oscillators the key uses before any layer is added.
    const std::array<int, 7> ownOscillators = {1, 2, 1, 2, 2, 1, 1};
    std::set<int> layeredKinds;
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < t.count; ++v) {
            SCOPED_TRACE(std::string("variant ") + std::to_string(v) + ", " + named.name);
            const test::RecipeRun live = runPiano(t, false, v, named.style);
            const Designer& d = *live.designer;
            const int kind = texturalKind(d);
            ASSERT_GE(kind, 0);
            // Whatever is switched on beyond the key's own oscillators must be the layer. For
            // sub-variant 3 with three bits set, this is 3 - 2 = 1.
            const int extra = std::popcount(d.oscMask) - ownOscillators[size_t(kind)];
            const std::string& text = live.meta.description;
            // The description is the independent witness for a layer: its closing phrase and the
            // oscillator count have to agree in both directions.
            const bool layered = text.ends_with(", with a breath of grains from a field recording")
                || text.ends_with(", with additive shine an octave up");
            EXPECT_EQ(extra, layered ? 1 : 0);
            if (layered) {
                layeredKinds.insert(kind);
                // The layer takes the first free oscillator after the key's own.
                EXPECT_TRUE((d.oscMask >> ownOscillators[size_t(kind)]) & 1u);
            }

            // Macro 2 sets the room and, when there is one, the echoes.
            const int reverb = slotOf(d, fx::Kind::Reverb);
            const int delay = slotOf(d, fx::Kind::Delay);
            // Without a reverb the slot would be -1 and the ids built from it below would mean
            // nothing.
            ASSERT_GE(reverb, 0);
            std::vector<std::string> space = {d.fxId(reverb, 4), d.fxId(reverb, 2)};
            if (delay >= 0)
                space.push_back(d.fxId(delay, 4));
            EXPECT_EQ(macroTargets(d, 2), space);
            // Holds for every sub-variant, including those whose own sound uses a single
            // oscillator.
            EXPECT_EQ(macroTargets(d, 4), (std::vector<std::string>{"noise1_level", "oscB_level"}));
        }
    }
    // Gathered over all styles and variants, so the test fails if another key ever gets a layer
    // and also if one of these three never does.
    EXPECT_EQ(layeredKinds, (std::set<int>{3, 4, 6}));
}

TEST(PianoRecipes, TexturalKeyContentComesFromTheNamedLibraries)
{
    const TypeCase& t = pianoTypeNamed("Textural Key");
    // A digit at the end of a set's name is the sub-variant it belongs to. Of the others, crackle
    // goes with 0, dust with 2, rain with 5 and shapers with 6.
    const std::set<std::string> crackle = {"Clean Vinyl", "Dirty Vinyl", "Tape Hiss", "Tape Crackle"};
    const std::set<std::string> dust = {"Tape Hiss", "Tape Crackle", "Static Crackle", "Dust Specks"};
    const std::set<std::string> rain = {"Light Rain", "Drizzle", "Brook", "Cave Drips", "Night Insects"};
    const std::set<std::string> shapers = {"Slow Motion", "Scrub Hands", "Grain Shower", "Swirl Wash", "Backspin"};
    const std::set<std::string> keys0 = {"Parlour Upright", "Cosy Upright", "Tine Stage", "Reed Haze"};
    const std::set<std::string> pianos1 = {"Hall Grand", "Spotlight Grand", "Cosy Upright"};
    const std::set<std::string> small5 = {"Thumb Piano", "Gourd Mbira", "Glocken Bars", "Motor Vibes"};
    const std::set<std::string> tines6 = {"Tine Stage", "Operator Tines", "Motor Vibes"};
    for (int v = 0; v < t.count; ++v) {
        SCOPED_TRACE(v);
        const test::RecipeRun live = runPiano(t, false, v, houseStyle());
        const Designer& d = *live.designer;
        switch (texturalKind(d)) {
        case 0:
            EXPECT_TRUE(keys0.count(organicName(d, "A")));
            EXPECT_TRUE(crackle.count(noiseName(d)));
            break;
        case 1:
            EXPECT_TRUE(pianos1.count(organicName(d, "A")));
            EXPECT_EQ(sample(d, "B").category, "Keys");
            break;
        case 2:
            EXPECT_EQ(sample(d, "A").category, "Keys");
            EXPECT_TRUE(dust.count(noiseName(d)));
            break;
        case 3: EXPECT_EQ(wavetable(d, "B").category, "Textures"); break;
        case 4:
            EXPECT_EQ(sample(d, "A").category, "Electric Piano");
            EXPECT_EQ(sample(d, "B").category, "Electric Piano");
            EXPECT_EQ(designerInt(d, "oscA_m1"), 2); // reverse playback
            break;
        case 5:
            EXPECT_TRUE(small5.count(organicName(d, "A")));
            EXPECT_TRUE(rain.count(noiseName(d)));
            break;
        case 6: {
            EXPECT_TRUE(tines6.count(organicName(d, "A")));
            // The patch is not asked for a preset name; the preset is found by applying each one
            // to a new designer and comparing the card.
            const auto names = matchingCardPresets(d, flow::Card::Shaper, [](Designer& x, int p) { x.shaper(p); });
            // An empty list would let the loop below pass without checking anything.
            ASSERT_FALSE(names.empty());
            for (const std::string& name : names)
                EXPECT_TRUE(shapers.count(name)) << name;
            break;
        }
        default: ADD_FAILURE() << "unrecognised sub-variant";
        }
    }
}

// Even variants are the modelled section and odd ones the synth brass. With eight variants, each
// of the four horns comes up once per style.
TEST(PianoRecipes, BrassAlternatesModelledSectionAndSynthBrass)
{
    const TypeCase& t = pianoTypeNamed("Brass");
    const std::array<const char*, 4> horns = {"Forest Horn", "Slide Trombone", "Clarion Trumpet", "Concert Tuba"};
    const std::vector<std::string> synthNouns = {"Stab", "Horns", "Eighties"};
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < t.count; ++v) {
            SCOPED_TRACE(std::string("variant ") + std::to_string(v) + ", " + named.name);
            const test::RecipeRun live = runPiano(t, false, v, named.style);
            const Designer& d = *live.designer;
            if (v % 2 == 0) {
                // Checked before the names are read, because the source index is looked up in the
                // organics list here and in the wavetable list in the other branch.
                ASSERT_EQ(pianoEngineOf(d, 0), EngineType::Acoustic);
                // Halving the even variant number walks the horns in order: variants 0, 2, 4 and 6
                // give entries 0, 1, 2 and 3.
                EXPECT_EQ(organicName(d, "A"), horns[size_t(v / 2)]);
                EXPECT_NE(wavetable(d, "B").name.find("Ladder Saw"), std::string::npos);
                EXPECT_FALSE(hasWord(live.meta.nouns, "Stab"));
                EXPECT_EQ(live.meta.nouns.size(), 10u);
            } else {
                ASSERT_EQ(pianoEngineOf(d, 0), EngineType::Wavetable);
                const ContentEntry& saw = wavetable(d, "A");
                EXPECT_EQ(saw.category, "Analog");
                EXPECT_TRUE(saw.name.find("Ladder Saw") != std::string::npos
                            || saw.name.find("Saw Stack") != std::string::npos)
                    << saw.name;
                EXPECT_EQ(wavetable(d, "B").name, "Saw");
                EXPECT_TRUE(endsWith(live.meta.nouns, synthNouns));
                // Three more than the modelled section's ten, which matches the three synth nouns
                // at the end of the list.
                EXPECT_EQ(live.meta.nouns.size(), 13u);
            }
            // Macro 3 sizes the room, macro 4 mixes the chorus.
            const int chorus = slotOf(d, fx::Kind::Chorus);
            const int reverb = slotOf(d, fx::Kind::Reverb);
            ASSERT_GE(chorus, 0);
            ASSERT_GE(reverb, 0);
            EXPECT_EQ(macroTargets(d, 3), (std::vector<std::string>{d.fxId(reverb, 4), d.fxId(reverb, 2)}));
            EXPECT_EQ(macroTargets(d, 4), std::vector<std::string>{d.fxId(chorus, 4)});
        }
    }
}

// Variants 0 to 5 are plain, 6 to 11 felted and 12 to 15 prepared. The piano restarts with each
// group: variant 14 gives 14 mod 6 = 2, the Spotlight Grand. The prepared group has four variants
// and so stops at the fourth piano.
TEST(PianoRecipes, PianoVariantsArePlainThenFeltedThenPrepared)
{
    const TypeCase& t = pianoTypeNamed("Piano");
    const std::array<const char*, 6> pianos = {"Hall Grand",      "Recital Grand", "Spotlight Grand",
                                               "Parlour Upright", "Cosy Upright",  "Honky Saloon"};
    int plainWithEq = 0;
    int plainWithoutEq = 0;
    for (const test::NamedStyle& named : test::testStyles()) {
        for (int v = 0; v < t.count; ++v) {
            SCOPED_TRACE(std::string("variant ") + std::to_string(v) + ", " + named.name);
            const test::RecipeRun live = runPiano(t, false, v, named.style);
            const Designer& d = *live.designer;
            EXPECT_EQ(organicName(d, "A"), pianos[size_t(v % 6)]);
            // Switches are stored as floats, so anything above one half counts as on.
            const bool noise = d.get("noise1_on") > 0.5f;
            const bool eq = slotOf(d, fx::Kind::Equalizer) >= 0;
            if (v < 6) {
                // The mask has one bit per oscillator: 1 means only the first plays, and the 3
                // expected of prepared pianos means the first two.
                EXPECT_EQ(d.oscMask, 1u);
                EXPECT_FALSE(noise);
                (eq ? plainWithEq : plainWithoutEq)++;
            } else if (v < 12) {
                EXPECT_EQ(d.oscMask, 1u);
                // The noise name read next says something about the sound only if the noise is on.
                ASSERT_TRUE(noise);
                const std::string& hush = noiseName(d);
                EXPECT_TRUE(hush == "Pink Noise" || hush == "Tape Hiss") << hush;
                EXPECT_TRUE(eq);
                EXPECT_TRUE(endsWith(live.meta.nouns, {"Felt", "Hush", "Cotton"}));
            } else {
                EXPECT_EQ(d.oscMask, 3u);
                EXPECT_EQ(pianoEngineOf(d, 1), EngineType::Modal);
                EXPECT_FALSE(noise);
                EXPECT_TRUE(endsWith(live.meta.nouns, {"Preparation", "Bolt", "Screw"}));
            }
            EXPECT_FALSE(hasNode(d, graph::NodeKind::Glitch));
            EXPECT_EQ(d.macroCount, 5);
        }
    }
    // The equaliser is a chance for the others.
    EXPECT_GT(plainWithEq, 0);
    EXPECT_GT(plainWithoutEq, 0);
}

TEST(PianoRecipes, GlitchedPianoIsAHallGrandThroughAGlitchCard)
{
    // This type has a single variant, so the styles are the only thing that changes between runs.
    const TypeCase& t = pianoTypeNamed("Glitched Piano");
    const std::set<std::string> glitches = {"Half Speed Drop", "Triplet Stammer", "Bit Decay",
                                            "Locked Groove",   "Pitch Jumper",    "Crunch Roll"};
    for (const test::NamedStyle& named : test::testStyles()) {
        SCOPED_TRACE(named.name);
        const test::RecipeRun live = runPiano(t, false, 0, named.style);
        const Designer& d = *live.designer;
        EXPECT_EQ(organicName(d, "A"), "Hall Grand");
        EXPECT_EQ(d.oscMask, 1u);
        EXPECT_EQ(live.meta.description,
                  "A grand piano run through a Glitch card that repeats, reverses and crushes whole beats");
        EXPECT_EQ(live.meta.styles, (std::vector<std::string>{"Dirty", "Evolving"}));
        EXPECT_EQ(live.meta.nouns,
                  (std::vector<std::string>{"Skipping Record", "Fault Line", "Stutter", "Short Circuit"}));
        ASSERT_TRUE(hasNode(d, graph::NodeKind::Glitch));
        EXPECT_EQ(d.get("glitch1_chance"), 45.0f);
        const auto names =
            matchingCardPresets(d, flow::Card::Glitch, [](Designer& x, int p) { x.glitch(p, 45.0f, -1.0f); });
        ASSERT_FALSE(names.empty());
        for (const std::string& name : names)
            EXPECT_TRUE(glitches.count(name)) << name;
        EXPECT_EQ(d.macroCount, 6);
        // The sixth macro, one more than the plain piano has, reaches the glitch chance and
        // nothing else.
        EXPECT_EQ(macroTargets(d, 6), std::vector<std::string>{"glitch1_chance"});
    }
}

TEST(PianoRecipes, WindDrawsTheInstrumentAndTheNoiseBeforeTheReverb)
{
    const TypeCase& t = pianoTypeNamed("Wind");
    const std::set<std::string> woodwinds = {"Silver Flute", "Wooden Clarinet", "Pastoral Oboe", "Wooden Recorder",
                                             "Clay Ocarina"};
    const std::set<std::string> breaths = {"Pink Noise", "Tape Air", "Breath Bed"};
    // Ids count effects from 1, so fx01 is rack slot 0. With the twelve numbered parameters added,
    // fifteen values are compared.
    std::vector<std::string> reverbIds = {"fx01_kind", "fx01_type", "fx01_menu1"};
    for (int k = 1; k <= 12; ++k)
        reverbIds.push_back("fx01_p" + std::to_string(k));
    for (const test::NamedStyle& named : test::testStyles()) {
        SCOPED_TRACE(named.name);
        const test::RecipeRun live = runPiano(t, false, 0, named.style);
        const Designer& d = *live.designer;
        EXPECT_TRUE(woodwinds.count(organicName(d, "A")));
        EXPECT_TRUE(breaths.count(noiseName(d)));
        EXPECT_EQ(d.get("f1_sendNoise"), 1.0f);
        EXPECT_EQ(d.get("oscA_f1"), 0.0f);

        // A fresh generator two draws on builds the same reverb and ends where the recipe ends.
        Rng rng(test::presetSeed(t.seed, 0));
        // The two discarded draws are the instrument and the noise. If the recipe drew them after
        // the reverb, or drew anything else before it, the generator would stand elsewhere and the
        // reverb values would differ.
        rng.next();
        rng.next();
        Designer reference(false);
        // Takes the recipe's place with the same style and a generator at the same point, and must
        // return slot 0 because the reference rack is still empty.
        ASSERT_EQ(addSpace(reference, rng, named.style, 0.5f, 63, false), 0);
        ASSERT_EQ(rackSlots(d), std::vector<int>{0});
        for (const std::string& id : reverbIds)
            EXPECT_EQ(d.get(id), reference.get(id)) << id;
        // Equal end states show that the recipe draws nothing more once the reverb is built.
        EXPECT_EQ(live.rngState, rng.state());
    }
}

} // namespace
} // namespace vtl::presets
