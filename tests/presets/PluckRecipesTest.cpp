/*
 * Runs six recipes with fixed seeds and checks the patches they build, their metadata and their
 * use of random numbers. Most tests pass a callback to one loop over every variant and style,
 * which builds a live run and hands it over. The callback classifies the patch from its engines,
 * filter and sources, then compares that with what the variant number calls for. Counters gathered
 * across the loop show that both sides of a random choice were reached. One test goes further and
 * replays the generator from the seed, so that a surplus draw shows up even when the sound seems
 * right.
 */
#include "RecipeParity.h"

#include "flow/CardPresets.h"
#include "flow/FlowParams.h"
#include "fx/FxKind.h"
#include "fx/FxRegistry.h"
#include "mod/FilterTypes.h"
#include "patch/ParamRegistry.h"
#include "presets/Recipes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace vtl::presets {
namespace {

using osc::EngineType;

using test::TypeCase;

// Each row is a name, a recipe, a base seed and a variant count. The tallies further down depend
// on these counts: 65 Pluck variants, for instance, fix how often each of the ten kinds occurs.
const std::vector<TypeCase>& pluckTypes()
{
    static const std::vector<TypeCase> types{
        {"Pluck", recipePluck, 0x91CC, 65},    {"Arp", recipeArp, 0xA2B0, 34},
        {"Bell", recipeBell, 0xBE11, 19},      {"Guitar", recipeGuitar, 0x6017, 13},
        {"Mallets", recipeMallets, 0x3A11, 1}, {"Melodic", recipeMelodic, 0x3E10, 1},
    };
    return types;
}

// The type must be one of the six names in the table, since the search result is dereferenced
// without a check for the end.
const TypeCase& pluckCase(const std::string& type)
{
    const auto& types = pluckTypes();
    return *std::find_if(types.begin(), types.end(), [&](const TypeCase& t) { return type == t.type; });
}

// Always a live run, because the readers below look into the built graph and parameter values. The
// same variant and style give the same seed each time.
test::RecipeRun livePluck(const TypeCase& t, int variant, const PackStyle& style)
{
    return test::runRecipe(t.recipe, false, test::presetSeed(t.seed, variant), style, variant, t.count);
}

// Calls check(run, variant, style name) for every variant under every test style.
template <typename Check>
void forEachLive(const TypeCase& t, Check&& check)
{
    for (const test::NamedStyle& named : test::testStyles())
        for (int v = 0; v < t.count; ++v) {
            // The trace lives in this loop, so a failed check inside a callback reports its type,
            // variant and style without further work.
            SCOPED_TRACE(std::string(t.type) + " variant " + std::to_string(v) + ", " + named.name);
            const test::RecipeRun run = livePluck(t, v, named.style);
            // The run is destroyed after each round, so a callback may not keep references into
            // it. A return or a failed ASSERT inside the callback ends that one call only, and the
            // loop goes on with the next variant.
            check(run, v, std::string(named.name));
        }
}

// Everything comes back as a float, including switches and list indices, which callers cast or
// compare with one half.
float value(const test::RecipeRun& run, const std::string& id)
{
    return run.designer->get(id);
}

EngineType engine(const test::RecipeRun& run, int o)
{
    return EngineType(run.designer->oscEngine[size_t(o)]);
}

// Bit o of the mask stands for oscillator o, counting from 0, so o = 1 tests the oscillator whose
// ids start with oscB.
bool pluckOscOn(const test::RecipeRun& run, int o)
{
    return (run.designer->oscMask >> o) & 1u;
}

// The result is an index into the filter types and is meant to be compared with filter::findType.
int filterType(const test::RecipeRun& run)
{
    return int(value(run, "f1_type"));
}

// Returns a reference into the run's designer, valid only as long as the run exists.
const PatchData& patch(const test::RecipeRun& run)
{
    return run.designer->builder->patch;
}

int pluckRackSize(const test::RecipeRun& run)
{
    return int(patch(run).graph.rack.size());
}

bool rackHas(const test::RecipeRun& run, fx::Kind kind)
{
    // Treats the rack size as the range of slots in use. This relies on slots being handed out
    // from 0 without gaps, which the rack slot test checks.
    for (int s = 0; s < pluckRackSize(run); ++s)
        if (run.designer->fxKind[size_t(s)] == int(kind))
            return true;
    return false;
}

// The slot of the rack effect named by a parameter id "fxNN_...".
int pluckSlot(const std::string& id)
{
    int slot = 0;
    // Ids count from 1 and slots from 0, so "fx03_p4" gives 2. The %d format reads the digits as
    // decimal despite the leading zero. An id such as "noise1_level" does not match and gives -1.
    return std::sscanf(id.c_str(), "fx%d_", &slot) == 1 ? slot - 1 : -1;
}

// Rack effect kinds that macro m reaches, in route order.
std::vector<int> macroFxKinds(const test::RecipeRun& run, int m)
{
    std::vector<int> kinds;
    for (const ModRoute& route : patch(run).routes) {
        const int s = pluckSlot(route.dst);
        // Macro 1 is the base source, so macro m lies m - 1 further on. Routes to anything but a
        // rack effect are dropped, and an effect reached through two parameters is listed twice.
        if (route.src == ModSrc(int(ModSrc::Macro1) + m - 1) && s >= 0)
            kinds.push_back(run.designer->fxKind[size_t(s)]);
    }
    return kinds;
}

bool hasRoute(const test::RecipeRun& run, ModSrc src, const std::string& id)
{
    // Only source and destination are compared; how far the route moves the value plays no part.
    const auto& routes = patch(run).routes;
    return std::any_of(routes.begin(), routes.end(), [&](const ModRoute& r) { return r.src == src && r.dst == id; });
}

// Which of the ten plucked sounds a live patch plays, read from what it built.
int pluckKind(const test::RecipeRun& run)
{
    const int type = filterType(run);
    // Comes before the engine switch because this kind is recognised by its noise and string
    // filter together. Tested later, such a patch would be taken for whichever kind uses the same
    // oscillator engine.
    if (value(run, "noise1_on") > 0.5f
        && (type == filter::findType("Karplus-Strong") || type == filter::findType("Karplus Bright")))
        return 0;
    const int source = int(value(run, "oscA_source"));
    switch (engine(run, 0)) {
    case EngineType::Wavetable:
        // Three kinds share the wavetable engine and are told apart by the table: 30 to 71 here,
        // table 2 with a comb filter, or table 1 with its third mode set to 1.
        if (source >= 30 && source < 72)
            return 1;
        // A range test on the index, so it depends on the comb types standing side by side in the
        // filter list, from "Comb +" to "Comb Octave".
        if (source == 2 && type >= filter::findType("Comb +") && type <= filter::findType("Comb Octave"))
            return 7;
        if (source == 1 && int(value(run, "oscA_m3")) == 1)
            return 9;
        // Unrecognised patches give -1, which never equals an expected kind and must not be used
        // as an index.
        return -1;
    case EngineType::Fm: return 2;
    case EngineType::Modal: return 3;
    case EngineType::Acoustic: return 4;
    case EngineType::Sample: return 5;
    case EngineType::Harmonic: return 6;
    case EngineType::Granular: return 8;
    default: return -1;
    }
}

// The Arp card presets whose settings and pattern the live patch holds
// (rate, octaves and swing are the recipe's own).
std::vector<int> loadedArpPresets(const test::RecipeRun& run)
{
    const std::vector<float>& values = run.designer->builder->values;
    const int base = flow::flowParamBase(params(), flow::Card::Arp, 0);
    // These three settings are left out of the comparison below, as the recipe may change them
    // after loading the preset.
    const std::set<int> own{flow::flowParamIndex(flow::Card::Arp, "rate"),
                            flow::flowParamIndex(flow::Card::Arp, "octaves"),
                            flow::flowParamIndex(flow::Card::Arp, "swing")};
    const auto& list = flow::factoryPresets(flow::Card::Arp);
    std::vector<int> found;
    for (int p = 0; p < int(list.size()); ++p) {
        // Starts from the card's defaults and lays the preset's own settings over them, so a
        // setting the preset does not mention is expected at its default.
        std::vector<float> expected = flow::flowDefaults(flow::Card::Arp);
        for (const auto& [suffix, v] : list[size_t(p)].params)
            expected[size_t(flow::flowParamIndex(flow::Card::Arp, suffix))] = v;
        bool same = patch(run).arp[0] == flow::ArpData::fromJson(list[size_t(p)].data);
        // The comparison begins at the third card parameter and stops at the first difference.
        // Values have to be equal exactly, with no tolerance.
        for (int k = 2; same && k < int(expected.size()); ++k)
            same = own.count(k) != 0 || values[size_t(base + k)] == expected[size_t(k)];
        if (same)
            found.push_back(p);
    }
    return found;
}

// Hands one row of the table to each parameterised test and holds no state.
class PluckType : public testing::TestWithParam<TypeCase> {};

// The shared helper does the comparing for all the variants of the type.
TEST_P(PluckType, DryAndLiveRunsDecideAlikeAndBuild)
{
    const TypeCase& t = GetParam();
    test::expectRecipeSound(t.recipe, t.type, t.seed, t.count);
}

TEST_P(PluckType, DryAndLiveRunsHandOutTheSameRackSlots)
{
    const TypeCase& t = GetParam();
    for (const test::NamedStyle& named : test::testStyles())
        for (int v = 0; v < t.count; ++v) {
            SCOPED_TRACE(std::string(t.type) + " variant " + std::to_string(v) + ", " + named.name);
            const uint64_t seed = test::presetSeed(t.seed, v);
            const test::RecipeRun dry = test::runRecipe(t.recipe, true, seed, named.style, v, t.count);
            const test::RecipeRun run = test::runRecipe(t.recipe, false, seed, named.style, v, t.count);
            // The dry designer numbers effects 0, 1, 2 ...: the live rack
            // must fill the same slots in the same order.
            ASSERT_EQ(pluckRackSize(run), dry.designer->fxCount);
            const graph::Graph& g = patch(run).graph;
            // Position s in the rack has to hold effect instance s, so both the numbering and the
            // order are checked.
            for (int s = 0; s < pluckRackSize(run); ++s)
                EXPECT_EQ(g.rack[size_t(s)].node, g.find(graph::NodeKind::Effect, s));
            // Space reaches the reverb (size and mix) and then any delay.
            const std::vector<int> space = macroFxKinds(run, 3);
            // Guards the two fixed indices that follow.
            ASSERT_GE(space.size(), 2u);
            EXPECT_EQ(space[0], int(fx::Kind::Reverb));
            EXPECT_EQ(space[1], int(fx::Kind::Reverb));
            // The third entry and the delay have to come together: a delay that Macro 3 does not
            // reach fails here, and so does a third route without a delay.
            EXPECT_EQ(space.size() == 3, rackHas(run, fx::Kind::Delay));
            if (space.size() == 3) {
                EXPECT_EQ(space[2], int(fx::Kind::Delay));
            }
            // Pluck and Guitar give Macro 4 to a drive when they add one.
            const std::string type = t.type;
            if (type != "Pluck" && type != "Guitar")
                continue;
            // Macro names are stored from 0, so entry 3 belongs to Macro 4.
            const bool grit = patch(run).macroNames[3] == "Grit";
            EXPECT_EQ(grit, rackHas(run, fx::Kind::Distortion));
            if (grit) {
                // The parentheses make a list of two equal entries: Macro 4 must reach the drive
                // through exactly two routes and no other effect.
                EXPECT_EQ(macroFxKinds(run, 4), std::vector<int>(2, int(fx::Kind::Distortion)));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(PluckRecipes, PluckType, testing::ValuesIn(pluckTypes()),
                         [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.type); });

TEST(PluckRecipes, PluckVariantsStepThroughTheTenKinds)
{
    const TypeCase& pluck = pluckCase("Pluck");
    // Variant v plays kind 3v mod 10: v = 4 gives 12 mod 10 = 2, and v = 7 gives 21 mod 10 = 1. As
    // 3 and 10 share no factor, ten variants in a row meet each kind once.
    const int expected[10] = {0, 3, 6, 9, 2, 5, 8, 1, 4, 7};
    std::vector<int> counts(10, 0);
    forEachLive(pluck, [&](const test::RecipeRun& run, int v, const std::string& style) {
        const int kind = pluckKind(run);
        if (v < 10) {
            EXPECT_EQ(kind, expected[v]);
        }
        // Tallies a single style, so the totals do not grow when styles are added to the test
        // list.
        if (style == "pack 0" && kind >= 0)
            ++counts[size_t(kind)];
        EXPECT_EQ(run.meta.nouns.size(), 18u);
        EXPECT_EQ(run.meta.styles.size(), 2u);
    });
    // Six full rounds of ten plus five more variants, which play 0, 3, 6, 9 and 2 and bring those
    // to 7. The tally adds up to 65, so an unrecognised variant would leave it short.
    EXPECT_EQ(counts, std::vector<int>({7, 6, 7, 7, 6, 6, 7, 6, 6, 7}));
}

TEST(PluckRecipes, KarplusStrongEndsOnItsOverwrittenLevels)
{
    int strings = 0;
    for (const char* type : {"Pluck", "Arp"})
        forEachLive(pluckCase(type), [&](const test::RecipeRun& run, int, const std::string&) {
            // Every other kind is skipped. Pluck and Arp are both searched, since both can play
            // this one.
            if (pluckKind(run) != 0)
                return;
            ++strings;
            EXPECT_FLOAT_EQ(value(run, "oscA_level"), 0.06f);
            EXPECT_FLOAT_EQ(value(run, "noise1_level"), 4.0f);
            // The burst envelope rides on both levels.
            EXPECT_TRUE(hasRoute(run, ModSrc(2), "noise1_level"));
            EXPECT_TRUE(hasRoute(run, ModSrc(2), "oscA_level"));
            EXPECT_FLOAT_EQ(value(run, "f1_cut"), 261.6256f);
        });
    // Proves the checks above were really reached: if the classifier stopped recognising this
    // kind, they would all be skipped and the test would otherwise pass.
    EXPECT_GT(strings, 40);
}

TEST(PluckRecipes, PluckRackDelayAndDriveFollowTheirGates)
{
    const TypeCase& pluck = pluckCase("Pluck");
    int withoutDelay = 0;
    int withDelay = 0;
    int gritty = 0;
    forEachLive(pluck, [&](const test::RecipeRun& run, int, const std::string& style) {
        const bool delay = rackHas(run, fx::Kind::Delay);
        (delay ? withDelay : withoutDelay) += 1;
        const std::string room =
            delay ? "Macro 3 Space sets the room and the echoes" : "Macro 3 Space sets how big the room is";
        // The note has to match word for word, so the text promises echoes exactly when the rack
        // holds a delay.
        EXPECT_NE(std::find(run.designer->notes.begin(), run.designer->notes.end(), room), run.designer->notes.end());
        // Pack 1's drive sits exactly on the threshold: no drive, so Body.
        const bool grit = patch(run).macroNames[3] == "Grit";
        // In these three styles the drive must never appear. The gritty patches counted below
        // therefore come from the remaining styles.
        if (style == "pack 1" || style == "no drive" || style == "pack 0") {
            EXPECT_FALSE(grit);
            EXPECT_EQ(patch(run).macroNames[3], "Body");
        }
        gritty += grit ? 1 : 0;
    });
    // Both sides of the delay gate and the drive chance are reached.
    EXPECT_GT(withoutDelay, 20);
    EXPECT_GT(withDelay, 20);
    EXPECT_GT(gritty, 5);

    // Arp always allows a delay: each rack has exactly one.
    forEachLive(pluckCase("Arp"), [&](const test::RecipeRun& run, int, const std::string&) {
        // Counts instead of asking whether there is one, so that a second delay would fail too.
        int delays = 0;
        for (int s = 0; s < pluckRackSize(run); ++s)
            delays += run.designer->fxKind[size_t(s)] == int(fx::Kind::Delay) ? 1 : 0;
        EXPECT_EQ(delays, 1);
    });
}

// The outputs of every draw a run made, from its seed to its end state.
std::vector<uint64_t> drawsOf(uint64_t seed, uint64_t endState)
{
    std::vector<uint64_t> outputs;
    Rng rng(seed);
    // The generator is stepped from the seed until it reaches the run's end state. The cap keeps a
    // state that is never reached from looping forever; in that case the result is empty, which
    // the caller's size check rejects.
    while (rng.state() != endState && outputs.size() < 4096)
        outputs.push_back(rng.next());
    return rng.state() == endState ? outputs : std::vector<uint64_t>{};
}

float uniformOf(uint64_t output)
{
    // Keeps the top 24 of the 64 bits and divides by 2 to the 24th, giving a value from 0 up to
    // but not including 1. A float holds 24 bits exactly, so the largest result cannot round up to
    // 1. An output with only its highest bit set gives 0.5.
    return float(output >> 40) * (1.0f / 16777216.0f);
}

TEST(PluckRecipes, PluckRackWithoutADelayDrawsNothingForIt)
{
    // A Pluck whose rack holds only its reverb ends with these draws: the
    // space amount, the delay gate (closed), the chorus and tape chances (both
    // missed), the reverb's 7 or 8 draws and the Width chance. Reading them
    // back from the generator finds the amount exactly where the reverb's mix
    // says it is only if nothing else was drawn in between.
    const TypeCase& pluck = pluckCase("Pluck");
    int checked = 0;
    for (const test::NamedStyle& named : test::testStyles()) {
        // The closing draws listed above include none for a drive, so styles beyond this amount
        // are left out.
        if (named.style.drive > 0.55f)
            continue;
        for (int v = 0; v < pluck.count; ++v) {
            SCOPED_TRACE(std::string("Pluck variant ") + std::to_string(v) + ", " + named.name);
            const uint64_t seed = test::presetSeed(pluck.seed, v);
            const test::RecipeRun run = livePluck(pluck, v, named.style);
            // A single effect means that the delay, chorus and tape were all left out, which is
            // the case being examined.
            if (pluckRackSize(run) != 1)
                continue;
            ++checked;
            ASSERT_EQ(run.designer->fxKind[0], int(fx::Kind::Reverb));
            const std::vector<uint64_t> out = drawsOf(seed, run.rngState);
            // Also keeps the indices in range: the earliest draw read below is the thirteenth from
            // the end.
            ASSERT_GT(out.size(), 20u);
            const int n = int(out.size());
            const auto u = [&](int i) { return uniformOf(out[size_t(i)]); };
            // The last draw decides the fifth macro: below 0.6 it is named Width.
            EXPECT_EQ(u(n - 1) < 0.6f, patch(run).macroNames[4] == "Width");

            // Scales the reverb mix with the style's space: a space of 0.5 gives exactly 1.
            const float v6 = 0.7f + 0.6f * named.style.space;
            // Knobs count from 0 here and from 1 in the parameter ids, so knob 3 describes the
            // same control as parameter 4 on the next line.
            const fx::KnobDesc& mixKnob = fx::knobDesc(int(fx::Kind::Reverb), run.designer->fxType[0], 3);
            const float mix = value(run, run.designer->fxId(0, 4));
            bool found = false;
            for (int spaceDraws : {7, 8}) {
                const int first = n - 1 - spaceDraws; // the reverb's first draw
                // The reverb's first draw itself tells how many follow: below 0.6 means 7 in all,
                // otherwise 8. A length that contradicts the draw found at its start is dropped.
                // With 30 draws and a length of 7, the reverb covers 22 to 28.
                if ((u(first) < 0.6f) != (spaceDraws == 7))
                    continue;
                // Reading backwards from the reverb, these are the tape chance, the chorus chance
                // and the delay gate. Each must lie at or above its limit, as a lower draw would
                // have added the effect.
                const bool missed =
                    u(first - 1) >= 0.15f + 0.5f * named.style.tape && u(first - 2) >= 0.4f && u(first - 3) >= 0.7f;
                // Maps the draw onto 0.3 to 0.6 with a single rounding: a draw of 0.5 gives 0.45.
                // With a space factor of 1, the mix becomes 10 + 40 * 0.45 = 28, well inside the
                // limits.
                const float amount = std::fmaf(0.6f - 0.3f, u(first - 4), 0.3f);
                const float expected = std::clamp(10.0f + 40.0f * amount * v6, 6.0f, 60.0f);
                // The parameter stores a knob position and not the mix itself, so the expected mix
                // is converted before comparing. A match at either length is enough.
                found = found || (missed && std::abs(knobPosition(mixKnob, expected) - mix) < 1e-6f);
            }
            EXPECT_TRUE(found);
        }
    }
    // Many runs are skipped above, so this makes sure enough reverb-only racks were examined.
    EXPECT_GT(checked, 10);
}

TEST(PluckRecipes, ArpPlaysALowLineEveryFourthVariantAndNeverPulsePad)
{
    const TypeCase& arpType = pluckCase("Arp");
    std::set<int> presets;
    forEachLive(arpType, [&](const test::RecipeRun& run, int v, const std::string&) {
        const bool low = v % 4 == 3;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the description begins with the phrase.
        EXPECT_EQ(run.meta.description.rfind("A low analog line", 0) == 0, low);
        if (low) {
            EXPECT_EQ(filterType(run), filter::findType("Ladder LP · 24"));
            EXPECT_FLOAT_EQ(value(run, "oscA_sub"), 0.4f);
            EXPECT_EQ(value(run, "oscA_oct"), -1.0f);
            const int table = int(value(run, "oscA_source"));
            // The tables from 30 to 71 are taken in groups of six, and only the first two of a
            // group are allowed: 30, 31, 36, 37 and so on.
            EXPECT_TRUE(table >= 30 && table < 72 && (table - 30) % 6 < 2) << table;
            EXPECT_EQ(run.meta.styles, std::vector<std::string>({"Punchy", "Dark", "Evolving"}));
        } else {
            // The other variants borrow a Pluck kind: v = 0 gives 1, v = 1 gives 8 and v = 2 gives
            // 15 mod 10 = 5.
            EXPECT_EQ(pluckKind(run), (7 * v + 1) % 10);
            EXPECT_EQ(run.meta.styles.back(), "Evolving");
        }
        EXPECT_NE(run.meta.description.find(", driven by an Arp card pattern: hold a chord and it plays"),
                  std::string::npos);
        const std::vector<int> loaded = loadedArpPresets(run);
        // Exactly one preset must fit. None would mean that a setting was altered, and several
        // would leave open which one was loaded.
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_NE(loaded[0], 7);
        presets.insert(loaded[0]);
        EXPECT_GE(value(run, "arp1_octaves"), 1.0f);
        EXPECT_LE(value(run, "arp1_octaves"), 3.0f);
    });
    // Every card preset 1..24 but Pulse Pad is played.
    std::set<int> expected;
    // Preset 0 is not in the expected set either, so a variant that loads it fails the comparison
    // below.
    for (int p = 1; p <= 24; ++p)
        if (p != 7)
            expected.insert(p);
    EXPECT_EQ(presets, expected);
}

TEST(PluckRecipes, MelodicIsTheAnalogPluckAnsweringWithQuestionAndAnswer)
{
    forEachLive(pluckCase("Melodic"), [&](const test::RecipeRun& run, int, const std::string&) {
        EXPECT_EQ(pluckKind(run), 1);
        EXPECT_EQ(loadedArpPresets(run), std::vector<int>{24});
        // Ties the index to its name, so reordering the preset list fails here instead of quietly
        // changing the tune.
        EXPECT_EQ(flow::factoryPresets(flow::Card::Arp)[24].name, "Question and Answer");
        EXPECT_EQ(run.meta.styles, std::vector<std::string>({"Punchy", "Warm", "Evolving"}));
        EXPECT_EQ(run.meta.description, "A melodic music-box line: an Arp card answers your chord with its own phrase");
        EXPECT_EQ(run.meta.nouns, std::vector<std::string>({"Music Box", "Lullaby", "Tin Carillon", "Wind-Up"}));
    });
}

// The five bells are told apart by their oscillator engines; Unknown stands for a patch that fits
// none of them.
enum class Bell { Fm, Mallet, Modal, Metallic, Real, Unknown };

Bell bellKind(const test::RecipeRun& run)
{
    const int source = int(value(run, "oscA_source"));
    switch (engine(run, 0)) {
    case EngineType::Fm: return Bell::Fm;
    case EngineType::Modal: return Bell::Modal;
    // The engine alone is not enough here: only tables 154 to 191 count as metallic.
    case EngineType::Wavetable: return source >= 154 && source < 192 ? Bell::Metallic : Bell::Unknown;
    case EngineType::Acoustic:
        // Two bells start with an acoustic oscillator, so the second oscillator decides: modal for
        // the mallet, wavetable for the real bell.
        if (engine(run, 1) == EngineType::Modal)
            return Bell::Mallet;
        return engine(run, 1) == EngineType::Wavetable ? Bell::Real : Bell::Unknown;
    default: return Bell::Unknown;
    }
}

TEST(PluckRecipes, BellVariantsCycleThroughFiveBellsAndMalletsAlwaysStrikesBars)
{
    const Bell expected[5] = {Bell::Fm, Bell::Mallet, Bell::Modal, Bell::Metallic, Bell::Real};
    forEachLive(pluckCase("Bell"), [&](const test::RecipeRun& run, int v, const std::string&) {
        const Bell kind = bellKind(run);
        EXPECT_NE(kind, Bell::Unknown);
        // Only the first five variants are held to the order. Later ones need only be one of the
        // five bells.
        if (v < 5) {
            EXPECT_EQ(kind, expected[v]);
        }
        // The mallet bell has a noun list of its own, five long, and the other four kinds carry
        // fourteen nouns each.
        EXPECT_EQ(run.meta.nouns.size(), kind == Bell::Mallet ? 5u : 14u);
        EXPECT_EQ(patch(run).macroNames[3], "Shine");
    });
    forEachLive(pluckCase("Mallets"), [&](const test::RecipeRun& run, int, const std::string&) {
        EXPECT_EQ(bellKind(run), Bell::Mallet);
        // Four acoustic instruments are allowed, given by their source index.
        const int instrument = int(value(run, "oscA_source"));
        EXPECT_TRUE(instrument == 62 || instrument == 65 || instrument == 66 || instrument == 69) << instrument;
        EXPECT_EQ(run.meta.nouns, std::vector<std::string>({"Marimba", "Mallet", "Timber", "Grove", "Xylophone"}));
        EXPECT_EQ(run.meta.styles, std::vector<std::string>({"Organic", "Warm"}));
    });
}

TEST(PluckRecipes, GuitarAmpAndAcousticModeFollowTheVariant)
{
    // These variants must have the amp whatever their seed. For the others the test accepts either
    // outcome but wants at least one without it.
    const std::set<int> alwaysAmp{2, 3, 6, 9, 10};
    int chancedWithoutAmp = 0;
    forEachLive(pluckCase("Guitar"), [&](const test::RecipeRun& run, int v, const std::string&) {
        const bool amp = rackHas(run, fx::Kind::Distortion);
        // The rack is taken as the truth, and the description, the second style and the name of
        // Macro 4 all have to agree with it.
        EXPECT_EQ(run.meta.description.find(" into a small amp") != std::string::npos, amp);
        EXPECT_EQ(run.meta.styles, std::vector<std::string>({"Organic", amp ? "Dirty" : "Warm"}));
        EXPECT_EQ(patch(run).macroNames[3], amp ? "Grit" : "Body");
        if (alwaysAmp.count(v) != 0) {
            EXPECT_TRUE(amp);
        } else {
            chancedWithoutAmp += amp ? 0 : 1;
        }
    });
    // The other variants take the amp only by chance.
    EXPECT_GT(chancedWithoutAmp, 0);

    // Acoustic mode 1 on both takes, over seeds that reach both branches.
    const TypeCase& guitar = pluckCase("Guitar");
    const PackStyle style = test::testStyles().front().style;
    for (int v = 0; v < guitar.count; ++v) {
        SCOPED_TRACE(v);
        // Only variants 4 and 9 use the other mode, and the second take has to share whichever
        // mode the first one has.
        const float mode = v == 4 || v == 9 ? 3.0f : 0.0f;
        int secondTakes = 0;
        // Plain seeds from 1 to 12 replace the preset seed, because one seed per variant would
        // show only one outcome of the second-take chance.
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            const test::RecipeRun run = test::runRecipe(guitar.recipe, false, seed, style, v, guitar.count);
            EXPECT_EQ(value(run, "oscA_m1"), mode);
            const bool second = pluckOscOn(run, 1);
            EXPECT_EQ(run.meta.description.find("two alternating takes") != std::string::npos, second);
            if (!second)
                continue;
            ++secondTakes;
            EXPECT_EQ(engine(run, 1), EngineType::Acoustic);
            EXPECT_EQ(value(run, "oscB_source"), value(run, "oscA_source"));
            EXPECT_EQ(value(run, "oscB_m1"), mode);
        }
        EXPECT_GT(secondTakes, 0);
        // Together with the line above this demands both outcomes for each variant: at least one
        // seed with a second take and at least one without.
        EXPECT_LT(secondTakes, 12);
    }
}

} // namespace
} // namespace vtl::presets
