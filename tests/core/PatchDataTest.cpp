/*
 * Checks the patch record in memory: its default state, how resolve ties routes and MIDI links to
 * the parameter table, and how the filter sends decide which source owns each filter. The owner
 * tests start from a value vector with the sends at zero, raise a few of them and set
 * filt_routing. rackFilterOwners turns that vector into two owner numbers, and regenerateRack is
 * then checked for cables that agree with such owners. Parameter positions are looked up by id, so
 * the tests do not depend on the order of the table.
 */
#include "patch/PatchData.h"
#include "mod/NoiseLayer.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using vtl::Json;
using vtl::MidiLink;
using vtl::ModRoute;
using vtl::ModSrc;
using vtl::params;
using vtl::PatchData;
using namespace vtl::graph;

namespace {

// Index of a registered id, failing the test when it is missing.
int idx(const std::string& id)
{
    const int i = params().find(id);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A missing id is recorded as a failure and its negative index is still returned.
    EXPECT_GE(i, 0) << id;
    return i;
}

// Default values with every oscillator and noise filter send off.
std::vector<float> silentSends()
{
    std::vector<float> values = params().defaults();
    for (const char* osc : {"oscA_", "oscB_", "oscC_", "oscD_", "oscE_", "noise1_", "noise2_"})
        for (const char* f : {"f1", "f2"}) {
            // Unlike idx, a send that is not registered is skipped here without a failure.
            const int i = params().find(std::string(osc) + f);
            if (i >= 0)
                values[size_t(i)] = 0.0f;
        }
    return values;
}

} // namespace

TEST(PatchDataTest, Defaults)
{
    const PatchData d;
    for (const std::string& n : d.macroNames)
        EXPECT_TRUE(n.empty());
    EXPECT_EQ(d.graph, Graph());
    EXPECT_EQ(d.graph.nextId, 1u);
    EXPECT_EQ(d.env.count, 5);
    EXPECT_EQ(d.robin.chain, std::vector<int32_t>{0});
    EXPECT_EQ(d.robin.current, 0);
    EXPECT_EQ(d.randomizer.reach, vtl::flow::Reach::Medium);
    for (const vtl::fx::FxInstanceData& f : d.fx)
        EXPECT_EQ(f.kind, 0);
    for (const vtl::OscPatchData& o : d.osc) {
        EXPECT_EQ(o.frames, 2048);
        EXPECT_EQ(o.strike, -1);
    }
    EXPECT_TRUE(d.midiMap.empty());
    EXPECT_FALSE(d.lockMatrix);
    EXPECT_EQ(d.synSlots, 0);
    EXPECT_TRUE(d.ui.isObject());
    EXPECT_EQ(d.ui.size(), 0u);
}

TEST(PatchDataTest, BuildDefaultsDifferOnlyInTheGraph)
{
    const PatchData inst = PatchData::makeDefault(false);
    const PatchData fx = PatchData::makeDefault(true);
    EXPECT_EQ(inst.graph, Graph::makeDefault(false));
    EXPECT_EQ(fx.graph, Graph::makeDefault(true));
    Json a = inst.toJson();
    Json b = fx.toJson();
    EXPECT_NE(a.get("graph"), b.get("graph"));
    // Blanking the graph on both sides lets the text comparison cover every other section at once,
    // including ones added later to the written form.
    a["graph"] = Json();
    b["graph"] = Json();
    EXPECT_EQ(a.toString(), b.toString());
    PatchData plain;
    Json c = plain.toJson();
    c["graph"] = Json();
    EXPECT_EQ(a.toString(), c.toString());
}

TEST(PatchDataTest, ResolveBindsAndDrops)
{
    PatchData d;
    ModRoute unknown;
    unknown.src = ModSrc::Lfo1;
    unknown.dst = "no_such_param";
    ModRoute unset;
    unset.dst = "macro1";
    ModRoute good;
    good.src = ModSrc::Velocity;
    good.dst = "macro2";
    // Only the third route may survive: the first names no registered parameter and the second has
    // no source.
    d.routes = {unknown, unset, good};

    MidiLink bound{7, 0, "macro3"};
    MidiLink unbound{8, -1, "nope"};
    // A stale index is planted so that the test sees resolve overwrite it with -1. An unbound link
    // stays in the list, while an unbound route is removed.
    unbound.index = 5;
    d.midiMap = {bound, unbound};

    // An effect may not sit in its own bands. In slot 7, {7, 3, 7} becomes {3} and {7} becomes an
    // empty band that keeps its place; in slot 3, {7, 3} becomes {7}.
    d.fx[7].bands = {{7, 3, 7}, {5}, {7}};
    d.fx[3].bands = {{7, 3}};

    d.resolve(params());
    ASSERT_EQ(d.routes.size(), 1u);
    EXPECT_EQ(d.routes[0].dst, "macro2");
    EXPECT_EQ(d.routes[0].dstIndex, idx("macro2"));
    ASSERT_EQ(d.midiMap.size(), 2u);
    EXPECT_EQ(d.midiMap[0].index, idx("macro3"));
    EXPECT_EQ(d.midiMap[1].index, -1);
    EXPECT_EQ(d.fx[7].bands, (std::vector<std::vector<int32_t>>{{3}, {5}, {}}));
    EXPECT_EQ(d.fx[3].bands, (std::vector<std::vector<int32_t>>{{7}}));
}

TEST(PatchDataTest, MacroDisplayName)
{
    PatchData d;
    d.macroNames[8] = "Wobble";
    EXPECT_EQ(vtl::macroDisplayName(d, 0), "Macro 1");
    EXPECT_EQ(vtl::macroDisplayName(d, 8), "Wobble");
    EXPECT_EQ(vtl::macroDisplayName(d, 9), "Macro 10");
    EXPECT_EQ(vtl::macroDisplayName(d, -1), "Macro 0");
    // The shown number is the index plus one, and it has to be formed in a type wider than int:
    // INT_MAX + 1 must give 2147483648 and not overflow.
    EXPECT_EQ(vtl::macroDisplayName(d, INT_MAX), "Macro 2147483648");
}

TEST(PatchDataTest, FilterOwnersFromNoiseAndRouting)
{
    const std::vector<float> silent = silentSends();
    const int noise1f1 = idx(vtl::noise::paramId(0, vtl::noise::F1));
    const int noise2f1 = idx(vtl::noise::paramId(1, vtl::noise::F1));
    const int noise2f2 = idx(vtl::noise::paramId(1, vtl::noise::F2));
    const int routing = idx("filt_routing");

    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> set;
        int want[2];
    };
    // In the wanted pairs -1 means no owner and 5 means noise, whichever of the two noise sources
    // sends. With series routing (0) an unfed filter 2 takes over the owner of filter 1, so {5,
    // -1} turns into {5, 5}.
    const Case cases[] = {
        {"nothing sent, series", {{routing, 0.0f}}, {-1, -1}},
        {"noise 2 to filter 2, parallel", {{noise2f2, 1.0f}, {routing, 1.0f}}, {-1, 5}},
        {"noise 1 to filter 1, series", {{noise1f1, 0.5f}, {routing, 0.0f}}, {5, 5}},
        {"noise 1 to filter 1, parallel", {{noise1f1, 0.5f}, {routing, 1.0f}}, {5, -1}},
        {"noise 2 to filter 1", {{noise2f1, 0.1f}, {routing, 1.0f}}, {5, -1}},
    };
    for (const Case& c : cases) {
        std::vector<float> values = silent;
        for (const auto& [i, v] : c.set)
            values[size_t(i)] = v;
        // 99 is no valid owner, so an entry left unwritten would show up.
        int owners[2] = {99, 99};
        vtl::rackFilterOwners(values, owners);
        EXPECT_EQ(owners[0], c.want[0]) << c.name;
        EXPECT_EQ(owners[1], c.want[1]) << c.name;
    }
    // A value vector too short to hold a parameter reads it as off; a
    // missing "filt_routing" lets filter 2 follow filter 1.
    int owners[2] = {99, 99};
    vtl::rackFilterOwners({}, owners);
    EXPECT_EQ(owners[0], -1);
    EXPECT_EQ(owners[1], -1);
}

TEST(PatchDataTest, FilterOwnersFromOscillators)
{
    ASSERT_GE(params().find("oscA_f1"), 0);
    std::vector<float> values = silentSends();
    values[size_t(idx("oscC_f1"))] = 0.5f;
    values[size_t(idx("oscD_f1"))] = 1.0f;
    values[size_t(idx("oscE_f2"))] = 1.0f; // oscillators E..H are no rack sources
    values[size_t(idx("noise2_f2"))] = 1.0f;
    values[size_t(idx("filt_routing"))] = 1.0f;
    int owners[2];
    vtl::rackFilterOwners(values, owners);
    // C (2) and D (3) both feed filter 1, and the lower number wins even though D sends more.
    // Filter 2 goes to noise, as the send of E does not count.
    EXPECT_EQ(owners[0], 2);
    EXPECT_EQ(owners[1], 5);
    // An oscillator goes before noise: B takes filter 2 with a send of 0.2 although noise 2 sends
    // 1.0.
    values[size_t(idx("oscB_f2"))] = 0.2f;
    vtl::rackFilterOwners(values, owners);
    EXPECT_EQ(owners[1], 1);
}

TEST(PatchDataTest, RegenerateRackUsesTheOwners)
{
    PatchData d = PatchData::makeDefault(false);
    const uint32_t e = d.graph.addNode(NodeKind::Effect, 0, 0, 0);
    // Bit 5 matches owner number 5, so a card lit for noise also takes the filter that noise owns.
    // Parallel routing leaves filter 2 without an owner, which keeps it off this card.
    d.graph.rack.push_back({e, 1 << 5, false}); // lit Noise
    std::vector<float> values = silentSends();
    values[size_t(idx("noise1_f1"))] = 1.0f;
    values[size_t(idx("filt_routing"))] = 1.0f;
    vtl::regenerateRack(d, values);
    // Noise (node 8) and Filter 1 (node 9) feed the card; Filter 2 goes out.
    EXPECT_TRUE(d.graph.hasCable(8, e, CableKind::Audio));
    EXPECT_TRUE(d.graph.hasCable(9, e, CableKind::Audio));
    EXPECT_TRUE(d.graph.hasCable(10, 1, CableKind::Audio));
    EXPECT_TRUE(d.graph.hasCable(e, 1, CableKind::Audio));
}
