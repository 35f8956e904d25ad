/*
 * Checks the edits made to a card's live value block together with its record of twelve slots.
 * Switching slots first stores the live block in the current slot, then loads the target from
 * index 2 on if its stored list is complete, and then moves the current index. The chain helpers
 * edit a list of slot indexes that is never emptied and holds at most eight. The Shaper helpers
 * work on lanes, whose data is split between the live block, the lane records in each slot and the
 * stored value lists, so a lane swap has to touch all three.
 */
#include "flow/CardSlots.h"
#include "FlowTestUtil.h"
#include "flow/FlowParams.h"
#include "flow/LaneDesc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace vtl::flow;

namespace {

std::vector<float> defaultsOf(Card card)
{
    return flowDefaults(card);
}

// Block index of a suffix; the test fails on an unknown one.
int slotParam(Card card, const char* suffix)
{
    // ASSERT_GE cannot be used here, since it returns without a value on failure and so needs a
    // void function.
    const int k = flowParamIndex(card, suffix);
    EXPECT_GE(k, 0) << suffix;
    return k;
}

using vtl::test::tail;

} // namespace

TEST(CardSlotsTest, SwitchStoresLoadsAndKeepsOnAndMix)
{
    ArpData d;
    std::vector<float> v = defaultsOf(Card::Arp);
    v[0] = 1.0f;
    v[1] = 40.0f;
    v[size_t(slotParam(Card::Arp, "swing"))] = 77.0f;
    const std::vector<float> slot0 = v;

    // Slot 3 is empty: the live values stay and slot 3 stays empty.
    switchSlot(Card::Arp, &d, v.data(), 3);
    // The stored list is the whole block, so on and mix go into the slot although a later load
    // skips them.
    EXPECT_EQ(d.slots[0].knobs, slot0);
    EXPECT_TRUE(d.slots[3].knobs.empty());
    EXPECT_EQ(v, slot0);
    EXPECT_EQ(d.current, 3);
    // A chain with a single entry follows the switch; compare the two-entry chain at the end of
    // this test.
    EXPECT_EQ(d.chain, std::vector<int32_t>{3});

    // Back to 0: slot 3 is stored, slot 0 comes back from index 2 on.
    v[0] = 0.0f;
    // Mix and on differ from those in slot 0, so a load that started below index 2 would show.
    v[1] = 20.0f;
    v[size_t(slotParam(Card::Arp, "swing"))] = 10.0f;
    const std::vector<float> slot3 = v;
    switchSlot(Card::Arp, &d, v.data(), 0);
    EXPECT_EQ(d.slots[3].knobs, slot3);
    EXPECT_EQ(tail(v), tail(slot0));
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 20.0f);
    EXPECT_EQ(d.chain, std::vector<int32_t>{0});

    // A longer chain is left alone; a stored current out of range is clamped first.
    d.chain = {0, 2};
    // 40 is clamped to 11, the last slot, so the live values must be stored there before current
    // becomes 5.
    d.current = 40;
    switchSlot(Card::Arp, &d, v.data(), 5);
    EXPECT_EQ(d.chain, (std::vector<int32_t>{0, 2}));
    // Slot 5 is empty, so nothing was loaded and v still holds what was stored.
    EXPECT_EQ(d.slots[11].knobs, v);
    EXPECT_EQ(d.current, 5);
}

TEST(CardSlotsTest, SwitchIgnoresBadArguments)
{
    struct Case {
        const char* what;
        int n;
        bool nullRecord;
        Card card;
    };
    // Each row breaks one argument and keeps the others valid, so a row can pass only through its
    // own check. The record is a GlitchData throughout, which makes Card::Arp a mismatch.
    const Case cases[] = {
        {"n = 12", 12, false, Card::Glitch},      {"n = -1", -1, false, Card::Glitch},
        {"null record", 2, true, Card::Glitch},   {"record of another card", 2, false, Card::Arp},
        {"card out of range", 2, false, Card(7)},
    };
    for (const Case& c : cases) {
        GlitchData d;
        d.current = 17; // not even clamped
        d.chain = {4};
        const GlitchData before = d;
        std::vector<float> v = defaultsOf(Card::Glitch);
        // One value off its default, so that an unwanted reset to the defaults would show as well.
        v[5] = 0.25f;
        const std::vector<float> vBefore = v;
        // The cast gives the null pointer a type, so it still converts to a record of the Glitch
        // kind.
        switchSlot(c.card, c.nullRecord ? CardRecord(static_cast<GlitchData*>(nullptr)) : CardRecord(&d), v.data(),
                   c.n);
        EXPECT_EQ(d, before) << c.what;
        EXPECT_EQ(v, vBefore) << c.what;
    }
}

TEST(CardSlotsTest, SwitchStoresShaperLaneFlagsGlitchEffectsAndRobinLists)
{
    ShaperData s;
    std::vector<float> sv = defaultsOf(Card::Shaper);
    // Suffixes count lanes from 1 while the record counts from 0: l3_on and l8_on must arrive at
    // lanes 2 and 7.
    sv[size_t(slotParam(Card::Shaper, "l3_on"))] = 1.0f;
    sv[size_t(slotParam(Card::Shaper, "l8_on"))] = 0.6f;
    sv[size_t(slotParam(Card::Shaper, "l1_on"))] = 0.5f; // not above 0.5
    s.slots[0].lanes[1].on = true;                       // overwritten by the live value
    switchSlot(Card::Shaper, &s, sv.data(), 1);
    for (int l = 0; l < 8; ++l)
        EXPECT_EQ(s.slots[0].lanes[size_t(l)].on, l == 2 || l == 7) << l;
    EXPECT_EQ(s.slots[0].knobs.size(), 162u);

    GlitchData g;
    std::vector<float> gv = defaultsOf(Card::Glitch);
    // Cleared explicitly so that the expected flags do not depend on this switch's default.
    gv[size_t(slotParam(Card::Glitch, "repOn"))] = 0.0f;
    gv[size_t(slotParam(Card::Glitch, "gateOn"))] = 1.0f;
    gv[size_t(slotParam(Card::Glitch, "sctOn"))] = 1.0f;
    switchSlot(Card::Glitch, &g, gv.data(), 4);
    // The flags are derived from the live switches at store time; the two raised above land at
    // indexes 3 and 7.
    const std::array<bool, 8> fx = {false, false, false, true, false, false, false, true};
    EXPECT_EQ(g.slots[0].fx, fx);

    RobinData r;
    std::vector<float> rv = defaultsOf(Card::Robin);
    rv[size_t(slotParam(Card::Robin, "vary"))] = 33.0f;
    // A Robin slot is a plain list of 36 values, so a complete one has to be put there for the
    // switch to load it.
    r.slots[6] = defaultsOf(Card::Robin);
    switchSlot(Card::Robin, &r, rv.data(), 6);
    EXPECT_EQ(r.slots[0].size(), 36u);
    EXPECT_EQ(r.slots[0][size_t(slotParam(Card::Robin, "vary"))], 33.0f);
    EXPECT_EQ(rv, defaultsOf(Card::Robin)); // loaded from the complete slot 6

    // A stored list of the wrong length is an empty slot.
    r.slots[2] = {1.0f, 2.0f, 3.0f};
    rv[size_t(slotParam(Card::Robin, "vary"))] = 12.0f;
    // Current is 6 now, so the live block is stored there, and the three-value list in slot 2 must
    // not be copied into it.
    const std::vector<float> live = rv;
    switchSlot(Card::Robin, &r, rv.data(), 2);
    EXPECT_EQ(rv, live);
}

TEST(CardSlotsTest, ChainEdits)
{
    std::vector<int32_t> c{0};
    for (int n = 1; n < 8; ++n)
        EXPECT_TRUE(chainAppend(c, n));
    EXPECT_EQ(c.size(), 8u);
    // 1 is a valid slot, and already in the chain, so the refusal is due to the length of eight
    // alone.
    EXPECT_FALSE(chainAppend(c, 1)); // full
    std::vector<int32_t> shortChain{0};
    EXPECT_FALSE(chainAppend(shortChain, 12));
    EXPECT_FALSE(chainAppend(shortChain, -1));
    EXPECT_TRUE(chainAppend(shortChain, 11));
    EXPECT_EQ(shortChain, (std::vector<int32_t>{0, 11}));

    struct Case {
        std::vector<int32_t> chain;
        int i;
        int n;
        std::vector<int32_t> want;
    };
    // Here n counts slots from 1: 3 stores 2, and 13 is limited to 12 and stores 11. An n of 0 or
    // below removes the entry, unless it is the last one left. An index i outside the chain
    // changes nothing.
    const Case sets[] = {
        {{0, 1}, 1, 13, {0, 11}}, {{0, 1}, 0, 12, {11, 1}}, {{0, 1}, 0, 1, {0, 1}},
        {{0, 1}, 1, 3, {0, 2}},   {{0, 1}, 0, 0, {1}},      {{0, 1}, 1, -5, {0}},
        {{4}, 0, 0, {4}},         {{0, 1}, 2, 3, {0, 1}},   {{0, 1}, -1, 3, {0, 1}},
    };
    for (const Case& s : sets) {
        std::vector<int32_t> chain = s.chain;
        chainSet(chain, s.i, s.n);
        EXPECT_EQ(chain, s.want) << "i " << s.i << " n " << s.n;
    }

    // The n column is not used by these rows. A chain of one entry keeps it, so a chain is never
    // emptied.
    const Case removes[] = {
        {{4}, 0, 0, {4}}, {{1, 2, 3}, 1, 0, {1, 3}}, {{1, 2}, 2, 0, {1, 2}}, {{1, 2}, -1, 0, {1, 2}}};
    for (const Case& s : removes) {
        std::vector<int32_t> chain = s.chain;
        chainRemove(chain, s.i);
        EXPECT_EQ(chain, s.want) << "i " << s.i;
    }
}

TEST(CardSlotsTest, AddCardToChainSwitchesOnAndFindsAPlayingLane)
{
    auto kindAt = [](int lane) { return size_t(shaperLaneIndex(lane, Shaper::Kind)); };
    auto onAt = [](int lane) { return size_t(shaperLaneIndex(lane, Shaper::LaneOn)); };
    auto lanesOn = [&](const std::vector<float>& v) {
        std::vector<int> on;
        for (int l = 0; l < 8; ++l)
            if (v[onAt(l)] > 0.5f)
                on.push_back(l);
        return on;
    };

    // Lane 1 starts as VOL; move it away so that lane 3 is the first VOL lane.
    std::vector<float> v = defaultsOf(Card::Shaper);
    v[0] = 0.0f;
    v[1] = 30.0f;
    v[kindAt(0)] = 2.0f;
    v[kindAt(3)] = 0.0f;
    // A second VOL lane further up, to show that the search stops at the first one, lane index 3.
    v[kindAt(5)] = 0.0f;
    addCardToChain(Card::Shaper, v.data());
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 100.0f);
    EXPECT_EQ(lanesOn(v), std::vector<int>{3});

    // No VOL lane at all: lane 1 (index 0).
    v = defaultsOf(Card::Shaper);
    // After this no lane is VOL, so the fallback has to pick index 0 whatever its kind.
    v[kindAt(0)] = 4.0f;
    addCardToChain(Card::Shaper, v.data());
    EXPECT_EQ(lanesOn(v), std::vector<int>{0});

    // A lane already plays: nothing more is switched on.
    v = defaultsOf(Card::Shaper);
    // Lane index 0 is still VOL and off here, so it would be switched on if the check for a
    // playing lane were missing.
    v[onAt(6)] = 1.0f;
    addCardToChain(Card::Shaper, v.data());
    EXPECT_EQ(lanesOn(v), std::vector<int>{6});

    // Other cards only switch on.
    std::vector<float> a = defaultsOf(Card::Arp);
    a[1] = 5.0f;
    std::vector<float> want = a;
    want[0] = 1.0f;
    want[1] = 100.0f;
    addCardToChain(Card::Arp, a.data());
    EXPECT_EQ(a, want);
}

TEST(CardSlotsTest, TakingAnotherLanesKindSwapsTheLanes)
{
    ShaperData d;
    std::vector<float> v = defaultsOf(Card::Shaper);
    // Halves are exact in float, so the values can be compared for equality after the swap.
    for (size_t i = 2; i < v.size(); ++i)
        v[i] = float(i) * 0.5f; // every lane value distinct
    for (int l = 0; l < 8; ++l)
        v[size_t(shaperLaneIndex(l, Shaper::Kind))] = float(l);
    v[size_t(shaperLaneIndex(2, Shaper::Kind))] = 5.0f; // lanes 2 and 5 share kind 5: the highest is taken
    const std::vector<float> before = v;
    // Names and points carry the slot number, so data moved between slots instead of between lanes
    // would be noticed.
    for (int s = 0; s < 12; ++s) {
        d.slots[size_t(s)].lanes[0].shape = "zero" + std::to_string(s);
        d.slots[size_t(s)].lanes[5].shape = "five" + std::to_string(s);
        d.slots[size_t(s)].lanes[5].points = {0.0f, float(s), 0.0f};
        d.slots[size_t(s)].lanes[5].on = true;
    }
    d.slots[3].knobs = before;                   // complete: lane values swap
    d.slots[4].knobs = {1.0f, 2.0f, 3.0f, 4.0f}; // incomplete: stays

    // Lane 0 has kind 0 and asks for 5, so it trades places with lane 5, which receives kind 0
    // along with the rest of lane 0's values.
    setShaperLaneKind(d, v.data(), 0, 5);
    for (int p = 0; p < Shaper::kLaneParams; ++p) {
        const auto f = Shaper::LaneParam(p);
        EXPECT_EQ(v[size_t(shaperLaneIndex(0, f))], before[size_t(shaperLaneIndex(5, f))]) << p;
        EXPECT_EQ(v[size_t(shaperLaneIndex(5, f))], before[size_t(shaperLaneIndex(0, f))]) << p;
        EXPECT_EQ(d.slots[3].knobs[size_t(shaperLaneIndex(0, f))], before[size_t(shaperLaneIndex(5, f))]) << p;
    }
    EXPECT_EQ(v[size_t(shaperLaneIndex(2, Shaper::Kind))], 5.0f); // lane 2 untouched
    // The lane records swap in all twelve slots, including those without a stored value list,
    // since the lanes change position for the whole card.
    for (int s = 0; s < 12; ++s) {
        const ShaperSlot& slot = d.slots[size_t(s)];
        EXPECT_EQ(slot.lanes[0].shape, "five" + std::to_string(s));
        EXPECT_EQ(slot.lanes[0].points, (std::vector<float>{0.0f, float(s), 0.0f}));
        EXPECT_TRUE(slot.lanes[0].on);
        EXPECT_EQ(slot.lanes[5].shape, "zero" + std::to_string(s));
        EXPECT_FALSE(slot.lanes[5].on);
    }
    EXPECT_EQ(d.slots[4].knobs, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));

    // The kind it already has, or a lane out of range: nothing.
    const ShaperData kept = d;
    const std::vector<float> keptValues = v;
    // Lane 0 holds kind 5 since the swap. Lane 2 has kind 5 too, yet asking for it again must not
    // swap with that one.
    setShaperLaneKind(d, v.data(), 0, 5);
    setShaperLaneKind(d, v.data(), 8, 3);
    setShaperLaneKind(d, v.data(), -1, 3);
    EXPECT_EQ(d, kept);
    EXPECT_EQ(v, keptValues);
}

TEST(CardSlotsTest, AnUnsharedKindTakesItsDescriptor)
{
    ShaperData d;
    d.current = 2;
    std::vector<float> v = defaultsOf(Card::Shaper);
    // Returns a reference into v, so the checks after the call read the updated block.
    auto lane0 = [&](Shaper::LaneParam p) -> float& { return v[size_t(shaperLaneIndex(0, p))]; };
    lane0(Shaper::Depth) = 12.0f;
    lane0(Shaper::M1) = 3.0f;
    lane0(Shaper::M2) = 4.0f;
    lane0(Shaper::Type) = 9.0f;
    lane0(Shaper::Smooth) = 66.0f;
    lane0(Shaper::LaneOn) = 1.0f;
    lane0(Shaper::Sense) = 7.0f;
    for (ShaperSlot& s : d.slots) {
        s.lanes[0].points = {0.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f};
        s.lanes[0].shape = "Sine";
    }
    // No lane starts on FILT other than lane 3 (index 2); give it another kind.
    v[size_t(shaperLaneIndex(2, Shaper::Kind))] = 9.0f;

    setShaperLaneKind(d, v.data(), 0, int(LaneKind::Filt));
    EXPECT_EQ(lane0(Shaper::Kind), 2.0f);
    // Depth, the K and M values and Type come from the descriptor of the new kind; Smooth, LaneOn
    // and Sense below are the user's and stay.
    EXPECT_EQ(lane0(Shaper::Depth), 100.0f);
    EXPECT_EQ(lane0(Shaper::K1), 30.0f);
    EXPECT_EQ(lane0(Shaper::K2), 0.0f);
    EXPECT_EQ(lane0(Shaper::K3), 0.0f);
    EXPECT_EQ(lane0(Shaper::K4), 0.0f);
    EXPECT_EQ(lane0(Shaper::M1), 0.0f);
    EXPECT_EQ(lane0(Shaper::M2), 0.0f);
    EXPECT_EQ(lane0(Shaper::Type), 0.0f);
    EXPECT_EQ(lane0(Shaper::Smooth), 66.0f);
    EXPECT_EQ(lane0(Shaper::LaneOn), 1.0f);
    EXPECT_EQ(lane0(Shaper::Sense), 7.0f);
    for (int s = 0; s < 12; ++s) {
        const ShaperLane& l = d.slots[size_t(s)].lanes[0];
        // The curve is cleared in the current slot, 2, and nowhere else; the other eleven keep
        // their points and shape name.
        EXPECT_EQ(l.points.empty(), s == 2) << s;
        EXPECT_EQ(l.shape.empty(), s == 2) << s;
    }

    // A kind beyond the last is the last.
    setShaperLaneKind(d, v.data(), 1, 99);
    EXPECT_EQ(v[size_t(shaperLaneIndex(1, Shaper::Kind))], float(kNumLaneKinds - 1));
}
