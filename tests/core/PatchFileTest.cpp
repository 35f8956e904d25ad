/*
 * Checks that a patch file survives being written to JSON text and read back, and that damaged or
 * foreign input is refused or repaired in a defined way. Seeded random patches go through write,
 * parse and read, then are compared field by field and once more as text. That only works if the
 * generator produces values the reader would leave unchanged, so its ranges, steps and skipped
 * combinations mirror the reader's repairs. The remaining tests feed handwritten JSON and pin down
 * the written form, the refusals and the repair of single values and sections.
 */
#include "patch/PatchFile.h"
#include "core/Rng.h"
#include "patch/ParamRegistry.h"

#include "common/JsonText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using vtl::Json;
using vtl::params;
using vtl::PatchData;
using vtl::PatchFile;
using vtl::Rng;
using namespace vtl::graph;

namespace {

using vtl::test::parseJson;

// Records of other areas compare by their written form.
void expectSamePatch(const PatchData& a, const PatchData& b)
{
    // EXPECT is used throughout so that one run reports each area that differs, not just the
    // first.
    EXPECT_EQ(a.routes, b.routes);
    EXPECT_EQ(a.macroNames, b.macroNames);
    EXPECT_EQ(a.graph, b.graph);
    EXPECT_EQ(a.env.toJson(), b.env.toJson());
    for (size_t i = 0; i < a.lfo.size(); ++i)
        EXPECT_EQ(a.lfo[i].toJson(), b.lfo[i].toJson()) << "lfo " << i;
    EXPECT_EQ(a.shaper, b.shaper);
    EXPECT_EQ(a.arp, b.arp);
    EXPECT_EQ(a.glitch, b.glitch);
    EXPECT_EQ(a.robin, b.robin);
    EXPECT_EQ(a.randomizer, b.randomizer);
    EXPECT_EQ(a.fx, b.fx);
    EXPECT_EQ(a.chop, b.chop);
    EXPECT_EQ(a.osc, b.osc);
    EXPECT_EQ(a.noise, b.noise);
    EXPECT_EQ(a.midiMap, b.midiMap);
    EXPECT_EQ(a.lockMatrix, b.lockMatrix);
    EXPECT_EQ(a.synSlots, b.synSlots);
    EXPECT_EQ(a.ui, b.ui);
}

std::string randomText(Rng& rng)
{
    // Holds characters that JSON must escape (quote, backslash, control characters) and multi-byte
    // UTF-8 characters. Each of those is one whole piece, so joining pieces at random still gives
    // valid UTF-8.
    static const char* const pieces[] = {"a",  "Z",    " ",        "\"",           "\\", "/", "\n",
                                         "\t", "\x01", "\xC3\xA9", "\xE2\x82\xAC", "{",  "0"};
    std::string s;
    const int n = int(rng.below(8));
    for (int i = 0; i < n; ++i)
        s += pieces[rng.below(std::size(pieces))];
    return s;
}

float randomFloat(Rng& rng, float lo, float hi)
{
    return lo + (hi - lo) * rng.uniform();
}

vtl::DrawnCurve randomCurve(Rng& rng)
{
    vtl::DrawnCurve c;
    float x = 0.0f;
    for (int i = int(rng.below(5)); i > 0; --i) {
        // Each x starts from the one before and stops at 1, so the points come out in ascending
        // order, possibly with several at x = 1.
        x = std::min(1.0f, x + rng.uniform() * 0.5f);
        c.points.push_back({x, randomFloat(rng, -2.0f, 2.0f), rng.bipolar()});
    }
    return c;
}

std::vector<float> randomFloats(Rng& rng)
{
    std::vector<float> v(rng.below(6));
    for (float& f : v)
        f = randomFloat(rng, -1e6f, 1e6f);
    return v;
}

// A patch file in the canonical form the reader produces, so that writing and
// reading it must give it back exactly.
PatchFile randomPatchFile(uint64_t seed, bool fx)
{
    // Every choice below comes from this one generator, so a failing seed can be replayed. Adding,
    // removing or moving a draw changes everything generated after it for the same seed.
    Rng rng(seed);
    const vtl::ParamTable& table = params();
    PatchFile f;
    f.name = randomText(rng);
    f.author = randomText(rng);
    f.category = randomText(rng);
    f.comment = randomText(rng);
    f.values = table.defaults();
    for (size_t i = 0; i < f.values.size(); ++i) {
        const vtl::ParamSpec& s = table.specs[i];
        // About a third of the parameters keep their default.
        if (rng.below(3) == 0)
            continue;
        float v = randomFloat(rng, s.min, s.max);
        // Stepped parameters are snapped to the grid that starts at min: with min 0 and step 0.25,
        // 0.6 becomes 0.5. Rounding can pass max when the range is no whole number of steps, for
        // example min 0, max 1, step 0.6 turns 1.0 into 1.2, hence the clamp afterwards.
        if (s.step > 0.0f)
            v = s.min + s.step * std::round((v - s.min) / s.step);
        f.values[i] = std::clamp(v, s.min, s.max);
    }

    PatchData& d = f.patch;
    d = PatchData::makeDefault(fx);
    const std::vector<vtl::ModSrc> sources = vtl::allModSources();
    for (int i = int(rng.below(6)); i > 0; --i) {
        vtl::ModRoute r;
        r.src = sources[rng.below(sources.size())];
        // The target is a registered id, so the route is not lost to the binding for lack of a
        // parameter.
        r.dst = table.specs[rng.below(size_t(table.size()))].id;
        r.amount = rng.bipolar();
        r.curve = rng.below(2) ? rng.bipolar() : 0.0f;
        r.drawn = randomCurve(rng);
        r.bipolar = rng.below(2);
        // The invert and curve settings are filled only along with an aux source; otherwise all
        // three keep their defaults.
        if (rng.below(2)) {
            r.aux = sources[rng.below(sources.size())];
            r.auxInvert = rng.below(2);
            r.auxCurve = rng.bipolar();
        }
        r.output = rng.uniform();
        r.bypass = rng.below(2);
        r.cable = rng.below(2);
        d.routes.push_back(r);
    }
    for (std::string& n : d.macroNames)
        n = randomText(rng);

    Graph& g = d.graph;
    std::vector<uint32_t> audioNodes;
    for (const Node& n : g.nodes)
        if (nodeHasAudioOut(n.kind) || nodeHasAudioIn(n.kind))
            audioNodes.push_back(n.id);
    for (int i = int(rng.below(6)); i > 0; --i) {
        const int slot = int(rng.below(48));
        // Effect records are found by slot, so a slot gets at most one node. A result of 0 means
        // no such node, which works because ids start at 1.
        if (g.find(NodeKind::Effect, slot) != 0)
            continue;
        const uint32_t id = g.addNode(NodeKind::Effect, slot, randomFloat(rng, -500, 2000), randomFloat(rng, 0, 900));
        audioNodes.push_back(id);
        if (rng.below(2))
            g.rack.push_back({id, uint8_t(rng.below(256)), rng.below(2) == 1});
        // Only slots that have an effect node get a record, since the writer leaves out the others
        // and their content would be missing after reading.
        vtl::fx::FxInstanceData& x = d.fx[size_t(slot)];
        x.kind = int32_t(rng.below(16));
        for (int b = int(rng.below(3)); b > 0; --b) {
            std::vector<int32_t> band;
            for (int k = int(rng.below(4)); k > 0; --k) {
                const int32_t s = int32_t(rng.below(48));
                // resolve removes an effect's own slot from its bands, so it is not generated.
                if (s != slot)
                    band.push_back(s);
            }
            x.bands.push_back(band);
        }
        x.ir = randomText(rng);
        x.curve = randomFloats(rng);
        x.extra = randomFloats(rng);
    }
    for (int i = int(rng.below(3)); i > 0; --i) {
        const NodeKind kind = rng.below(2) ? NodeKind::Shaper : NodeKind::Glitch;
        const int inst = int(rng.below(4));
        if (g.find(kind, inst) == 0) // kind and instance pairs stay distinct
            audioNodes.push_back(g.addNode(kind, inst, 0, 0));
    }
    for (Node& n : g.nodes) {
        n.bypass = rng.below(4) == 0;
        n.min = rng.below(4) == 0;
    }
    // Both ends come from one list of nodes with an audio input or output, so a pair can be one
    // node twice or point the wrong way. Which pairs become cables is left to connect.
    for (int i = int(rng.below(12)); i > 0; --i)
        g.connect(audioNodes[rng.below(audioNodes.size())], audioNodes[rng.below(audioNodes.size())], CableKind::Audio);
    // The arp with its note wiring is added only to instrument patches.
    if (!fx && rng.below(2))
        g.wireFlowNotes(g.addNode(NodeKind::Arp, int(rng.below(4)), 0, 0));
    if (rng.below(3) == 0)
        g.removeNode(g.addNode(NodeKind::Deck, 0, 0, 0)); // leaves nextId above the largest id

    // Gives 5 to 32. The upper end is where the reader cuts the count off, as SectionRepairs shows
    // with 40.
    d.env.count = 5 + int(rng.below(28));
    for (vtl::mod::LfoPatchData& l : d.lfo) {
        l.current = int(rng.below(12));
        l.chain = {int(rng.below(12)), int(rng.below(12))};
        l.gridLevel = 2 + int(rng.below(31));
        l.snap = rng.below(2);
    }
    d.robin.order = {int32_t(rng.below(8)), int32_t(rng.below(8))};
    d.robin.current = int32_t(rng.below(12));
    d.robin.chain = {int32_t(rng.below(12))};
    d.robin.slots[rng.below(12)] = randomFloats(rng);
    // Includes both ends of the unsigned 32-bit range, as a detour through a signed or
    // single-precision number would damage the largest one.
    d.randomizer.targets = {uint32_t(rng.next()), 0u, 4294967295u};
    d.randomizer.reach = vtl::flow::Reach(rng.below(5));
    for (vtl::flow::ArpData& a : d.arp) {
        vtl::flow::ArpPattern& p = a.slots[rng.below(12)];
        p.name = randomText(rng);
        p.steps.resize(rng.below(5));
        for (vtl::flow::ArpStep& s : p.steps)
            s = {randomFloat(rng, -3, 3), rng.uniform(), rng.uniform(), randomFloat(rng, -1, 1),
                 randomFloat(rng, 0, 4),  rng.uniform(), rng.uniform(), rng.below(2) == 1};
        p.knobs = randomFloats(rng);
        a.current = int32_t(rng.below(12));
        a.chain = {int32_t(rng.below(12)), int32_t(rng.below(12))};
    }
    for (vtl::flow::GlitchData& g : d.glitch) {
        vtl::flow::GlitchSlot& s = g.slots[rng.below(12)];
        for (bool& on : s.fx)
            on = rng.below(2);
        s.extra = randomFloats(rng);
        s.knobs = randomFloats(rng);
        g.current = int32_t(rng.below(12));
        g.chain = {int32_t(rng.below(12))};
        g.seed = uint32_t(rng.next());
    }
    for (vtl::flow::ShaperData& sh : d.shaper) {
        vtl::flow::ShaperSlot& s = sh.slots[rng.below(12)];
        vtl::flow::ShaperLane& lane = s.lanes[rng.below(8)];
        lane.points = randomFloats(rng);
        // Keeps whole groups of three values: five floats are cut to three, and two are cut to
        // none.
        lane.points.resize(lane.points.size() / 3 * 3);
        lane.on = rng.below(2);
        lane.shape = randomText(rng);
        s.knobs = randomFloats(rng);
        sh.current = int32_t(rng.below(12));
        sh.chain = {int32_t(rng.below(12)), int32_t(rng.below(12)), int32_t(rng.below(12))};
    }
    for (vtl::chop::LayerData& l : d.chop.layers) {
        l.samplePath = randomText(rng);
        l.factoryIndex = int32_t(rng.below(3000)) - 1;
    }
    d.chop.trigger = int32_t(rng.below(5));
    for (vtl::OscPatchData& o : d.osc) {
        // Name and frame count are set only along with a path, because the writer drops them
        // without one. The range 256 to 2048 is the one the reader clamps frames to.
        if (rng.below(2)) {
            o.path = "/user/" + randomText(rng);
            o.name = randomText(rng);
            o.frames = 256 + int32_t(rng.below(1793));
        }
        o.blend = randomText(rng);
        o.warpCurve = randomCurve(rng);
        o.warp2Curve = randomCurve(rng);
        o.waterfall = rng.below(2);
        o.strike = int32_t(rng.below(40)) - 1;
    }
    for (vtl::NoisePatchData& n : d.noise)
        n.path = randomText(rng);
    for (int i = int(rng.below(4)); i > 0; --i) {
        vtl::MidiLink link;
        link.cc = int32_t(rng.below(128));
        link.ch = int32_t(rng.below(17)) - 1;
        // Half of the links name an id that is unlikely to be registered, to cover links that stay
        // unbound. The leading "x" keeps the id from being empty when the random text is.
        link.param = rng.below(2) ? table.specs[rng.below(size_t(table.size()))].id : "x" + randomText(rng);
        link.min = randomFloat(rng, -10, 10);
        link.max = randomFloat(rng, -10, 10);
        d.midiMap.push_back(link);
    }
    d.lockMatrix = rng.below(2);
    d.synSlots = uint8_t(rng.below(4));
    d.ui["cardPreset"]["arp1"] = randomText(rng);
    // Multiples of 1/8 are exact in binary, so the number can come back from its text unchanged.
    d.ui["zoom"] = double(rng.below(1000)) / 8.0;
    // Reading binds routes and links to the table as well, so the record must be bound here before
    // the two are compared. This has to come after all routes, links and bands are filled in.
    d.resolve(table);
    return f;
}

} // namespace

TEST(PatchFileTest, RandomPatchesSurviveWriteParseRead)
{
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        // Every third seed builds and reads an effect patch, the others an instrument patch. The
        // flag must be the same on both sides.
        const bool fx = seed % 3 == 0;
        const PatchFile f = randomPatchFile(seed, fx);
        const std::string text = f.toJson(params()).toString();
        PatchFile back;
        ASSERT_TRUE(PatchFile::fromJson(parseJson(text), params(), fx, back)) << seed;
        EXPECT_EQ(back.name, f.name);
        EXPECT_EQ(back.author, f.author);
        EXPECT_EQ(back.category, f.category);
        EXPECT_EQ(back.comment, f.comment);
        EXPECT_EQ(back.values, f.values) << seed;
        expectSamePatch(back.patch, f.patch);
        // Writing the read patch again must give the same text, which also catches differences
        // that the comparisons above do not look at.
        EXPECT_EQ(back.toJson(params()).toString(), text) << seed;
        // EXPECT failures do not end the loop, so it stops here at the first bad seed and names
        // it.
        if (HasFailure()) {
            ADD_FAILURE() << "seed " << seed;
            break;
        }
    }
}

TEST(PatchFileTest, WrittenForm)
{
    PatchFile f;
    f.name = "Bass";
    f.values = params().defaults();
    const int macro1 = params().find("macro1");
    ASSERT_GE(macro1, 0);
    f.values[size_t(macro1)] = 0.3f;
    f.patch = PatchData::makeDefault(false);
    f.patch.fx[5].kind = 3; // no node for slot 5: not written
    f.patch.graph.addNode(NodeKind::Effect, 12, 0, 0);
    f.patch.fx[12].kind = 2;
    f.patch.osc[1].name = "orphan"; // no path: nothing of it written
    const Json j = f.toJson(params());

    EXPECT_EQ(j.get("format").s(), "vantile-patch");
    EXPECT_EQ(j.get("version").num, 1.0);
    // Empty texts are written too, and the keys appear in alphabetical order.
    EXPECT_EQ(j.get("meta").toString(), R"({"author":"","category":"","comment":"","name":"Bass"})");
    EXPECT_EQ(j.get("params").size(), size_t(params().size()));
    // Nine significant digits are enough to get any float back exactly. 0.3f is not quite 0.3,
    // which is why the text reads 0.300000012.
    EXPECT_NE(j.toString().find(R"("macro1":0.300000012)"), std::string::npos);
    const Json& p = j.get("patch");
    EXPECT_EQ(p.get("fx").toString(), R"({"12":{"kind":2}})");
    EXPECT_EQ(p.get("osc")[1].toString(), "{}");
    // These two are left out while they hold their defaults. The sections in the list below are
    // written even when nothing in them was changed.
    EXPECT_FALSE(p.has("lockMatrix"));
    EXPECT_FALSE(p.has("synSlots"));
    for (const char* key : {"routes", "macroNames", "graph", "env", "lfo", "shaper", "arp", "glitch", "robin",
                            "randomizer", "chop", "noise", "midiMap", "ui"})
        EXPECT_TRUE(p.has(key)) << key;
    EXPECT_EQ(p.get("lfo").size(), 10u);
    EXPECT_EQ(p.get("shaper").size(), 4u);

    PatchFile back;
    ASSERT_TRUE(PatchFile::fromJson(j, params(), false, back));
    EXPECT_EQ(back.values[size_t(macro1)], 0.3f);
    EXPECT_EQ(back.patch.fx[12].kind, 2);
    // The kind set for slot 5 was not written, so the slot reads back as empty.
    EXPECT_EQ(back.patch.fx[5].kind, 0);
}

// Files that are refused leave the caller's record alone.
TEST(PatchFileTest, RefusedFiles)
{
    // The root must be an object and the format text must match exactly, including case and
    // spaces. The version is rounded before it is compared with 1, so 1.5 counts as 2 and is
    // refused while 1.4 below counts as 1.
    const char* refused[] = {
        R"([])",
        R"("vantile-patch")",
        R"({"version":1})",
        R"({"format":"vantile-patch ","version":1})",
        R"({"format":"Vantile-patch"})",
        R"({"format":"vantile-patch","version":1.5})",
        R"({"format":"vantile-patch","version":2})",
        R"({"format":"vantile-patch","version":1e300})",
    };
    for (const char* text : refused) {
        PatchFile out;
        out.name = "kept";
        EXPECT_FALSE(PatchFile::fromJson(parseJson(text), params(), false, out)) << text;
        EXPECT_EQ(out.name, "kept");
    }
    // A version that is missing or not a number does not block the file: the text "9" passes
    // although the number 9 would be too new. Low and negative versions pass as well.
    const char* accepted[] = {
        R"({"format":"vantile-patch"})",
        R"({"format":"vantile-patch","version":1.4})",
        R"({"format":"vantile-patch","version":"9"})",
        R"({"format":"vantile-patch","version":true})",
        R"({"format":"vantile-patch","version":-7})",
    };
    for (const char* text : accepted) {
        PatchFile out;
        EXPECT_TRUE(PatchFile::fromJson(parseJson(text), params(), true, out)) << text;
        // With neither parameters nor a patch section, the result is the default patch for the
        // given kind, here an effect.
        EXPECT_EQ(out.values, params().defaults());
        EXPECT_EQ(out.patch.graph, Graph::makeDefault(true));
    }
}

TEST(PatchFileTest, ParamRepairs)
{
    const vtl::ParamTable& table = params();
    const int gain = table.find("master_gain");
    const int macro = table.find("macro4");
    const int count = table.find("voice_count");
    ASSERT_GE(gain, 0);
    ASSERT_GE(macro, 0);
    ASSERT_GE(count, 0);
    const vtl::ParamSpec& g = table.specs[size_t(gain)];

    Json j = parseJson(R"({"format":"vantile-patch","version":1,"meta":{"name":5,"author":"me"},
                       "params":{"unknown_id":3,"macro4":true,"voice_count":1e300,"master_gain":-1e300}})");
    PatchFile f;
    ASSERT_TRUE(PatchFile::fromJson(j, table, false, f));
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.author, "me");
    ASSERT_EQ(f.values.size(), size_t(table.size()));
    // A boolean is not taken as a number, so macro4 keeps its default. Numbers far beyond the
    // float range are clamped to the limits of the parameter, not dropped, and the unknown id is
    // ignored.
    EXPECT_EQ(f.values[size_t(macro)], table.specs[size_t(macro)].def);
    EXPECT_EQ(f.values[size_t(count)], table.specs[size_t(count)].max);
    // Takes the smaller of the two limits, so the check also holds for a parameter whose range is
    // given in reverse.
    EXPECT_EQ(f.values[size_t(gain)], std::min(g.min, g.max));

    // Not-a-number is absent: the default stays.
    Json& values = j["params"];
    // Set on the tree directly, since JSON text has no way to write not-a-number or infinity.
    values["master_gain"] = std::numeric_limits<double>::quiet_NaN();
    values["voice_count"] = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(PatchFile::fromJson(j, table, false, f));
    // f still holds the clamped value from the first read. Getting the default shows that a read
    // starts from the defaults and not from what the record held before. Infinity, unlike
    // not-a-number, is clamped like a large number.
    EXPECT_EQ(f.values[size_t(gain)], g.def);
    EXPECT_EQ(f.values[size_t(count)], table.specs[size_t(count)].max);
}

TEST(PatchFileTest, SectionRepairs)
{
    // Wraps one patch section in an otherwise valid file and returns what was read. A damaged
    // section must not make the whole file fail, so success is expected each time.
    auto read = [](const std::string& patch, bool fx = false) {
        PatchFile f;
        EXPECT_TRUE(
            PatchFile::fromJson(parseJson(R"({"format":"vantile-patch","patch":)" + patch + "}"), params(), fx, f))
            << patch;
        return f.patch;
    };

    // A patch section of the wrong type counts as missing, and the flag then picks the default
    // graph.
    EXPECT_EQ(read(R"("text")", true).graph, Graph::makeDefault(true));
    EXPECT_EQ(read(R"({})").graph, Graph::makeDefault(false));
    EXPECT_EQ(read(R"({"graph":{"nodes":[{"id":4,"kind":5}]}})").graph.nodes.size(), 2u);

    // "fx" keys are read like atoi, without overflow.
    const PatchData fx = read(
        R"({"fx":{"3":{"kind":4}," 7x":{"kind":7},"+9":{"kind":9},"48":{"kind":1},"-1":{"kind":1},
                  "99999999999999999999999":{"kind":1},"-0":{"kind":6},"q":{"kind":5}}})");
    // Leading blanks, a plus sign and trailing letters are accepted, so " 7x" is slot 7 and "+9"
    // is slot 9. Keys outside 0 to 47 are ignored.
    EXPECT_EQ(fx.fx[3].kind, 4);
    EXPECT_EQ(fx.fx[7].kind, 7);
    EXPECT_EQ(fx.fx[9].kind, 9);
    EXPECT_EQ(fx.fx[0].kind, 5); // "-0" then "q", both slot 0, in key order
    // Slot 1 would be filled if "-1" lost its sign, and slot 47 if 48 or the very long key were
    // clamped to the last slot.
    for (int s : {1, 47})
        EXPECT_EQ(fx.fx[size_t(s)].kind, 0);

    const PatchData links = read(
        R"({"midiMap":[{"cc":128,"param":"a"},{"cc":3},{"cc":7.5,"param":"b","min":2},{"cc":-0.4,"param":"c","ch":1e300},
                       {"cc":1,"param":"d","min":1e300,"max":-1e999},"junk",{"cc":1e300,"param":"e"}]})");
    // Three of seven entries remain. Controllers 128 and 1e300 are out of range, one entry has no
    // parameter and "junk" is no object. Controllers are rounded first, so 7.5 becomes 8 and -0.4
    // becomes 0 and both stay.
    ASSERT_EQ(links.midiMap.size(), 3u);
    EXPECT_EQ(links.midiMap[0].cc, 8);
    EXPECT_EQ(links.midiMap[0].ch, -1);
    EXPECT_EQ(links.midiMap[0].min, 2.0f);
    EXPECT_EQ(links.midiMap[0].max, 1.0f);
    EXPECT_EQ(links.midiMap[0].index, -1);
    EXPECT_EQ(links.midiMap[1].cc, 0);
    // A channel too large for an int ends at INT_MAX instead of wrapping.
    EXPECT_EQ(links.midiMap[1].ch, INT_MAX);
    // Limits that a float cannot hold give the usual 0 and 1, even though -1e999 was given as the
    // maximum.
    EXPECT_EQ(links.midiMap[2].min, 0.0f);
    EXPECT_EQ(links.midiMap[2].max, 1.0f);

    struct SynCase {
        const char* value;
        int want;
    };
    // Numbers are rounded and then held within 0 to 3, so 2.6 and 7 both give 3 and -1 gives 0. A
    // quoted number counts as 0, but true counts as 1.
    for (const SynCase& c : {SynCase{"2.6", 3}, {"7", 3}, {"-1", 0}, {"\"2\"", 0}, {"true", 1}, {"1e300", 3}})
        EXPECT_EQ(read(std::string(R"({"synSlots":)") + c.value + "}").synSlots, c.want) << c.value;

    const PatchData osc = read(
        R"({"osc":[{},{"frames":100,"strike":-3},5,{"frames":1e300,"strike":2.5,"path":"p","waterfall":1},
                   {"strike":1e300}]})");
    // Missing frames give 2048, and given ones are clamped: 100 to 256 and 1e300 to 2048. Strike
    // is rounded and has a floor of -1, so -3 gives -1 and 2.5 gives 3. The plain 5 in third place
    // leaves that oscillator at its defaults without shifting the later ones.
    EXPECT_EQ(osc.osc[0].frames, 2048);
    EXPECT_EQ(osc.osc[1].frames, 256);
    EXPECT_EQ(osc.osc[1].strike, -1);
    EXPECT_EQ(osc.osc[2], vtl::OscPatchData());
    EXPECT_EQ(osc.osc[3].frames, 2048);
    EXPECT_EQ(osc.osc[3].strike, 3);
    EXPECT_TRUE(osc.osc[3].waterfall);
    EXPECT_EQ(osc.osc[4].strike, INT_MAX);

    const PatchData misc = read(
        R"({"macroNames":["A",3,"C"],"env":{"count":40},"lfo":[5,{"current":3}],"robin":[],"lockMatrix":0.5,
            "ui":[1],"noise":[{"path":7},{"path":"n"}],"routes":[{"src":64,"dst":"macro1"},{"src":64,"dst":"nope"}]})");
    // Entries of the wrong type fall back to their defaults and keep their place, so "C" stays the
    // third name. The count 40 is cut to 32, any non-zero number such as 0.5 turns lockMatrix on,
    // and an array given for ui is replaced by an object.
    EXPECT_EQ(misc.macroNames[0], "A");
    EXPECT_EQ(misc.macroNames[1], "");
    EXPECT_EQ(misc.macroNames[2], "C");
    EXPECT_EQ(misc.env.count, 32);
    EXPECT_EQ(misc.lfo[0].current, 0);
    EXPECT_EQ(misc.lfo[1].current, 3);
    EXPECT_EQ(misc.robin, vtl::flow::RobinData());
    EXPECT_TRUE(misc.lockMatrix);
    EXPECT_TRUE(misc.ui.isObject());
    EXPECT_EQ(misc.noise[0].path, "");
    EXPECT_EQ(misc.noise[1].path, "n");
    ASSERT_EQ(misc.routes.size(), 1u); // the unbound route is dropped by the binding
    EXPECT_EQ(misc.routes[0].dstIndex, params().find("macro1"));
}
