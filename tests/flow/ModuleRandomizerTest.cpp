/*
 * Checks the random rolls of parameters, arpeggiator patterns and shaper shapes. Parameter rolls
 * take index ranges found by id prefix, a reach that sets how far values move, and a generator,
 * and return how many values changed. Some tests measure limits and frequencies over many rolls on
 * small tables built here. Others replay the same draws through a separate generator and compare
 * both the result and the final generator state, so the order and number of draws are part of what
 * is fixed: one draw more or less shifts everything after it.
 */
#include "core/Params.h"
#include "core/Rng.h"
#include "flow/ArpData.h"
#include "flow/FlowParams.h"
#include "flow/Randomizer.h"
#include "flow/ShapeLibrary.h"
#include "flow/ShaperData.h"
#include "patch/ModuleRoll.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace vtl;
using namespace vtl::flow;

namespace {

// The generator as documented, written out apart from vtl::Rng: xorshift
// 12/25/27, output state * 0x2545F4914F6CDD1D, floats from its top 24 bits.
struct RefGen {
    // The raw state, compared directly with Rng::state() at the end of a replay.
    uint64_t s;

    // Advances the state without producing an output. The shifts work on the value the previous
    // one left, so their order can't change.
    void step()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
    }
    uint64_t out()
    {
        step();
        return s * 0x2545F4914F6CDD1Dull;
    }
    // Shifting by 40 leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives 0 up to
    // 16777215/16777216, so 1 is not reached.
    float draw() { return float(out() >> 40) / 16777216.0f; }
    // Takes one output and reduces it by remainder, giving 0 to m - 1; m must not be 0.
    uint64_t below(uint64_t m) { return out() % m; }
};

// A small registry for tests that need known ranges, skews and names instead of the real
// parameters.
struct Table {
    ParamTable t;

    // Returns what the registry's add gives, which the tests use as the index of the parameter in
    // the value vector.
    int add(const std::string& id, const std::string& name, float min, float max, float def, float skew = 1.0f,
            float step = 0.0f)
    {
        ParamSpec s = floatSpec(min, max, def, "", skew);
        s.id = id;
        s.name = name;
        s.step = step;
        return t.add(s);
    }
};

// Maps a value to its place from 0 to 1 on the skewed scale, where spreads, caps and floors are
// measured. With range 0 to 100 and skew 0.5, the value 25 gives 0.25^0.5 = 0.5.
float position(const ParamSpec& p, float v)
{
    return std::pow((v - p.min) / (p.max - p.min), p.skew);
}

// The inverse of position: with the same range and skew, 0.5 gives 0.5^2 = 0.25 of the range, so
// 25.
float valueAt(const ParamSpec& p, float pos)
{
    return p.min + (p.max - p.min) * std::pow(pos, 1.0f / p.skew);
}

// A range is a first index and a count, so this one covers the whole table.
std::vector<ParamRange> all(const ParamTable& t)
{
    return {{0, t.size()}};
}

} // namespace

TEST(ModuleRandomizerTest, ReachNamesAndSpreads)
{
    struct Case {
        int reach;
        const char* name;
        float spread;
    };
    // The name is clamped at both ends, but the spread is not: -1 is called "Light" and yet has
    // the full spread of 1, not Light's 0.06.
    const Case cases[] = {{-1, "Light", 1.0f}, {0, "Light", 0.06f}, {1, "Medium", 0.18f}, {2, "Heavy", 0.4f},
                          {3, "Wild", 1.0f},   {4, "Crazy", 1.0f},  {7, "Crazy", 1.0f}};
    for (const Case& c : cases) {
        EXPECT_STREQ(reachName(Reach(c.reach)), c.name) << c.reach;
        EXPECT_FLOAT_EQ(reachSpread(Reach(c.reach)), c.spread) << c.reach;
    }
    EXPECT_EQ(randomizerTargetsText({}), "Not connected");
    EXPECT_EQ(randomizerTargetsText({"A", "B"}), "A, B");
    EXPECT_EQ(randomizerTargetsText({"Arp 1"}), "Arp 1");
}

TEST(ModuleRandomizerTest, RangesFollowThePrefix)
{
    const ParamTable& reg = params();
    EXPECT_EQ(moduleRanges(reg, ""), (std::vector<ParamRange>{{0, reg.size()}}));
    // The ids with this prefix are contiguous in the registry, so they form one range of 39
    // parameters.
    EXPECT_EQ(moduleRanges(reg, "arp1_"), (std::vector<ParamRange>{{flowParamBase(reg, Card::Arp, 0), 39}}));
    EXPECT_TRUE(moduleRanges(reg, "nothing_has_this").empty());

    Table t;
    for (const char* id : {"a_1", "b_1", "a_2", "a_3", "ab"})
        t.add(id, id, 0, 1, 0);
    // The matches sit at 0, 2 and 3. Neighbours join into one range, and b_1 at index 1 splits
    // them, giving one parameter from 0 and two from 2. The shorter prefix "a" also takes "ab" at
    // index 4, so its second range grows to three.
    EXPECT_EQ(moduleRanges(t.t, "a_"), (std::vector<ParamRange>{{0, 1}, {2, 2}}));
    EXPECT_EQ(moduleRanges(t.t, "a"), (std::vector<ParamRange>{{0, 1}, {2, 3}}));
}

TEST(ModuleRandomizerTest, EmptyRangesChangeNothingButGrowTheValues)
{
    std::vector<float> v{1.0f, 2.0f};
    Rng rng(3);
    // Kept to show below that a roll over no ranges takes no draw, so it doesn't disturb later
    // rolls from the same generator.
    const uint64_t state = rng.state();
    EXPECT_EQ(rollModules(v, {}, Reach::Crazy, rng), 0);
    // The vector is filled up to the registry's size with zeros, not with the parameters'
    // defaults.
    ASSERT_EQ(int(v.size()), params().size());
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_TRUE(std::all_of(v.begin() + 2, v.end(), [](float x) { return x == 0.0f; }));
    EXPECT_EQ(rng.state(), state);

    // Ranges past the end of the registry, or starting before it, stop there.
    Table t;
    t.add("x", "X", 0, 1, 0.5f);
    std::vector<float> w{0.5f};
    Rng r(1);
    rollModules(t.t, w, {{0, 50}, {-1, 5}, {1, 4}}, Reach::Wild, r);
    // The table form sizes the values by its own table, here one parameter, whatever the ranges
    // ask for.
    EXPECT_EQ(w.size(), 1u);
}

TEST(ModuleRandomizerTest, ProtectedParametersNeverChange)
{
    const ParamTable& reg = params();
    std::vector<float> v = reg.defaults();
    const std::vector<float> start = v;
    Rng rng(11);
    int changed = 0;
    for (int k = 0; k < 6; ++k)
        changed += rollModules(v, moduleRanges(reg, ""), Reach::Crazy, rng);
    // A roll that did nothing would pass the checks below, so the six rolls together must have
    // changed a good number of values.
    EXPECT_GT(changed, reg.size() / 4);

    int checked = 0;
    for (int i = 0; i < reg.size(); ++i) {
        const ParamSpec& p = reg.specs[size_t(i)];
        EXPECT_GE(v[size_t(i)], p.min) << p.id;
        EXPECT_LE(v[size_t(i)], p.max) << p.id;
        // Switches, mixes, kinds and macros are recognised by the form of their id; robin1_order3
        // is a single parameter kept by its full id.
        const bool kept = p.id.ends_with("_on") || p.id.ends_with("_mix") || p.id.ends_with("_kind")
            || p.id.starts_with("macro") || p.id == "robin1_order3";
        if (kept) {
            EXPECT_EQ(v[size_t(i)], start[size_t(i)]) << p.id;
            ++checked;
        }
    }
    // Makes sure the id patterns above really matched something.
    EXPECT_GT(checked, 100);
    // Without this, a renamed parameter would drop out of the exact comparison above unnoticed.
    EXPECT_GE(reg.find("robin1_order3"), 0);

    // The registry-wide form is the table form on the registry.
    std::vector<float> a = start;
    std::vector<float> b = start;
    // Two generators with one seed give both forms the same draws, so the results can be compared
    // exactly.
    Rng ra(5);
    Rng rb(5);
    const auto ranges = moduleRanges(reg, "shaper2_");
    EXPECT_EQ(rollModules(a, ranges, Reach::Heavy, ra), rollModules(reg, b, ranges, Reach::Heavy, rb));
    EXPECT_EQ(a, b);
}

TEST(ModuleRandomizerTest, LightNudgesReflectAtTheEnds)
{
    Table t;
    t.add("p_amount", "Amount", 0, 100, 0, 0.5f);
    const ParamSpec& p = t.t.specs[0];
    Rng rng(21);
    // Starting points come from their own generator, so choosing them doesn't use up draws of the
    // generator under test.
    Rng pick(8);
    float maxMove = 0.0f;
    for (int k = 0; k < 3000; ++k) {
        std::vector<float> v{valueAt(p, pick.uniform())};
        const float before = position(p, v[0]);
        rollModules(t.t, v, all(t.t), Reach::Light, rng);
        maxMove = std::max(maxMove, std::abs(position(p, v[0]) - before));
    }
    // Light moves a value by at most 0.06 of the scale, measured in position and not in value; the
    // small extra allows for rounding in pow.
    EXPECT_LE(maxMove, 0.06f + 1e-4f);
    // The moves must also come near that limit, or a roll that barely moves would pass.
    EXPECT_GT(maxMove, 0.04f);

    // From either end a clamp would stay there half the time; a reflection
    // moves almost always.
    for (float end : {p.min, p.max}) {
        int stayed = 0;
        for (int k = 0; k < 1000; ++k) {
            std::vector<float> v{end};
            rollModules(t.t, v, all(t.t), Reach::Light, rng);
            stayed += v[0] == end;
            EXPECT_LE(std::abs(position(p, v[0]) - position(p, end)), 0.06f + 1e-4f);
        }
        // Fewer than 20 of 1000 may stay, where a clamp would leave about 500.
        EXPECT_LT(stayed, 20) << end;
    }
}

TEST(ModuleRandomizerTest, FeedbackCapsLevelFloorsAndSteps)
{
    Table t;
    // This one has "Feedback" in its name and a neutral id; the next has a neutral name and "fb"
    // in its id. Both must be capped.
    const int fbName = t.add("d_amount", "Delay Feedback", 0, 100, 0, 0.7f);
    const int fbId = t.add("q_fb", "Amount", -1, 1, 0);
    const int level = t.add("osc_level", "Level", 0, 2, 1, 0.5f);
    const int stepped = t.add("s_pos", "Pos", -3, 9, 0, 1.0f, 0.25f);
    Rng rng(4);
    float lowestFromZero = 1.0f;
    for (int k = 0; k < 3000; ++k) {
        const Reach reach = Reach(k % 5);
        // In the order of the add calls: both feedbacks start at the top, above their cap, and the
        // level starts just above silence. Its position is (0.01 / 2)^0.5, about 0.07, so it has
        // to rise to the floor even at Light.
        std::vector<float> v{100.0f, 1.0f, 0.01f, 0.0f};
        rollModules(t.t, v, all(t.t), reach, rng);
        // The cap is on the position. With skew 0.7 it lets this value reach about 48 of 100; the
        // unskewed one below stops at 0.2 in its range of -1 to 1.
        EXPECT_LE(position(t.t.specs[size_t(fbName)], v[size_t(fbName)]), 0.6f + 1e-5f);
        EXPECT_LE(position(t.t.specs[size_t(fbId)], v[size_t(fbId)]), 0.6f + 1e-5f);
        EXPECT_GE(position(t.t.specs[size_t(level)], v[size_t(level)]), 0.3f - 1e-5f);
        // Steps are counted from the minimum, not from 0: -2.5 is two steps of 0.25 above -3.
        // Quarters are exact in a float, so the comparison can be exact.
        const float steps = (v[size_t(stepped)] + 3.0f) / 0.25f;
        EXPECT_EQ(steps, std::round(steps)) << v[size_t(stepped)];

        // A silent level may stay low.
        std::vector<float> silent{0.0f, 0.0f, 0.0f, 0.0f};
        // Starting from exactly 0 lifts the floor of 0.3, which the minimum collected here has to
        // show.
        rollModules(t.t, silent, all(t.t), Reach::Wild, rng);
        lowestFromZero = std::min(lowestFromZero, position(t.t.specs[size_t(level)], silent[size_t(level)]));
    }
    EXPECT_LT(lowestFromZero, 0.1f);

    // A value that is not a number comes back as a number in range.
    for (int k = 0; k < 50; ++k) {
        std::vector<float> v(4, std::nanf(""));
        rollModules(t.t, v, all(t.t), Reach(k % 5), rng);
        for (size_t i = 0; i < v.size(); ++i) {
            // Comparisons with NaN are false, so these two checks also fail if the value is still
            // not a number.
            EXPECT_GE(v[i], t.t.specs[i].min) << i;
            EXPECT_LE(v[i], t.t.specs[i].max) << i;
        }
    }
}

TEST(ModuleRandomizerTest, SwitchesRarelyFlipAtLight)
{
    Table t;
    ParamSpec s = boolSpec(false);
    s.id = "x_toggle";
    s.name = "Toggle";
    t.t.add(s);
    Rng rng(99);
    int flips = 0;
    int crazyFlips = 0;
    for (int k = 0; k < 10000; ++k) {
        std::vector<float> v{0.0f};
        // The switch starts off in each round, so the returned count of changes is 1 for a flip
        // and 0 otherwise.
        flips += rollModules(t.t, v, all(t.t), Reach::Light, rng);
        EXPECT_TRUE(v[0] == 0.0f || v[0] == 1.0f);
        std::vector<float> w{0.0f};
        crazyFlips += rollModules(t.t, w, all(t.t), Reach::Crazy, rng);
    }
    // Of 10000 rolls about 150 flip at Light, give or take 40, and about 4500 at Crazy, give or
    // take 200.
    EXPECT_NEAR(flips / 10000.0, 0.015, 0.004);
    EXPECT_NEAR(crazyFlips / 10000.0, 0.45, 0.02);
}

TEST(ModuleRandomizerTest, ArpRollsKeepAPlayingPattern)
{
    for (int seed = 0; seed < 200; ++seed) {
        ArpData d;
        d.current = 20; // clamped to 11
        Rng rng{uint64_t(seed)};
        // The remainder runs to 5, one past the highest named reach, so a reach beyond the list is
        // covered too.
        rollArpPattern(d, Reach(seed % 6), rng);
        const ArpPattern& p = d.slots[11];
        ASSERT_EQ(p.steps.size(), 16u);
        // A pattern with no step on would be silent, so at least one has to survive the random
        // switching.
        EXPECT_TRUE(std::any_of(p.steps.begin(), p.steps.end(), [](const ArpStep& s) { return s.on; }));
        for (const ArpStep& s : p.steps) {
            EXPECT_TRUE(s.pitch >= -3 && s.pitch <= 3 && s.pitch == std::round(s.pitch));
            EXPECT_TRUE(s.oct >= -1 && s.oct <= 1 && s.oct == std::round(s.oct));
            // 0 is the untouched value; a rolled one lies from 1 to 4.
            EXPECT_TRUE(s.roll == 0 || (s.roll >= 1 && s.roll <= 4));
            EXPECT_TRUE(s.gate >= 0.15f && s.gate <= 0.95f);
            EXPECT_TRUE(s.vel >= 0.4f && s.vel <= 1.0f);
        }
    }

    // Every step off: the first comes back on.
    ArpData off;
    off.slots[0].steps.assign(5, ArpStep{});
    Rng rng(1);
    rollArpPattern(off, Reach::Light, rng);
    EXPECT_TRUE(off.slots[0].steps[0].on);
}

TEST(ModuleRandomizerTest, ArpRollFollowsTheDrawOrder)
{
    ArpData d;
    d.slots[0].steps = defaultArpPattern().steps;
    const uint64_t start = 0x1234567890ABCDEFull;
    // withState sets the raw state instead of deriving it from a seed, so the reference can start
    // at the same point.
    Rng rng = Rng::withState(start);
    rollArpPattern(d, Reach::Heavy, rng);

    RefGen g{start};
    std::vector<ArpStep> want = defaultArpPattern().steps;
    // The base chance at Heavy. The rarer fields scale it: octave 0.4 * 0.6 = 0.24, roll 0.12,
    // chance 0.18, on/off 0.09.
    const float f = 0.6f;
    for (ArpStep& s : want) {
        // Each field spends one draw on whether it changes and a second on the new value only if
        // it does. Swapping two fields would therefore shift the draws of those that follow.
        if (g.draw() < f)
            s.pitch = float(int(g.below(7)) - 3);
        if (g.draw() < f)
            s.gate = 0.15f + 0.8f * g.draw();
        if (g.draw() < f)
            s.vel = 0.4f + 0.6f * g.draw();
        if (g.draw() < 0.4f * f)
            s.oct = float(int(g.below(3)) - 1);
        if (g.draw() < 0.2f * f) {
            // The roll count uses the state itself, not the multiplied output, so the generator is
            // stepped by hand; the remainder plus 1 gives 1 to 4.
            g.step();
            s.roll = float(g.s % 4 + 1);
        }
        if (g.draw() < 0.3f * f)
            s.chance = 0.4f + 0.6f * g.draw();
        if (g.draw() < f)
            s.wave = g.draw();
        if (g.draw() < 0.15f * f)
            s.on = !s.on;
    }
    // Putting the first step back on costs no draw, so the states still agree below.
    if (std::none_of(want.begin(), want.end(), [](const ArpStep& s) { return s.on; }))
        want[0].on = true;
    EXPECT_EQ(d.slots[0].steps, want);
    EXPECT_EQ(rng.state(), g.s);
}

TEST(ModuleRandomizerTest, ShaperShapesFollowTheDrawsAndSeeds)
{
    for (Reach reach : {Reach::Heavy, Reach::Wild}) {
        const uint64_t start = 0x0F1E2D3C4B5A6978ull + uint64_t(reach);
        ShaperData d;
        d.current = 1;
        Rng rng = Rng::withState(start);
        // Without values no lane counts as switched off, so all eight can be rolled.
        rollShaperShapes(d, nullptr, reach, rng);

        RefGen g{start};
        ShaperSlot want;
        // The chance that a lane gets a new shape.
        const float odds = reach == Reach::Heavy ? 0.8f : 1.0f;
        int rolled = 0;
        for (int i = 0; i < 8; ++i) {
            // The draw is below 1, so at Wild each lane passes, but the draw is still spent and
            // has to be replayed.
            if (!(odds > g.draw()))
                continue;
            ++rolled;
            ShaperLane& lane = want.lanes[size_t(i)];
            // A shape's seed comes from the low 32 bits of the stepped state times a constant, cut
            // to 32 bits again. It uses neither the generator's usual output nor its float.
            auto seed = [&] {
                g.step();
                return uint32_t(((g.s & 0xFFFFFFFFull) * 1332534557ull) & 0xFFFFFFFFull);
            };
            // At Wild a lane gets a generated shape, except the TIME lane at index 1. Style is
            // drawn first, then the size, 4, 8 or 16, then the seed.
            if (reach == Reach::Wild && i != 1) {
                const int style = int(g.below(3));
                const int c = int(g.below(3));
                randomShape(lane, style, 4 << c, seed());
            } else {
                const auto& lib = shapeLibrary(i == 1);
                // The draws run from group to shape within it to seed. The group has to come first
                // because its size bounds the second draw.
                const size_t gi = g.below(lib.size());
                const size_t m = g.below(lib[gi].shapes.size());
                ASSERT_TRUE(makeLibraryShape(lib[gi].shapes[m], lane, seed()));
            }
        }
        // Guards against a replay in which so few lanes rolled that the comparison proves little.
        EXPECT_GT(rolled, 3);
        // Compares whole slots, so lanes that were passed over must still be in their default
        // state.
        EXPECT_EQ(d.slots[1], want) << int(reach);
        EXPECT_EQ(d.slots[0], ShaperSlot());
        EXPECT_EQ(rng.state(), g.s);
    }
}

TEST(ModuleRandomizerTest, ShaperShapesOfLanesAndKinds)
{
    // True if a group of the time library lists the name; used to tell where a lane's shape came
    // from.
    auto inTimeLibrary = [](const std::string& name) {
        for (const ShapeGroup& g : shapeLibrary(true))
            if (std::find(g.shapes.begin(), g.shapes.end(), name) != g.shapes.end())
                return true;
        return false;
    };
    // Without values lane 2 (index 1) is a TIME lane: at Wild it alone takes
    // a library shape, from the time library.
    ShaperData d;
    Rng rng(17);
    rollShaperShapes(d, nullptr, Reach::Wild, rng);
    for (int i = 0; i < 8; ++i) {
        const std::string& name = d.slots[0].lanes[size_t(i)].shape;
        EXPECT_EQ(inTimeLibrary(name), i == 1) << i << " " << name;
        EXPECT_FALSE(d.slots[0].lanes[size_t(i)].points.empty());
    }

    // With values: lanes that are off keep their shapes; a lane's kind comes
    // from its value, so lane 6 set to TIME draws from the time library.
    std::vector<float> v = flowDefaults(Card::Shaper);
    // A lane takes 20 values, with its kind at offset 2 and its switch at offset 3. Lanes at even
    // indexes are turned on, the others off.
    for (int i = 0; i < 8; ++i)
        v[size_t(3 + 20 * i)] = i % 2 == 0 ? 1.0f : 0.0f;
    // Kind 0 takes TIME away from index 1, and kind 1 below gives it to index 6, so a fixed lane
    // position can't pass by luck.
    v[size_t(2 + 20 * 1)] = 0.0f;
    v[size_t(2 + 20 * 6)] = 1.0f;
    ShaperData e;
    // A marker name that shows which lanes the roll left alone.
    for (ShaperLane& l : e.slots[0].lanes)
        l.shape = "kept";
    Rng r(2);
    rollShaperShapes(e, v.data(), Reach::Crazy, r);
    for (int i = 0; i < 8; ++i) {
        const std::string& name = e.slots[0].lanes[size_t(i)].shape;
        if (i % 2 == 1)
            EXPECT_EQ(name, "kept") << i;
        else
            EXPECT_EQ(inTimeLibrary(name), i == 6) << i << " " << name;
    }
}
