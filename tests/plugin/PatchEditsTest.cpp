/*
 * Checks the functions that edit a patch's modulation routes, MIDI links, LFO slots and effect
 * kinds as plain data, without a model or a processor. Each edit changes a PatchData in place.
 * Most tests wrap it in a copy followed by resolution against the parameter table, because
 * resolution fills in destination indices and drops routes that lead nowhere. Where arguments out
 * of range are tried, the edit leaves the patch as it was, and a separate predicate lets a caller
 * find out beforehand. The LFO and effect tests also pass a vector of parameter values, since
 * switches and kinds are parameters as well as patch data.
 */
#include "plugin/PatchEdits.h"

#include "mod/LfoParams.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

namespace edits = vtl::plugin::edits;
using vtl::ModRoute;
using vtl::ModSrc;
using vtl::ParamTable;
using vtl::PatchData;

// What the patch model does with an edit: a copy, the edit, resolution.
PatchData edited(const PatchData& patch, const std::function<void(PatchData&)>& edit)
{
    // The argument itself stays untouched, so a test can run several edits from the same start and
    // compare each result with it.
    PatchData copy = patch;
    edit(copy);
    copy.resolve(vtl::params());
    return copy;
}

ModRoute route(ModSrc src, const std::string& dst, int dstIndex = -1)
{
    // With dstIndex left at -1 the route is known by its id alone, and resolve looks the index up.
    ModRoute r;
    r.src = src;
    r.dst = dst;
    r.dstIndex = dstIndex;
    r.amount = 0.5f;
    return r;
}

struct RoutesFixture {
    const ParamTable& table = vtl::params();
    int gain = table.at("master_gain");
    PatchData patch = PatchData::makeDefault(false);

    RoutesFixture()
    {
        // Routes 0 and 2 share source and destination and differ only in amount, 0.5 against
        // -0.25, so a test can tell which of the two an edit removed.
        patch.routes = {route(ModSrc::Lfo1, "master_gain"), route(ModSrc::Macro1, "voice_tuning"),
                        route(ModSrc::Lfo1, "master_gain")};
        patch.routes[2].amount = -0.25f;
        patch.resolve(table);
    }
};

// The index addRoute reports, once resolution may have dropped the new route.
TEST(PatchEdits, AddRouteReportsIndexAfterResolution)
{
    const RoutesFixture f;
    ASSERT_EQ(f.patch.routes.size(), 3u);
    // index and count are the values expected after resolution; a null dst marks a route that
    // resolution drops.
    struct Case {
        const char* name;
        ModRoute route;
        int index;
        size_t count;
        const char* dst;
    };
    const Case cases[] = {
        {"by id", route(ModSrc::Env1, "master_gain"), 3, 4, "master_gain"},
        {"by index only", route(ModSrc::Env1, "", f.gain), 3, 4, "master_gain"},
        {"unregistered destination", route(ModSrc::Env1, "no_such_param"), 2, 3, nullptr},
        {"no destination", route(ModSrc::Env1, ""), 2, 3, nullptr},
        {"unset source", route(ModSrc::None, "master_gain"), 2, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PatchData after = edited(f.patch, [&](PatchData& p) { edits::addRoute(p, c.route, f.table); });
        // Starting from 3 routes, 4 afterwards give index 3, the new route. With the new route
        // dropped, 3 remain and the result is 2, the last of the old ones, so the index alone does
        // not prove that the route was added.
        EXPECT_EQ(edits::addedRouteIndex(3, int(after.routes.size())), c.index);
        ASSERT_EQ(after.routes.size(), c.count);
        if (c.dst != nullptr) {
            EXPECT_EQ(after.routes.back().dst, c.dst);
            // A route given only by index gains its id, and one given only by id gains its index,
            // so both kinds end up the same.
            EXPECT_EQ(after.routes.back().dstIndex, f.gain);
        }
    }
    const PatchData empty = edited(PatchData::makeDefault(false),
                                   [&](PatchData& p) { edits::addRoute(p, route(ModSrc::Env1, "nope"), f.table); });
    // With no routes before and the new one dropped there is nothing to point at, hence -1, which
    // a caller must rule out before using the result as an index.
    EXPECT_EQ(edits::addedRouteIndex(0, int(empty.routes.size())), -1);
}

TEST(PatchEdits, SetAndRemoveRoutes)
{
    const RoutesFixture f;
    const int tuning = f.table.at("voice_tuning");

    // A destination index wins over the id the route carries.
    const ModRoute byIndex = route(ModSrc::Env1, "x", f.gain);
    // The id "x" names no parameter, yet the route survives resolution, because setRoute takes the
    // id from the table entry at the given index.
    PatchData set = edited(f.patch, [&](PatchData& p) { edits::setRoute(p, 1, byIndex, f.table); });
    EXPECT_EQ(set.routes[1].dst, "master_gain");
    EXPECT_EQ(set.routes[1].src, ModSrc::Env1);
    // Three routes make 0 to 2 valid; 3, one past the end, is refused and does not append.
    EXPECT_FALSE(edits::routeIndexValid(f.patch, 3));
    EXPECT_FALSE(edits::routeIndexValid(f.patch, -1));
    PatchData outside = edited(f.patch, [&](PatchData& p) { edits::setRoute(p, 3, byIndex, f.table); });
    EXPECT_EQ(outside.routes, f.patch.routes);

    // Later routes move down by one, so indices held from before a removal are stale.
    PatchData removed = edited(f.patch, [](PatchData& p) { edits::removeRoute(p, 0); });
    ASSERT_EQ(removed.routes.size(), 2u);
    EXPECT_EQ(removed.routes[0], f.patch.routes[1]);
    EXPECT_EQ(removed.routes[1], f.patch.routes[2]);

    // Removal goes by destination, not by position: routes 0 and 2 both lead to the gain and go
    // together, which leaves the old route 1.
    PatchData toGain = edited(f.patch, [&](PatchData& p) { edits::removeRoutesTo(p, f.gain); });
    ASSERT_EQ(toGain.routes.size(), 1u);
    EXPECT_EQ(toGain.routes[0].dstIndex, tuning);
    PatchData toNothing = edited(f.patch, [&](PatchData& p) { edits::removeRoutesTo(p, tuning + 1000); });
    EXPECT_EQ(toNothing.routes, f.patch.routes);
}

// One link per parameter; the guards refuse controllers and parameters out of range.
TEST(PatchEdits, MidiLinksOnePerParameter)
{
    const ParamTable& table = vtl::params();
    const int gain = table.at("master_gain");
    const int tuning = table.at("voice_tuning");
    PatchData p = PatchData::makeDefault(false);
    // The controller comes first and the parameter second. Repeating the link from 64 to the gain
    // adds no second entry, so three calls leave two links.
    p = edited(p, [&](PatchData& d) { edits::addMidiLink(d, 10, tuning, table); });
    p = edited(p, [&](PatchData& d) { edits::addMidiLink(d, 64, gain, table); });
    p = edited(p, [&](PatchData& d) { edits::addMidiLink(d, 64, gain, table); });
    ASSERT_EQ(p.midiMap.size(), 2u);
    // This refers into p, so it may be read only until p is assigned again further down.
    const vtl::MidiLink& link = p.midiMap[1];
    EXPECT_EQ(link.cc, 64);
    EXPECT_EQ(link.ch, -1);
    EXPECT_EQ(link.param, "master_gain");
    EXPECT_EQ(link.min, 0.0f);
    EXPECT_EQ(link.max, 1.0f);
    EXPECT_EQ(link.index, gain);

    p.midiMap[1].min = 0.3f; // a re-learn starts the range afresh
    p = edited(p, [&](PatchData& d) { edits::addMidiLink(d, 7, gain, table); });
    ASSERT_EQ(p.midiMap.size(), 2u);
    EXPECT_EQ(p.midiMap[1].cc, 7);
    EXPECT_EQ(p.midiMap[1].min, 0.0f);

    // Controllers run from 0 to 127 and parameters from 0 to size - 1, so each pair fails in one
    // argument by a single step. The edit is run as well, to show that it refuses by itself and
    // does not lean on the caller having asked the predicate.
    for (const auto& [cc, param] :
         {std::pair{128, gain}, std::pair{-1, gain}, std::pair{5, table.size()}, std::pair{5, -1}}) {
        EXPECT_FALSE(edits::midiLinkArgsValid(cc, param, table)) << cc << " " << param;
        EXPECT_EQ(edited(p, [&](PatchData& d) { edits::addMidiLink(d, cc, param, table); }).midiMap, p.midiMap);
    }
    EXPECT_TRUE(edits::midiLinkArgsValid(127, gain, table));

    // Links are removed by parameter; the controller number plays no part.
    p = edited(p, [&](PatchData& d) { edits::removeMidiLink(d, gain, table); });
    ASSERT_EQ(p.midiMap.size(), 1u);
    EXPECT_EQ(p.midiMap[0].param, "voice_tuning");
    EXPECT_FALSE(edits::removeMidiLinkArgsValid(table.size(), table));
}

// Each slot remembers the switches it was left with; switching back restores them.
TEST(PatchEdits, LfoSlotsRememberSwitches)
{
    const int lfo = 2;
    const vtl::mod::LfoParamIndex idx = vtl::mod::lfoParamIndex(vtl::params(), lfo);
    using K = vtl::mod::LfoParamIndex;
    // A switch that is not registered has a negative index. Cast to size_t below, that would read
    // far outside the value vector, so the test stops here instead.
    for (int k : {int(K::Mode), int(K::Loop), int(K::Uni), int(K::Dir)})
        ASSERT_GE(idx[k], 0) << "LFO switch " << k << " is not registered";

    // The two sets of values disagree in mode, loop, direction and the Uni switch, so a switch
    // that was not carried over would show.
    std::vector<float> v0 = vtl::params().defaults();
    v0[size_t(idx[K::Mode])] = 1.0f;
    v0[size_t(idx[K::Loop])] = 1.0f;
    std::vector<float> v5 = vtl::params().defaults();
    v5[size_t(idx[K::Mode])] = 2.0f;
    v5[size_t(idx[K::Uni])] = 1.0f;
    v5[size_t(idx[K::Dir])] = 2.0f;

    PatchData p = PatchData::makeDefault(false);
    // lfoSwitches packs the switches of one LFO into a single number, the form in which a slot
    // stores them.
    p.lfo[lfo].slots[5].bits = edits::lfoSwitches(v5, lfo);
    ASSERT_EQ(p.lfo[lfo].current, 0);

    // Slot 0 -> 5: slot 0 keeps v0's switches, v5's come back.
    const int bits0 = edits::lfoSwitches(v0, lfo);
    ASSERT_NE(bits0, 0);
    // The bits passed in belong to the slot being left, not to the one selected. They must
    // therefore be taken from the values before those are overwritten by the restore.
    p = edited(p, [&](PatchData& d) { edits::selectLfoSlot(d, lfo, 5, bits0); });
    EXPECT_EQ(p.lfo[lfo].current, 5);
    EXPECT_EQ(p.lfo[lfo].slots[0].bits, bits0);
    std::vector<float> v = v0;
    // The restore only reports pairs of parameter index and value; the caller has to write them.
    const auto changes = edits::lfoSlotRestore(p, lfo, v);
    EXPECT_FALSE(changes.empty());
    for (const auto& [i, x] : changes)
        v[size_t(i)] = x;
    EXPECT_EQ(edits::lfoSwitches(v, lfo), edits::lfoSwitches(v5, lfo));
    // Loop was 1 in v0 and comes back as 0, so switches that are off are restored too, not just
    // those that are on.
    EXPECT_EQ(v[size_t(idx[K::Loop])], 0.0f);

    // 5 -> 0 gives v0 back exactly.
    const int bits5 = edits::lfoSwitches(v, lfo);
    p = edited(p, [&](PatchData& d) { edits::selectLfoSlot(d, lfo, 0, bits5); });
    for (const auto& [i, x] : edits::lfoSlotRestore(p, lfo, v))
        v[size_t(i)] = x;
    // The whole vector is compared, which also shows that parameters other than the switches were
    // left alone.
    EXPECT_EQ(v, v0);

    // A slot that remembers nothing changes no value.
    p = edited(p, [&](PatchData& d) { edits::selectLfoSlot(d, lfo, 9, bits0); });
    EXPECT_TRUE(edits::lfoSlotRestore(p, lfo, v).empty());

    // Indices count from 0 while the name shown counts from 1: LFO 2, slot 5 reads "LFO 3 slot 6".
    EXPECT_EQ(edits::lfoSlotGroupName(2, 5), "LFO 3 slot 6");
    for (const auto& [l, s] : {std::pair{10, 0}, std::pair{-1, 0}, std::pair{0, 12}, std::pair{0, -1}}) {
        EXPECT_FALSE(edits::lfoSlotArgsValid(l, s));
        // Comparing the JSON covers the whole patch, so neither the current slot nor any stored
        // bits can have changed unseen.
        const PatchData same = edited(p, [&](PatchData& d) { edits::selectLfoSlot(d, l, s, bits0); });
        EXPECT_EQ(same.toJson(), p.toJson());
    }
}

// Host automation of a slot's kind parameter gives the slot fresh data of
// the new kind, also when it moves back.
TEST(PatchEdits, EffectKindFollowsKindParameter)
{
    ParamTable table;
    // Takes index 0, so that the kind parameter gets another one and mixing up the two would show.
    table.addFloat("other", "Other", 0.0f, 1.0f, 0.0f, "", 1.0f);
    const int kind3 = table.addInt("fx03_kind", "FX 3 Kind", 0, 15, 2);
    std::array<int32_t, PatchData::kFxSlots> kindParams;
    // -1 marks a slot without a kind parameter. Here only slot 2 has one, which is fx03 because
    // the ids count from 1.
    kindParams.fill(-1);
    kindParams[2] = kind3;

    PatchData start = PatchData::makeDefault(true);
    start.fx[2].kind = 2;
    start.fx[2].ir = "room.wav";
    start.fx[5].kind = 9; // no kind parameter: never touched
    start.fx[5].ir = "kept.wav";

    struct Case {
        const char* name;
        float value;
        bool differs;
        int kind;
        bool dataKept;
    };
    const Case cases[] = {
        {"same kind", 2.0f, false, 2, true},
        {"2 to 5", 5.0f, true, 5, false},
        {"above the kinds", 20.0f, true, 15, false},
        {"below the kinds", -3.0f, true, 0, false},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), false, 2, true},
        {"infinite", std::numeric_limits<float>::infinity(), false, 2, true},
        // Compared rounded, applied truncated: no new kind, no lost data.
        {"2.5", 2.5f, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> values = table.defaults();
        values[size_t(kind3)] = c.value;
        // For 2.5 the comparison rounds to 3 and sees a difference from 2, while the sync cuts to
        // 2 and changes nothing. A true result therefore means that a sync is due, not that the
        // slot's data will be replaced.
        EXPECT_EQ(edits::fxKindsDiffer(start, values, kindParams), c.differs);
        PatchData p = start;
        edits::syncFxKinds(p, values, kindParams);
        EXPECT_EQ(p.fx[2].kind, c.kind);
        EXPECT_EQ(p.fx[2].ir, c.dataKept ? "room.wav" : "");
        EXPECT_EQ(p.fx[5].kind, 9);
        EXPECT_EQ(p.fx[5].ir, "kept.wav");
    }

    // 2 -> 5 -> 2: the slot comes back as a fresh kind-2 slot, not the old data.
    std::vector<float> values = table.defaults();
    PatchData p = start;
    values[size_t(kind3)] = 5.0f;
    // This sync in between is what loses the old data. Without it the kind would still be 2 when
    // the value returns to 2, and room.wav would stay.
    edits::syncFxKinds(p, values, kindParams);
    values[size_t(kind3)] = 2.0f;
    EXPECT_TRUE(edits::fxKindsDiffer(p, values, kindParams));
    edits::syncFxKinds(p, values, kindParams);
    EXPECT_EQ(p.fx[2].kind, 2);
    EXPECT_EQ(p.fx[2].ir, "");

    // A value vector too short for the kind parameter counts as no value.
    EXPECT_FALSE(edits::fxKindsDiffer(start, {}, kindParams));
}

} // namespace
