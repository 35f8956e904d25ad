/*
 * Checks the factory catalogue from its name hashes and tables through the plan to the finished
 * patches. The plan deals 717 presets, each with a pack, a type and a variant, and
 * factoryPresets() lists their buildable form followed by eight effect presets. Calling build() on
 * an entry gives a PatchFile, whose values are found by looking up a parameter id in params(). The
 * totals 717, 725 and 25 recur across the tests, so a change to the pack or type tables has to be
 * carried through all of them. One test also runs a Python script and compares its output with the
 * plan.
 */
#include "presets/Catalogue.h"
#include "common/BuildPaths.h"

#include "common/Python.h"
#include "engine/ContentSet.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "fx/FxRegistry.h"
#include "patch/ParamRegistry.h"
#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace vtl::presets {
namespace {

TEST(CatalogueNames, HashIsFnv1aOverLettersAndDigits)
{
    // With no letter or digit to take in, the hash stays at the 64-bit FNV-1a offset basis, so an
    // empty name and one made of punctuation are equal.
    EXPECT_EQ(nameHash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(nameHash("--- !"), 0xcbf29ce484222325ull);
    EXPECT_EQ(nameHash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(nameHash("Foo Bar"), nameHash("foobar"));
    EXPECT_EQ(nameHash("FOO-BAR"), nameHash("foobar"));
    // The two UTF-8 bytes of the accented letter are outside ASCII and are skipped, which leaves
    // "caf".
    EXPECT_EQ(nameHash("caf\xc3\xa9"), nameHash("caf"));
    EXPECT_NE(nameHash("Foo Bar 2"), nameHash("foobar"));
}

TEST(CatalogueNames, AvoidRulesOnWholeNamesAndWords)
{
    std::vector<uint64_t> names{nameHash("Bad Name"), nameHash("Other Thing")};
    std::vector<uint64_t> words{nameHash("evil"), nameHash("x9")};
    // The lists are put in order of hash value, which has nothing to do with the order in which
    // the names are written above.
    std::sort(names.begin(), names.end());
    std::sort(words.begin(), words.end());
    struct Case {
        const char* name;
        bool avoided;
    };
    // A listed name must match as a whole, so "Bad Name Two" passes although it starts with one. A
    // listed word counts anywhere, but as a full word: the apostrophe in "Evil's" and the dot in
    // "Dark.Evil" end a word, while "Medieval" and "Evilx" merely contain the letters.
    const Case cases[] = {
        {"bad-name", true},      {"BadName", true},
        {"Bad Name Two", false}, {"An Evil Plan", true},
        {"Evil's Den", true},    {"Medieval Den", false},
        {"Dark.Evil", true},     {"Dark-x9", true},
        {"Evilx Den", false},    {"", false},
        {"  - ", false},         {"Plain Pad", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAvoidedName(c.name, names, words), c.avoided) << c.name;
    // An empty name is avoided only when the offset basis itself is listed.
    const std::vector<uint64_t> basis{0xcbf29ce484222325ull};
    EXPECT_TRUE(isAvoidedName("", basis, {}));
    EXPECT_TRUE(isAvoidedName("- -", basis, {}));
    // The built-in list has no entries, so the one-argument form below has nothing to match and
    // lets the name pass.
    EXPECT_EQ(numAvoidHashes(), 0);
    EXPECT_FALSE(isAvoidedName("Amber Drop"));
}

TEST(CatalogueTables, PacksTypesAndStyles)
{
    const auto& packs = factoryPacks();
    ASSERT_EQ(packs.size(), 25u);
    EXPECT_EQ(std::accumulate(packs.begin(), packs.end(), 0, [](int n, const FactoryPack& p) { return n + p.count; }),
              717);
    EXPECT_EQ(packs[0].name, "Vantile Factory");
    EXPECT_EQ(packs[0].author, "Quenby Audio");
    EXPECT_EQ(packs[0].credit, "");
    EXPECT_FALSE(packs[0].artist);
    // Collecting the names in a set and comparing its size with the number of packs shows that no
    // two packs share a name.
    std::set<std::string> names;
    for (size_t k = 0; k < packs.size(); ++k) {
        names.insert(packs[k].name);
        EXPECT_FALSE(packs[k].description.empty()) << k;
        // Pack 0 is the house pack and has no credit. The packs after it must be marked as artist
        // packs and carry both a credit and an author.
        if (k > 0) {
            EXPECT_TRUE(packs[k].artist) << k;
            EXPECT_FALSE(packs[k].credit.empty()) << k;
            EXPECT_FALSE(packs[k].author.empty()) << k;
        }
    }
    EXPECT_EQ(names.size(), 25u);

    const auto& types = factoryPresetTypes();
    ASSERT_EQ(types.size(), 30u);
    EXPECT_EQ(types[0], "Lead");
    EXPECT_EQ(types[1], "Synth Pad");
    EXPECT_EQ(types[2], "Bass");
    EXPECT_EQ(types[28], "Percussion");
    EXPECT_EQ(types[29], "Wind");
    int count = 0;
    for (const TypeRow& row : typeRows())
        count += row.count;
    // The type counts have to add up to the same total as the pack counts, because each planned
    // preset uses up one place in a pack and one in a type.
    EXPECT_EQ(count, 717);

    const auto& styles = factoryPresetStyles();
    ASSERT_EQ(styles.size(), 12u);
    EXPECT_TRUE(std::is_sorted(styles.begin(), styles.end()));
    std::set<std::string> poolStyles;
    for (const WordPool& pool : wordPools())
        poolStyles.insert(pool.style);
    // Equal sets rule out both a style without a word pool and a pool for an unknown style.
    EXPECT_EQ(poolStyles, std::set<std::string>(styles.begin(), styles.end()));
    EXPECT_EQ(commonWords().size(), 18u);
}

TEST(CatalogueTables, TrimsAreExactLookups)
{
    EXPECT_FLOAT_EQ(factoryTrim("Lighthouse Skip"), 11.72f);
    EXPECT_FLOAT_EQ(factoryTrim("Aerial Sky"), -4.97f);
    // Case and a trailing space both matter, and an unknown name yields 0, which is no trim at
    // all. A renamed preset therefore loses its trim unless its row is renamed too.
    EXPECT_EQ(factoryTrim("lighthouse skip"), 0.0f);
    EXPECT_EQ(factoryTrim("Lighthouse Skip "), 0.0f);
    EXPECT_EQ(factoryTrim("No Such Preset"), 0.0f);
    EXPECT_EQ(factoryTrim(""), 0.0f);
    const auto rows = trimRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().name, nullptr);
    // The last row has a null name as its end mark, and the bound i + 1 < size keeps it from being
    // made into a string. With five rows, i runs from 1 to 3. The strict comparison rejects
    // duplicates as well as wrong order.
    for (size_t i = 1; i + 1 < rows.size(); ++i)
        EXPECT_LT(std::string(rows[i - 1].name), std::string(rows[i].name));
}

// The trim table has one row per planned name and no other.
TEST(CatalogueTables, TrimTableCoversThePlannedNamesExactly)
{
    std::set<std::string> planned;
    for (const Planned& p : plannedPresets())
        planned.insert(p.meta.name);
    std::set<std::string> listed;
    for (const TrimRow& row : trimRows())
        if (row.name != nullptr)
            listed.insert(row.name);
    // Comparing whole sets catches a planned name without a row as well as a row left behind after
    // a rename.
    EXPECT_EQ(listed, planned);
}

// The plan's (pack, type, variant) list as an independent script computes it.
std::vector<std::tuple<int, int, int>> referencePlan()
{
    std::vector<std::tuple<int, int, int>> out;
    const std::string command =
        std::string(vtl::test::pythonProgram()) + " " + vtl::paths::testDataDir() + "/plan_reference.py";
    // If the pipe cannot be opened the list stays empty, and the comparison with the 717 planned
    // entries then fails.
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    int k = 0, t = 0, v = 0;
    // Reads one triple at a time until the output ends or no longer parses, so a script that stops
    // early gives a shorter list and a failed comparison.
    while (std::fscanf(pipe, "%d %d %d", &k, &t, &v) == 3)
        out.emplace_back(k, t, v);
    pclose(pipe);
    return out;
}

TEST(CataloguePlan, DealMatchesTheReferenceScript)
{
    const auto& plan = plannedPresets();
    ASSERT_EQ(plan.size(), 717u);
    EXPECT_EQ(numPlanned(), 717);
    std::vector<std::tuple<int, int, int>> keys;
    for (const Planned& p : plan)
        keys.emplace_back(p.pack, p.type, p.variant);
    // Vectors are compared entry by entry, so the order of the deal is checked along with its
    // content.
    EXPECT_EQ(keys, referencePlan());
    EXPECT_EQ(std::count_if(plan.begin(), plan.end(), [](const Planned& p) { return p.pack == 0; }), 317);
    EXPECT_EQ(std::count_if(plan.begin(), plan.end(), [](const Planned& p) { return p.pack == 1; }), 161);
    EXPECT_EQ(std::count_if(plan.begin(), plan.end(), [](const Planned& p) { return p.pack == 2; }), 1);
}

TEST(CataloguePlan, NamesDescriptionsAndStyles)
{
    std::set<uint64_t> hashes;
    std::set<std::string> common;
    for (const char* w : commonWords())
        common.insert(w);
    for (const Planned& p : plannedPresets()) {
        const Meta& m = p.meta;
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.type, typeRows()[size_t(p.type)].name);
        // "Unnamed" is exempt from the uniqueness and word rules, but not from the checks on type,
        // description and styles.
        if (m.name != "Unnamed") {
            // The insertion reports false for a hash that is already present. Names that differ in
            // case or punctuation alone thus count as duplicates.
            EXPECT_TRUE(hashes.insert(nameHash(m.name)).second);
            // The first word never sits inside its noun; a third word is a style word.
            bool noun = false;
            for (const std::string& n : m.nouns) {
                // Looks for a noun at the end of the name. The name must be longer than the noun,
                // or the length computed for the first word would wrap below zero.
                if (m.name.size() > n.size() && m.name.compare(m.name.size() - n.size(), n.size(), n) == 0) {
                    // The extra 1 drops the space before the noun: "Amber Drop" with the noun
                    // "Drop" leaves "Amber". That passes because "Drop" does not contain it.
                    const std::string first = m.name.substr(0, m.name.size() - n.size() - 1);
                    noun = noun || n.find(first) == std::string::npos;
                }
            }
            const size_t words = size_t(std::count(m.name.begin(), m.name.end(), ' ')) + 1;
            if (!noun) { // three words: first, noun, style candidate
                // Without a space rfind returns npos, and adding 1 wraps it to 0, so a single word
                // is taken whole.
                const std::string last = m.name.substr(m.name.rfind(' ') + 1);
                EXPECT_FALSE(common.count(last));
                EXPECT_GE(words, 3u);
            }
        }
        ASSERT_FALSE(m.description.empty());
        // The cast is needed because isupper is undefined for negative char values, which bytes
        // above 127 can be.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(m.description[0])));
        EXPECT_EQ(m.description.back(), '.');
        EXPECT_EQ(m.description.find(".."), std::string::npos);
        // A style listed twice would make the set smaller than the list.
        EXPECT_EQ(std::set<std::string>(m.styles.begin(), m.styles.end()).size(), m.styles.size());
    }
}

TEST(CataloguePlan, ListsAreEqualAndBuildsAreEqual)
{
    const auto a = factoryPresets();
    const auto b = factoryPresets();
    // 717 planned presets and the 8 effect presets.
    ASSERT_EQ(a.size(), 725u);
    ASSERT_EQ(b.size(), 725u);
    for (size_t i = 0; i < a.size(); ++i) {
        // Two separate calls must give the same list, field by field. The build function is left
        // out of this and is compared through its JSON output below.
        EXPECT_EQ(std::tie(a[i].name, a[i].pack, a[i].author, a[i].type, a[i].description, a[i].fx, a[i].category,
                           a[i].styles, a[i].comment, a[i].packIndex),
                  std::tie(b[i].name, b[i].pack, b[i].author, b[i].type, b[i].description, b[i].fx, b[i].category,
                           b[i].styles, b[i].comment, b[i].packIndex));
        EXPECT_EQ(a[i].fx, i >= 717);
    }
    // Building the samples twice and comparing the text covers all stored values at once. The
    // indices take in the first entry, the last planned one, the first effect preset at 717 and
    // the last entry of the list.
    for (size_t i : {size_t(0), size_t(316), size_t(317), size_t(716), size_t(717), size_t(724)})
        EXPECT_EQ(a[i].build().toJson(params()).toString(), b[i].build().toJson(params()).toString()) << i;
}

TEST(CataloguePlan, EveryBuildIsAFinishedLoadablePatch)
{
    const auto list = factoryPresets();
    const int gain = params().find("master_gain");
    ASSERT_GE(gain, 0);
    InstancePool pool;
    // The pool is prepared once, before the first snapshot, and then shared by all the builds in
    // the loop.
    pool.prepare(48000.0, 512);
    for (size_t i = 0; i < 717; ++i) {
        const FactoryPreset& preset = list[i];
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(preset.author, factoryPacks()[size_t(preset.packIndex)].author);
        EXPECT_EQ(preset.category, preset.type);
        EXPECT_EQ(preset.comment, preset.description);
        const PatchFile file = preset.build();
        EXPECT_EQ(file.name, preset.name);
        EXPECT_EQ(file.author, preset.author);
        EXPECT_EQ(file.category, preset.type);
        EXPECT_EQ(file.comment, preset.description);
        const float g = file.values[size_t(gain)];
        EXPECT_TRUE(g >= -70.0f && g <= 12.0f);
        // For planned presets the master gain is the trim itself, held within -70 to 12. A trim of
        // 11.72 goes in unchanged, and a larger one than 12 would stop at 12.
        EXPECT_FLOAT_EQ(g, std::clamp(factoryTrim(preset.name), -70.0f, 12.0f));
        PatchFile read;
        // Takes the patch through JSON and back. The snapshot is then built from the copy that was
        // read, so a loss on the way would show here or in the comparison of values.
        ASSERT_TRUE(PatchFile::fromJson(file.toJson(params()), params(), false, read));
        EXPECT_EQ(read.values, file.values);
        EXPECT_NE(buildSnapshot(read.patch, read.values, false, pool, ContentSet{}), nullptr);
    }
}

// A macro that moves a filter is only heard when something plays into that
// filter: an oscillator's send, a sub or noise switched into it, a noise
// layer's send, or (filter 2 in series) filter 1 itself.
TEST(CataloguePlan, MacrosOnAFilterReachAFedFilter)
{
    const auto list = factoryPresets();
    std::vector<std::string> unheard;
    for (size_t i = 0; i < 717; ++i) {
        const PatchFile file = list[i].build();
        auto value = [&](const std::string& id) {
            const int k = params().find(id);
            // An unknown id reads as 0, so a parameter that does not exist counts as off.
            return k >= 0 ? file.values[size_t(k)] : 0.0f;
        };
        auto routed = [&](const std::string& id) {
            // A route counts if its amount is positive, because this is what can lift a level or
            // send from 0.
            return std::any_of(file.patch.routes.begin(), file.patch.routes.end(),
                               [&](const ModRoute& r) { return r.dst == id && r.amount > 0.0f; });
        };
        bool fed[2] = {false, false};
        for (int n = 0; n < 2; ++n) {
            const std::string f = n == 0 ? "f1" : "f2";
            for (int o = 0; o < 8; ++o) {
                std::string osc = "oscA_";
                osc[3] = char('A' + o);
                // An oscillator feeds nothing while it is off, or while its level is 0 and no
                // route raises it.
                if (value(osc + "on") < 0.5f || (value(osc + "level") <= 0.0f && !routed(osc + "level")))
                    continue;
                // Three ways lead from an oscillator to the filter: its own send, a route that
                // opens the send, or its sub when the filter takes subs.
                fed[n] = fed[n] || value(osc + f) > 0.0f || routed(osc + f)
                    || (value(f + "_sendSub") > 0.5f && value(osc + "sub") > 0.0f);
            }
            for (const int layer : {1, 2}) {
                const std::string noise = layer == 1 ? "noise1_" : "noise2_";
                if (value(noise + "on") > 0.5f)
                    fed[n] = fed[n] || value(noise + f) > 0.0f || value(f + "_sendNoise") > 0.5f;
            }
        }
        // Has to follow the loop, since it needs the final result for filter 1. In series routing
        // filter 1 plays into filter 2, but not the other way round.
        fed[1] = fed[1] || (fed[0] && value("filt_routing") < 0.5f);
        for (const ModRoute& r : file.patch.routes) {
            const int m = int(r.src) - int(ModSrc::Macro1);
            // Keeps routes from the nine macros to ids such as "f1_cut". The length is tested
            // before the characters are read, and an effect id such as "fx01_p1" drops out because
            // its third character is not an underscore.
            if (m < 0 || m >= 9 || r.dst.size() < 3 || r.dst[0] != 'f' || r.dst[2] != '_')
                continue;
            const int n = r.dst[1] - '1';
            // Cases are gathered and reported after the loop, so one run names each preset and
            // macro concerned.
            if ((n == 0 || n == 1) && !fed[n])
                unheard.push_back(list[i].type + " \"" + list[i].name + "\": Macro " + std::to_string(m + 1) + " -> "
                                  + r.dst);
        }
    }
    for (const std::string& u : unheard)
        ADD_FAILURE() << u;
}

TEST(CatalogueFx, EffectBuildPresets)
{
    std::vector<FactoryPreset> list;
    addFxPresets(list);
    ASSERT_EQ(list.size(), 8u);
    const char* names[] = {"Init FX",  "Space Echo", "Cassette Dream", "Glass Cathedral",
                           "Grit Bus", "Wide Lift",  "Phase Drift",    "Grain Haze"};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(list[i].name, names[i]);
        EXPECT_TRUE(list[i].fx);
        EXPECT_EQ(list[i].pack, "Vantile FX Factory");
        EXPECT_EQ(list[i].author, "Quenby Audio");
        // Effect presets belong to none of the factoryPacks() entries, so this index must not be
        // used to look one up.
        EXPECT_EQ(list[i].packIndex, -1);
        EXPECT_TRUE(list[i].styles.empty());
        EXPECT_EQ(list[i].category, list[i].type);
    }

    // Init FX is the default effect patch, renamed.
    const PatchFile init = list[0].build();
    PatchData plain = PatchData::makeDefault(true);
    // The default patch is resolved against the parameters before its cables are compared with
    // those of the built file.
    plain.resolve(params());
    EXPECT_EQ(init.patch.graph.cables, plain.graph.cables);
    EXPECT_EQ(init.values, params().defaults());
    EXPECT_EQ(init.name, "Init FX");
    EXPECT_EQ(init.category, "Utility");
    EXPECT_EQ(init.author, "Quenby Audio");
    EXPECT_EQ(init.comment, "");

    const PatchFile dream = list[2].build();
    const graph::Graph& g = dream.patch.graph;
    const uint32_t in = g.find(graph::NodeKind::Source, graph::AudioIn);
    const uint32_t out = g.find(graph::NodeKind::Out, 0);
    const float xs[] = {400.0f, 660.0f, 920.0f};
    // Follows the chain from the audio input: each of the three effects must be cabled to the one
    // before it, and the last to the output.
    uint32_t previous = in;
    for (int s = 0; s < 3; ++s) {
        const uint32_t node = g.find(graph::NodeKind::Effect, s);
        ASSERT_NE(node, 0u) << s;
        EXPECT_EQ(g.node(node)->x, xs[s]);
        EXPECT_EQ(g.node(node)->y, 300.0f);
        EXPECT_NE(std::find(g.cables.begin(), g.cables.end(), graph::Cable{previous, node, graph::CableKind::Audio}),
                  g.cables.end());
        previous = node;
    }
    EXPECT_NE(std::find(g.cables.begin(), g.cables.end(), graph::Cable{previous, out, graph::CableKind::Audio}),
              g.cables.end());
    // The direct cable from input to output must be gone, or the dry signal would run alongside
    // the chain.
    EXPECT_EQ(std::find(g.cables.begin(), g.cables.end(), graph::Cable{in, out, graph::CableKind::Audio}),
              g.cables.end());
    auto value = [&](const std::string& id) { return dream.values[size_t(params().find(id))]; };
    EXPECT_EQ(value("fx01_kind"), float(int(fx::Kind::Tape)));
    EXPECT_EQ(value("fx02_kind"), float(int(fx::Kind::Filter)));
    EXPECT_EQ(value("fx03_type"), 1.0f);
    const fx::KnobDesc& cutoff = fx::knobDesc(int(fx::Kind::Filter), 0, 0);
    // The file stores a knob position and not the plain value, so the expected 4500 goes through
    // the same descriptor. The next check makes sure that the position lies below the top of the
    // range.
    EXPECT_FLOAT_EQ(value("fx02_p1"), knobPosition(cutoff, 4500.0f));
    EXPECT_LT(value("fx02_p1"), 1.0f);

    // A card without knobs still sets kind, type and on, knobs at the card defaults.
    const PatchFile bare = buildFxChain("Bare", "Test", {{fx::Kind::Phaser, 3, {}}});
    auto bareValue = [&](const std::string& id) { return bare.values[size_t(params().find(id))]; };
    EXPECT_EQ(bareValue("fx01_kind"), float(int(fx::Kind::Phaser)));
    EXPECT_EQ(bareValue("fx01_type"), 3.0f);
    EXPECT_EQ(bareValue("fx01_on"), 1.0f);
    std::vector<float> defaults(fx::kCardValues);
    fx::applyCardDefaults(int(fx::Kind::Phaser), 3, defaults.data());
    // The values of a card sit next to each other in the parameter list, starting with its kind,
    // so entry j of the defaults belongs to parameter first + j. Kind, type and on are left out
    // because the builder sets them.
    const int first = params().find("fx01_kind");
    for (int j = 0; j < fx::kCardValues; ++j) {
        const std::string& id = params().specs[size_t(first + j)].id;
        if (id != "fx01_kind" && id != "fx01_type" && id != "fx01_on") {
            EXPECT_EQ(bare.values[size_t(first + j)], defaults[size_t(j)]) << id;
        }
    }
}

// The effect build's presets are trimmed only down (their level is their
// input's), by the table's row for their name, which lists each of them
// once; the chain builder itself applies no trim.
TEST(CatalogueFx, EffectTrimsOnlyLowerTheOutput)
{
    std::vector<FactoryPreset> list;
    addFxPresets(list);
    const int gain = params().find("master_gain");
    ASSERT_GE(gain, 0);
    std::set<std::string> names, listed;
    for (const FactoryPreset& preset : list)
        names.insert(preset.name);
    const auto rows = fxTrimRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().name, nullptr);
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        // Must come before the string comparison, because building a std::string from a null name
        // is undefined.
        ASSERT_NE(rows[i].name, nullptr);
        listed.insert(rows[i].name);
        if (i > 0) {
            EXPECT_LT(std::string(rows[i - 1].name), std::string(rows[i].name));
        }
    }
    EXPECT_EQ(listed, names);
    for (const FactoryPreset& preset : list) {
        SCOPED_TRACE(preset.name);
        const float trim = fxPresetTrim(preset.name);
        EXPECT_LE(trim, 0.0f);
        EXPECT_GT(trim, -24.0f);
        // Effect presets have a trim table of their own, and their names must not appear with a
        // trim in the factory table.
        EXPECT_EQ(factoryTrim(preset.name), 0.0f);
        const PatchFile file = preset.build();
        // Here the trim is added to the default gain, unlike the planned presets, where it
        // replaces the gain.
        EXPECT_FLOAT_EQ(file.values[size_t(gain)], params().defaults()[size_t(gain)] + trim);
    }
    EXPECT_EQ(fxPresetTrim("No Such Preset"), 0.0f);
    EXPECT_EQ(fxPresetTrim("grit bus"), 0.0f);
    for (const TrimRow& row : rows)
        if (row.name != nullptr && row.trim != 0.0f) {
            const PatchFile chain = buildFxChain(row.name, "Test", {{fx::Kind::Distortion, 0, {}}});
            EXPECT_EQ(chain.values[size_t(gain)], params().defaults()[size_t(gain)]) << row.name;
        }
}

} // namespace
} // namespace vtl::presets
