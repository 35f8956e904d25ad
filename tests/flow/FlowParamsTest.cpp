/*
 * Checks the parameter rows of the four flow cards, the note-length tables behind their rate
 * choices and the global clock switch. Most tests read the shared table that params() returns:
 * flowParamBase finds where a card instance's block starts, and flowParamIndex gives the offset of
 * a row within it. Counts and positions are written out as literals, so inserting or moving one
 * row in a card's list shifts several numbers here. Tests that register rows of their own do so in
 * a local ParamTable and leave the shared one alone.
 */
#include "flow/FlowParams.h"
#include "flow/LaneDesc.h"

#include "FlowTestUtil.h"
#include "common/AllocationCounter.h"
#include "fx/FxParams.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

using vtl::HostTime;
using vtl::params;
using vtl::ParamSpec;
using vtl::ParamTable;
using namespace vtl::flow;

namespace {

using vtl::test::kCards;

// Looks a row up by id in the shared table. An unknown id records a failure naming it and then
// falls back to row 0, so the caller still gets a valid reference; the mismatches reported after
// that only follow from the missing id.
const ParamSpec& spec(const std::string& id)
{
    const ParamTable& t = params();
    const int i = t.find(id);
    EXPECT_GE(i, 0) << id;
    return t.specs[size_t(i < 0 ? 0 : i)];
}

// Length in quarters of a note-value name: "1/N" is 4/N quarters, a trailing
// "." makes it half as long again and a trailing "T" two thirds as long.
double quartersOf(const std::string& name)
{
    // Dropping the first two characters removes "1/", so the name must start with it. "1/16T"
    // leaves "16T", then "16" with a factor of 2/3: 4 / 16 x 2/3 = 1/6 of a quarter.
    std::string n = name.substr(2);
    double factor = 1.0;
    if (n.back() == '.') {
        factor = 1.5;
        n.pop_back();
    } else if (n.back() == 'T') {
        factor = 2.0 / 3.0;
        n.pop_back();
    }
    return 4.0 / std::stod(n) * factor;
}

// Sets the time signature and nothing else, the one part of the host time that the rate tests
// vary.
HostTime meter(int numerator, int denominator)
{
    HostTime t;
    t.numerator = numerator;
    t.denominator = denominator;
    return t;
}

} // namespace

// Also ties the four row counts to the length of the whole run that RegistryLayout expects: 4 x 39
// + 4 x 162 + 4 x 83 + 36 = 1172.
TEST(FlowRegistryTest, CardTableAndSafeCardValues)
{
    struct Case {
        Card card;
        const char* name;
        int instances;
        int count;
        const char* prefix2; // prefix of the second instance
    };
    // The Robin has a single instance, yet "robin2_" is expected for index 1: flowPrefix builds
    // the text without checking the index against cardInstances.
    const Case cases[] = {
        {Card::Arp, "Arp", 4, 39, "arp2_"},
        {Card::Shaper, "Shaper", 4, 162, "shaper2_"},
        {Card::Glitch, "Glitch", 4, 83, "glitch2_"},
        {Card::Robin, "Robin", 1, 36, "robin2_"},
        // Values outside the four cards are the Robin, never an index past the lists.
        {Card(7), "Robin", 1, 36, "robin2_"},
        {Card(-1), "Robin", 1, 36, "robin2_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.card));
        EXPECT_STREQ(cardName(c.card), c.name);
        EXPECT_EQ(cardInstances(c.card), c.instances);
        EXPECT_EQ(flowParamCount(c.card), c.count);
        EXPECT_EQ(flowPrefix(c.card, 1), c.prefix2);
        EXPECT_EQ(int(specs(c.card).size()), c.count);
        EXPECT_EQ(int(flowDefaults(c.card).size()), c.count);
    }
    EXPECT_EQ(flowPrefix(Card::Shaper, 3), "shaper4_");
    EXPECT_EQ(flowPrefix(Card::Robin, 0), "robin1_");
    // The printed number is the index plus one. For the largest int that sum no longer fits an
    // int, so it has to be formed in a wider type.
    EXPECT_EQ(flowPrefix(Card::Arp, 2147483647), "arp2147483648_");
    // Addresses are compared here, not contents: a card value outside the enum must get the
    // Robin's own list and defaults, not an equal copy.
    EXPECT_EQ(&specs(Card(9)), &specs(Card::Robin));
    EXPECT_EQ(&flowDefaults(Card(9)), &flowDefaults(Card::Robin));

    // Positions count from 0 within a card, so the last row sits at the count minus one: 38 of 39
    // for the Arp, 82 of 83 for the Glitch, 161 of 162 for the Shaper. A suffix of another card
    // gives -1, as "run" does for the Arp, and so does an empty one.
    EXPECT_EQ(flowParamIndex(Card::Arp, "on"), 0);
    EXPECT_EQ(flowParamIndex(Card::Arp, "mix"), 1);
    EXPECT_EQ(flowParamIndex(Card::Arp, "glide"), 38);
    EXPECT_EQ(flowParamIndex(Card::Arp, "run"), -1);
    EXPECT_EQ(flowParamIndex(Card::Glitch, "sctPan"), 82);
    EXPECT_EQ(flowParamIndex(Card::Shaper, "l8_sense"), 161);
    EXPECT_EQ(flowParamIndex(Card(9), "run"), 35);
    EXPECT_EQ(flowParamIndex(Card::Robin, ""), -1);
}

// The id list, the spec list and the defaults of a card are parallel: entry k has to mean the same
// parameter in all three. The test also fixes rows 0 and 1, a switch that starts off and a mix
// that starts at 100 %.
TEST(FlowRegistryTest, EveryListStartsWithOnAndMixAndHasUniqueSuffixes)
{
    // Must stay in the order of kCards, because the index c picks both the id list here and the
    // card whose specs it is compared with.
    const std::vector<std::string>* ids[] = {&arpParamIds(), &shaperParamIds(), &glitchParamIds(), &robinParamIds()};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const std::vector<Spec>& list = specs(kCards[c]);
        ASSERT_GE(list.size(), 2u);
        EXPECT_EQ(list[0].suffix, "on");
        EXPECT_EQ(list[0].kind, SpecKind::Switch);
        EXPECT_EQ(list[0].defaultValue, 0.0f);
        EXPECT_EQ(list[1].suffix, "mix");
        EXPECT_EQ(list[1].kind, SpecKind::Continuous);
        EXPECT_EQ(list[1].maxValue, 100.0f);
        EXPECT_EQ(list[1].defaultValue, 100.0f);
        EXPECT_EQ(list[1].unit, "%");

        // A set keeps one copy of each suffix, so equal sizes prove that none occurs twice.
        const std::set<std::string> unique(ids[c]->begin(), ids[c]->end());
        EXPECT_EQ(unique.size(), ids[c]->size());
        // An assert, since the loop below indexes both lists with the same k.
        ASSERT_EQ(ids[c]->size(), list.size());
        for (size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ((*ids[c])[k], list[k].suffix);
            EXPECT_EQ(flowDefaults(kCards[c])[k], list[k].defaultValue);
        }
    }
}

// The whole flow run on the process-wide registry: 1172 parameters in one
// run after the effect slots, each block in spec order, instance 1 and the
// Robin host-visible.
TEST(FlowRegistryTest, RegistryLayout)
{
    const ParamTable& t = params();
    const int first = flowParamBase(t, Card::Arp, 0);
    ASSERT_GE(first, 0);
    ASSERT_LE(first + 1172, t.size());

    // The position at which the next block has to start. It advances by the row count of each
    // block, so a gap, an overlap or two swapped blocks stop the test at the first instance
    // affected.
    int expected = first;
    int hostVisible = 0;
    for (const Card card : kCards)
        for (int i = 0; i < cardInstances(card); ++i) {
            SCOPED_TRACE(flowPrefix(card, i));
            ASSERT_EQ(flowParamBase(t, card, i), expected);
            const std::vector<Spec>& list = specs(card);
            for (size_t k = 0; k < list.size(); ++k) {
                const ParamSpec& s = t.specs[size_t(expected) + k];
                ASSERT_EQ(s.id, flowPrefix(card, i) + list[k].suffix);
                EXPECT_EQ(s.hostVisible, i == 0) << s.id;
                EXPECT_FALSE(s.perVoice) << s.id;
                EXPECT_EQ(s.skew, 1.0f) << s.id;
                hostVisible += s.hostVisible ? 1 : 0;
            }
            expected += int(list.size());
        }
    EXPECT_EQ(expected - first, 1172);
    // Just the first instance of each card is visible to the host: 39 + 162 + 83 + 36 = 320.
    EXPECT_EQ(hostVisible, 320);
    EXPECT_EQ(t.specs[size_t(expected - 1)].id, "robin1_run");
    EXPECT_EQ(flowParamBase(t, Card::Arp, 1), flowParamBase(t, Card::Arp, 0) + 39);
    EXPECT_EQ(flowParamBase(t, Card::Shaper, 0), flowParamBase(t, Card::Arp, 3) + 39);
    // An instance number at or past the card's count gives -1: the Robin has instance 0 only, the
    // Arp 0 to 3.
    EXPECT_EQ(flowParamBase(t, Card::Robin, 1), -1);
    EXPECT_EQ(flowParamBase(t, Card::Arp, 4), -1);

    // The flow run follows the effect slots and nothing else carries a flow prefix.
    EXPECT_LT(t.find("fx48_p12"), first);
    EXPECT_LT(t.find("fx01_kind"), first);
    // Counts ids made of a card word, a digit and at least one more character, over the whole
    // table. The run checked above already holds 1172 of them, so an equal total leaves none
    // outside it.
    int flowIds = 0;
    for (const ParamSpec& s : t.specs)
        for (const char* word : {"arp", "shaper", "glitch", "robin"})
            if (s.id.starts_with(word) && s.id.size() > std::string(word).size() + 1
                && std::isdigit(static_cast<unsigned char>(s.id[std::string(word).size()])))
                ++flowIds;
    EXPECT_EQ(flowIds, 1172);

    // Instance ids differ only in their number.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t.specs[size_t(flowParamBase(t, Card::Arp, i) + 13)].id, "arp" + std::to_string(i + 1) + "_velFloor");
}

// The base is searched in the table passed in and is not a fixed position: the Robin alone starts
// at 0, while a card that the table lacks gives -1.
TEST(FlowRegistryTest, BaseIsMinusOneWithoutFlowParameters)
{
    ParamTable empty;
    EXPECT_EQ(flowParamBase(empty, Card::Arp, 0), -1);
    ParamTable effectsOnly;
    vtl::addFxParams(effectsOnly);
    for (const Card card : kCards)
        EXPECT_EQ(flowParamBase(effectsOnly, card, 0), -1);

    ParamTable robinOnly;
    registerCard(robinOnly, Card::Robin);
    EXPECT_EQ(robinOnly.size(), 36);
    EXPECT_EQ(flowParamBase(robinOnly, Card::Robin, 0), 0);
    EXPECT_EQ(flowParamBase(robinOnly, Card::Arp, 0), -1);
}

// Rows of the registry: id, display name, kind (as step and options), range,
// default, unit and host visibility.
TEST(FlowRegistryTest, Rows)
{
    // A step of 1 marks rows that move in whole numbers, 0 continuous ones. options is the number
    // of named choices, 0 for a row without names; with names, max is options - 1, so the 19 note
    // rates run from 0 to 18.
    struct Case {
        const char* id;
        const char* name;
        float step;
        int options;
        float min, max, def;
        const char* unit;
        bool host;
    };
    // The names show how display text is built. The instance number follows the card's name,
    // except for the Robin, which carries none, and a lane knob takes its label from the effect of
    // that lane: l3_k2 reads "Lane 3 Drive".
    const Case cases[] = {
        {"arp1_on", "Arp 1 On", 1, 0, 0, 1, 0, "", true},
        {"arp3_velFloor", "Arp 3 Vel Floor", 0, 0, 0, 100, 10, "%", false},
        {"arp1_rate", "Arp 1 Rate", 1, 19, 0, 18, 11, "", true},
        {"arp2_direction", "Arp 2 Direction", 1, 4, 0, 3, 0, "", false},
        {"arp1_octBias", "Arp 1 Oct Bias", 1, 0, -4, 4, 0, "", true},
        {"arp1_chanceBias", "Arp 1 Chance Bias", 0, 0, -50, 50, 0, "", true},
        {"arp4_sorted", "Arp 4 Sorted", 1, 0, 0, 1, 1, "", false},
        {"robin1_mix", "Robin Mix", 0, 0, 0, 100, 100, "%", true},
        {"robin1_stationH", "Robin Station H", 1, 0, 0, 1, 1, "", true},
        {"robin1_after", "Robin After", 0, 0, 0, 5, 2, "s", true},
        {"robin1_order3", "Robin Order 3", 1, 8, 0, 7, 2, "", true},
        {"robin1_sameKey", "Robin Same Key", 1, 2, 0, 1, 1, "", true},
        {"robin1_reset", "Robin Reset", 1, 3, 0, 2, 2, "", true},
        {"robin1_times", "Robin Times", 1, 0, 1, 4, 1, "", true},
        {"shaper1_l3_k2", "Shaper 1 Lane 3 Drive", 0, 0, 0, 100, 0, "%", true},
        {"shaper1_l2_depth", "Shaper 1 Lane 2 Depth", 0, 0, 0, 100, 50, "%", true},
        {"shaper1_l1_kind", "Shaper 1 Lane 1 Effect", 1, 18, 0, 17, 0, "", true},
        {"shaper4_l8_kind", "Shaper 4 Lane 8 Effect", 1, 18, 0, 17, 7, "", false},
        {"shaper1_l5_type", "Shaper 1 Lane 5 Type", 1, 0, 0, 199, 0, "", true},
        {"shaper2_l1_rate", "Shaper 2 Lane 1 Rate", 1, 8, 0, 7, 4, "", false},
        {"shaper1_l1_grid", "Shaper 1 Lane 1 Grid", 1, 9, 0, 8, 6, "", true},
        {"shaper1_l4_trig", "Shaper 1 Lane 4 Trigger", 1, 4, 0, 3, 1, "", true},
        {"shaper1_l8_sense", "Shaper 1 Lane 8 Sense", 0, 0, 0, 100, 50, "%", true},
        {"glitch1_repOn", "Glitch 1 Rep On", 1, 0, 0, 1, 1, "", true},
        {"glitch1_sctOn", "Glitch 1 Sct On", 1, 0, 0, 1, 0, "", true},
        {"glitch1_chance", "Glitch 1 Chance", 0, 0, 0, 99, 30, "%", true},
        {"glitch2_seed", "Glitch 2 Seed", 1, 0, 0, 9999, 0, "", false},
        {"glitch1_repGrid", "Glitch 1 Rep Grid", 1, 20, 0, 19, 0, "", true},
        {"glitch1_revSpread", "Glitch 1 Rev Sprd", 0, 0, 0, 100, 0, "%", true},
        {"glitch1_gateRate", "Glitch 1 Gate Rate", 1, 8, 0, 7, 3, "", true},
        {"glitch1_pitShift", "Glitch 1 Pit Shift", 0, 0, -12, 12, 12, "st", true},
        {"glitch1_crshBits", "Glitch 1 Crsh Bits", 0, 0, 4, 16, 8, "bit", true},
        {"glitch3_frzSize", "Glitch 3 Frz Size", 0, 0, 15, 200, 60, "ms", false},
        {"glitch1_sctSize", "Glitch 1 Sct Size", 0, 0, 12, 120, 40, "ms", true},
        {"glitch1_sctPan", "Glitch 1 Sct Pan", 1, 3, 0, 2, 1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ParamSpec& s = spec(c.id);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.step, c.step);
        EXPECT_EQ(int(s.choices.size()), c.options);
        EXPECT_EQ(s.min, c.min);
        EXPECT_EQ(s.max, c.max);
        EXPECT_EQ(s.def, c.def);
        EXPECT_EQ(s.unit, c.unit);
        EXPECT_EQ(s.hostVisible, c.host);
    }
    // Choice defaults are indices, so these lines pin the text behind them: default 11 of
    // arp1_rate is "1/16", and default 3 of glitch1_gateRate is "4".
    EXPECT_EQ(spec("arp1_rate").choices[11], "1/16");
    EXPECT_EQ(spec("robin1_order3").choices, std::vector<std::string>({"A", "B", "C", "D", "E", "F", "G", "H"}));
    EXPECT_EQ(spec("shaper1_l8_kind").choices[7], "Crush");
    EXPECT_EQ(spec("glitch1_repGrid").choices.front(), "Main");
    EXPECT_EQ(spec("glitch1_repGrid").choices.back(), "1/256");
    EXPECT_EQ(spec("glitch1_gateRate").choices[3], "4");

    // Positions the processors index by.
    EXPECT_EQ(flowParamIndex(Card::Glitch, "repGrid"), 31);
    EXPECT_EQ(flowParamIndex(Card::Glitch, "revSpread"), 36);
    EXPECT_EQ(flowParamIndex(Card::Glitch, "chance"), 10);
    EXPECT_EQ(flowParamIndex(Card::Glitch, "seed"), 26);
    // Two rows for the card, then 20 for each lane: lane 3 starts at 2 + 20 x 2 = 42 and its
    // second knob lies 10 rows further, at 52. Eight lanes make 2 + 160 = 162 rows.
    EXPECT_EQ(flowParamIndex(Card::Shaper, "l3_k2"), 2 + 20 * 2 + 10);
    EXPECT_EQ(flowParamIndex(Card::Robin, "order1"), 25);
    EXPECT_EQ(flowParamIndex(Card::Arp, "rate"), 30);

    // Display names need not be unique: lane 8's second knob and its rate.
    EXPECT_EQ(spec("shaper1_l8_k2").name, "Shaper 1 Lane 8 Rate");
    EXPECT_EQ(spec("shaper1_l8_rate").name, "Shaper 1 Lane 8 Rate");
}

// Integer limits and defaults, and choice defaults, lose their fraction towards zero: 2.9 becomes
// 2 and -3.7 becomes -3, not -4. A switch default of 0.5 counts as on, and continuous values pass
// through unchanged.
TEST(FlowRegistryTest, RegistrationTruncatesIntegersAndChoiceIndices)
{
    struct Case {
        Spec spec;
        float min, max, def;
    };
    const Case cases[] = {
        {{"a", "A", SpecKind::Integer, 0.0f, 4.0f, 2.9f, "", {}}, 0, 4, 2},
        {{"b", "B", SpecKind::Integer, -3.7f, 5.5f, -2.9f, "", {}}, -3, 5, -2},
        {{"c", "C", SpecKind::Choice, 0.0f, 2.0f, 1.0f, "", {"x", "y", "z"}}, 0, 2, 1},
        {{"d", "D", SpecKind::Choice, 0.0f, 2.0f, 1.7f, "", {"x", "y", "z"}}, 0, 2, 1},
        {{"e", "E", SpecKind::Switch, 0.0f, 1.0f, 0.5f, "", {}}, 0, 1, 1},
        {{"f", "F", SpecKind::Switch, 0.0f, 1.0f, 0.0f, "", {}}, 0, 1, 0},
        {{"g", "G", SpecKind::Continuous, -1.5f, 2.5f, 0.25f, "dB", {}}, -1.5f, 2.5f, 0.25f},
    };
    ParamTable t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.suffix);
        const int i = registerSpec(t, c.spec, "x_" + c.spec.suffix, "X " + c.spec.name, false);
        // registerSpec appends, so the index it returns must be that of the last row.
        ASSERT_EQ(i, t.size() - 1);
        const ParamSpec& s = t.specs[size_t(i)];
        EXPECT_EQ(s.id, "x_" + c.spec.suffix);
        EXPECT_EQ(s.name, "X " + c.spec.name);
        EXPECT_EQ(s.min, c.min);
        EXPECT_EQ(s.max, c.max);
        EXPECT_EQ(s.def, c.def);
        EXPECT_EQ(s.step, c.spec.kind == SpecKind::Continuous ? 0.0f : 1.0f);
        EXPECT_EQ(s.choices, c.spec.choices);
        EXPECT_EQ(s.unit, c.spec.unit);
        EXPECT_FALSE(s.hostVisible);
    }
    // An unknown kind registers nothing.
    const Spec odd{"h", "H", SpecKind(9), 0.0f, 1.0f, 0.0f, "", {}};
    EXPECT_EQ(registerSpec(t, odd, "x_h", "X H", true), -1);
    EXPECT_EQ(t.size(), int(std::size(cases)));
}

// Lane rows against the lane descriptors, and every rate choice against the
// rate tables they come from.
TEST(FlowRegistryTest, RowsAgreeWithTheTablesTheyComeFrom)
{
    // Effect choices are the lane kinds in enum order, which lets a choice index be cast straight
    // to a LaneKind.
    std::vector<std::string> kinds;
    for (int k = 0; k < vtl::flow::kNumLaneKinds; ++k)
        kinds.emplace_back(laneDesc(LaneKind(k)).name);

    for (int lane = 1; lane <= 8; ++lane) {
        SCOPED_TRACE(lane);
        // Lane n starts with kind n - 1, so that descriptor supplies the expected depth, type and
        // knobs. A changed descriptor moves the expectation along with it, whereas the literals in
        // Rows stay put.
        const LaneDesc& d = laneDesc(LaneKind(lane - 1));
        const std::string id = "shaper1_l" + std::to_string(lane) + "_";
        const std::string name = "Shaper 1 Lane " + std::to_string(lane) + " ";
        EXPECT_EQ(spec(id + "kind").def, float(lane - 1));
        EXPECT_EQ(spec(id + "kind").choices, kinds);
        EXPECT_EQ(spec(id + "depth").def, d.defaultDepth);
        EXPECT_EQ(spec(id + "type").def, float(d.defaultType));
        for (int k = 0; k < vtl::flow::kLaneKnobs; ++k) {
            const ParamSpec& knob = spec(id + "k" + std::to_string(k + 1));
            EXPECT_EQ(knob.name, name + d.knobs[size_t(k)].name);
            EXPECT_EQ(knob.def, d.knobs[size_t(k)].defaultValue);
        }
        EXPECT_EQ(spec(id + "rate").choices, shaperRateNames());
        EXPECT_EQ(spec(id + "grid").choices, shaperGridNames());
    }

    // The effect grids put "Main" at index 0 ahead of the 19 note rates, which gives the 20
    // options seen in Rows and places note rate i at index i + 1. The card's own grid has no such
    // entry.
    std::vector<std::string> grid{"Main"};
    grid.insert(grid.end(), noteRateNames().begin(), noteRateNames().end());
    int grids = 0;
    for (const Spec& s : specs(Card::Glitch))
        if (s.name.ends_with(" Grid")) {
            EXPECT_EQ(s.choices, grid) << s.suffix;
            ++grids;
        }
    // Without this count, renaming the rows would leave the loop above with nothing to compare and
    // the test would still pass.
    EXPECT_EQ(grids, 8);
    EXPECT_EQ(spec("glitch1_grid").choices, noteRateNames());
    EXPECT_EQ(spec("arp1_rate").choices, noteRateNames());
}

// The expected length is computed from each entry's own name, so a name and its length cannot
// drift apart unnoticed.
TEST(FlowRatesTest, LengthsFollowMusicalArithmetic)
{
    ASSERT_EQ(noteRateNames().size(), 19u);
    for (int i = 0; i < 19; ++i)
        EXPECT_DOUBLE_EQ(noteRateQuarters(i), quartersOf(noteRateNames()[size_t(i)])) << noteRateNames()[size_t(i)];
    ASSERT_EQ(shaperGridNames().size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(shaperGridQuarters(i), quartersOf(shaperGridNames()[size_t(i)]))
            << shaperGridNames()[size_t(i)];
    ASSERT_EQ(shaperRateNames().size(), 8u);
    const HostTime fourFour = meter(4, 4);
    // The first four shaper rates are note values that quartersOf can read; the other four count
    // bars and are handled by the next loop.
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(shaperRateQuarters(i, fourFour), quartersOf(shaperRateNames()[size_t(i)]));
    for (int i = 4; i < 8; ++i) // "1 bar" .. "8 bars"
        EXPECT_EQ(shaperRateQuarters(i, fourFour), 4.0 * std::stoi(shaperRateNames()[size_t(i)]));

    // Indices outside the tables are clamped.
    EXPECT_EQ(noteRateQuarters(-3), 4.0);
    // The last note rate is 1/256, that is 4 / 256 = 0.015625 quarters. In the same way index 70
    // below lands on 8 bars of 4/4, 8 x 4 = 32.
    EXPECT_EQ(noteRateQuarters(25), 0.015625);
    EXPECT_EQ(shaperGridQuarters(9), 0.125);
    EXPECT_EQ(shaperGridQuarters(-9), 2.0);
    EXPECT_EQ(shaperRateQuarters(-1, fourFour), 0.25);
    EXPECT_EQ(shaperRateQuarters(70, fourFour), 32.0);
}

// A bar lasts numerator x 4 / denominator quarters, and indices 4 to 7 mean 1, 2, 4 and 8 bars:
// 7/8 at index 5 is 2 x 3.5 = 7.
TEST(FlowRatesTest, BarsFollowTheTimeSignature)
{
    struct Case {
        int numerator, denominator, index;
        double quarters;
    };
    // Odd signatures still give a positive length. A denominator below 1 counts as 1, so 3/0 is 3
    // x 4 = 12 quarters, and a bar lasts at least 0.25 quarters, so 8 bars of 0/4 come to 2.
    const Case cases[] = {
        {4, 4, 7, 32.0}, {3, 4, 7, 24.0},  {6, 8, 4, 3.0},  {7, 8, 4, 3.5},   {7, 8, 5, 7.0},
        {0, 4, 7, 2.0},  {-3, 4, 4, 0.25}, {3, 0, 4, 12.0}, {5, -2, 4, 20.0}, {1, 16, 6, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shaperRateQuarters(c.index, meter(c.numerator, c.denominator)), c.quarters)
            << c.numerator << "/" << c.denominator << " index " << c.index;
}

TEST(FlowRatesTest, LookupsNeitherAllocateNorLock)
{
    // The name lists are built before, as registration does.
    (void)params();
    const HostTime time = meter(7, 8);
    double sum = 0.0;
    // Counting begins with this object, so whatever is set up on first use has to exist by now.
    // The indices from -2 to 21 take in the clamped ends as well.
    vtl::test::AllocationScope scope;
    for (int i = -2; i < 22; ++i)
        sum += noteRateQuarters(i) + shaperRateQuarters(i, time) + shaperGridQuarters(i);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
    EXPECT_GT(sum, 0.0);
}

// Effect e has the same number in both name functions and in the card's list, where its switch
// sits at 2 + e, right after on and mix. Numbers outside 0 to 7 give "-".
TEST(FlowRegistryTest, GlitchEffectNames)
{
    const char* shortNames[] = {"Rep", "Rev", "Tape", "Gate", "Pit", "Crsh", "Frz", "Sct"};
    const char* longNames[] = {"Repeat", "Reverse", "Tape Stop", "Gate", "Pitch", "Crush", "Freeze", "Scatter"};
    for (int e = 0; e < 8; ++e) {
        EXPECT_STREQ(glitchFxName(e), shortNames[e]);
        EXPECT_STREQ(glitchFxLongName(e), longNames[e]);
        // The switches carry the short names.
        EXPECT_EQ(specs(Card::Glitch)[size_t(2 + e)].name, std::string(shortNames[e]) + " On");
    }
    for (int e : {8, -1, 1000}) {
        EXPECT_STREQ(glitchFxName(e), "-");
        EXPECT_STREQ(glitchFxLongName(e), "-");
    }
}

// globalClockState folds 32 lane triggers and 4 glitch clocks into one number: 0 when all are
// free, 1 when all are synced, 2 for a mixture or for a lane on Audio or MIDI. The two kinds of
// row count in opposite directions: a trigger is synced at 0 and free at 1, a clock free at 0 and
// synced at 1.
TEST(FlowClockTest, StateAndSwitch)
{
    const ParamTable& t = params();
    std::vector<float> values = t.defaults();
    std::vector<int> trigs;
    std::vector<int> clocks;
    // trigs is filled lane by lane, one shaper after the other, so trigs[13] is lane 6 of Shaper 2
    // and trigs[31] lane 8 of Shaper 4.
    for (const Card card : {Card::Shaper, Card::Glitch})
        for (int i = 0; i < 4; ++i) {
            const int base = flowParamBase(t, card, i);
            if (card == Card::Shaper)
                for (const std::string lane : {"1", "2", "3", "4", "5", "6", "7", "8"})
                    trigs.push_back(base + flowParamIndex(card, "l" + lane + "_trig"));
            else
                clocks.push_back(base + flowParamIndex(card, "clock"));
        }
    auto set = [&](float trig, float clock) {
        for (int i : trigs)
            values[size_t(i)] = trig;
        for (int i : clocks)
            values[size_t(i)] = clock;
    };

    // Fresh patch: lanes Free, clocks Free.
    EXPECT_EQ(globalClockState(t, values), 0);
    set(0.0f, 1.0f);
    EXPECT_EQ(globalClockState(t, values), 1);
    values[size_t(trigs[13])] = 2.0f; // one lane on Audio
    EXPECT_EQ(globalClockState(t, values), 2);
    values[size_t(trigs[13])] = 3.0f; // MIDI
    EXPECT_EQ(globalClockState(t, values), 2);
    set(1.0f, 0.0f);
    EXPECT_EQ(globalClockState(t, values), 0);
    values[size_t(clocks[3])] = 1.0f; // one glitch synced, the rest free
    EXPECT_EQ(globalClockState(t, values), 2);
    set(0.4f, 0.6f); // nearest option counts
    EXPECT_EQ(globalClockState(t, values), 1);

    // A list that ends after the shapers reads no glitch clock.
    set(0.0f, 0.0f);
    EXPECT_EQ(globalClockState(t, values), 2);
    // Lanes synced and clocks free is a mixture while the list is whole. Cut off where the Glitch
    // blocks begin, it holds synced lanes only, and the state becomes 1.
    std::vector<float> shortList(values.begin(), values.begin() + flowParamBase(t, Card::Glitch, 0));
    EXPECT_EQ(globalClockState(t, shortList), 1);
    // With no clock row within reach the state is 0, the same as all free.
    EXPECT_EQ(globalClockState(t, {}), 0);

    // Switching overwrites Audio and MIDI lanes too, and only the clock rows.
    values = t.defaults();
    values[size_t(trigs[0])] = 2.0f;
    values[size_t(trigs[31])] = 3.0f;
    setGlobalClock(t, values, true);
    EXPECT_EQ(globalClockState(t, values), 1);
    for (int i : trigs)
        EXPECT_EQ(values[size_t(i)], 0.0f);
    for (int i : clocks)
        EXPECT_EQ(values[size_t(i)], 1.0f);
    setGlobalClock(t, values, false);
    EXPECT_EQ(globalClockState(t, values), 0);
    // Only two triggers differed from the defaults, and the defaults are all free, so switching
    // back must restore the entire list. Any other row touched on the way would show here.
    std::vector<float> expected = t.defaults();
    EXPECT_EQ(values, expected);

    // A short list is written only up to its end.
    shortList.assign(size_t(trigs[4]) + 1, 7.0f);
    setGlobalClock(t, shortList, true);
    EXPECT_EQ(shortList.size(), size_t(trigs[4]) + 1);
    // Lane 5 of Shaper 1 is the last value in this list, so it must still be written, while its
    // neighbour, which is no clock row, keeps its 7.
    EXPECT_EQ(shortList.back(), 0.0f);
    EXPECT_EQ(shortList[size_t(trigs[4]) - 1], 7.0f);
}
