/*
 * Checks that one table of rows serves two uses of a ParamGroup: add() appends the rows to a
 * ParamTable under the group's id and name prefixes, and resolve() looks the same ids up again and
 * writes their indices into a plain record. The fixture thing(n) builds such a group for
 * ThingIndex. Resolving a group needs its rows in the table first, and adding it twice stops the
 * program; the death tests pin both.
 */
#include "core/ParamGroup.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using vtl::ParamGroup;
using vtl::paramSlot;
using vtl::ParamSpec;
using vtl::ParamTable;

// A record with both kinds of target: named members and an array addressed by slot.
struct ThingIndex {
    // -1 marks a member that no row has filled, which tells it apart from index 0.
    int32_t level = -1;
    int32_t mode = -1;
    std::array<int32_t, 2> steps{-1, -1};
    int32_t knobs[2] = {-1, -1};
};

// Builds a fresh group on each call. The rows stand in another order than the members (step2
// before step1), so a mix-up of row order and slot number shows in the indices.
ParamGroup<ThingIndex> thing(int n)
{
    return {"thing" + std::to_string(n) + "_",
            "Thing " + std::to_string(n) + " ",
            {
                {"level", "Level", paramSlot<&ThingIndex::level>(),
                 vtl::floatSpec(-2.0f, 3.0f, 1.0f, "dB", 0.5f, {.perVoice = true})},
                {"step2", "Step 2", paramSlot<&ThingIndex::steps>(1), vtl::boolSpec(true, {.hostVisible = false})},
                {"mode", "Mode", paramSlot<&ThingIndex::mode>(), vtl::choiceSpec({"a", "b", "c"}, 2)},
                {"k1", "Knob 1", paramSlot<&ThingIndex::knobs>(0), vtl::intSpec(-4, 9, 2)},
                {"step1", "Step 1", paramSlot<&ThingIndex::steps>(0), vtl::boolSpec(false)},
            }};
}

TEST(ParamGroupTest, RegistersTheRowsInOrderAndResolvesTheSameRows)
{
    ParamTable t;
    // Takes index 0, so the group's indices differ from its row numbers. add() returns the index
    // of the last row it registered: 5 after thing1, 10 after thing2.
    t.addBool("before", "Before", false);
    EXPECT_EQ(thing(1).add(t), 5);
    EXPECT_EQ(thing(2).add(t), 10);

    const std::vector<std::string> ids = {"before",      "thing1_level", "thing1_step2", "thing1_mode",
                                          "thing1_k1",   "thing1_step1", "thing2_level", "thing2_step2",
                                          "thing2_mode", "thing2_k1",    "thing2_step1"};
    ASSERT_EQ(t.size(), int(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(t.specs[i].id, ids[i]);

    // A newly built group resolves as well as the one that was added, since the ids link them:
    // thing2 starts at 6, and step2, its second row, puts 7 in steps[1].
    const ThingIndex x = thing(2).resolve(t);
    EXPECT_EQ(x.level, 6);
    EXPECT_EQ(x.steps[1], 7);
    EXPECT_EQ(x.mode, 8);
    EXPECT_EQ(x.knobs[0], 9);
    EXPECT_EQ(x.knobs[1], -1); // no row targets it
    EXPECT_EQ(x.steps[0], 10);

    // The row's spec reaches the registry with the group's id and name
    // (the builders themselves are checked against the add functions below).
    EXPECT_EQ(t.specs[1].name, "Thing 1 Level");
    EXPECT_EQ(t.specs[1].skew, 0.5f);
    EXPECT_TRUE(t.specs[1].hostVisible && t.specs[1].perVoice);
    EXPECT_FALSE(t.specs[2].hostVisible || t.specs[2].perVoice);
    EXPECT_EQ(t.specs[3].choices, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(t.specs[9].name, "Thing 2 Knob 1");
}

TEST(ParamGroupTest, SpecBuildersMatchTheAddFunctions)
{
    ParamTable direct;
    direct.addFloat("f", "F", 0.1f, 40.0f, 2.0f, "Hz", 0.25f, {.hostVisible = false, .perVoice = true});
    direct.addInt("i", "I", 1, 16, 3, {.perVoice = true});
    direct.addBool("b", "B", true);
    direct.addChoice("c", "C", {"x"}, 0, {.hostVisible = false});
    direct.addChoice("e", "E", {}, 0);

    // Empty prefixes leave the ids equal to those of the direct table. The rows share one slot,
    // which has no effect here as resolve() is not called.
    ParamGroup<ThingIndex> g{"", "", {}};
    g.rows = {
        {"f", "F", paramSlot<&ThingIndex::level>(),
         vtl::floatSpec(0.1f, 40.0f, 2.0f, "Hz", 0.25f, {.hostVisible = false, .perVoice = true})},
        {"i", "I", paramSlot<&ThingIndex::level>(), vtl::intSpec(1, 16, 3, {.perVoice = true})},
        {"b", "B", paramSlot<&ThingIndex::level>(), vtl::boolSpec(true)},
        {"c", "C", paramSlot<&ThingIndex::level>(), vtl::choiceSpec({"x"}, 0, {.hostVisible = false})},
        {"e", "E", paramSlot<&ThingIndex::level>(), vtl::choiceSpec({}, 0)},
    };
    ParamTable grouped;
    g.add(grouped);

    ASSERT_EQ(grouped.size(), direct.size());
    for (int i = 0; i < direct.size(); ++i) {
        const ParamSpec& a = direct.specs[size_t(i)];
        const ParamSpec& b = grouped.specs[size_t(i)];
        SCOPED_TRACE(a.id);
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.min, b.min);
        EXPECT_EQ(a.max, b.max);
        EXPECT_EQ(a.def, b.def);
        EXPECT_EQ(a.skew, b.skew);
        EXPECT_EQ(a.step, b.step);
        EXPECT_EQ(a.choices, b.choices);
        EXPECT_EQ(a.unit, b.unit);
        EXPECT_EQ(a.hostVisible, b.hostVisible);
        EXPECT_EQ(a.perVoice, b.perVoice);
    }
}

TEST(ParamGroupDeathTest, AnUnregisteredRowStopsTheProgram)
{
    ParamTable t;
    thing(1).add(t);
    EXPECT_DEATH(thing(2).resolve(t), "unknown param id thing2_level\n");
    // The first row is found and the second is not, so the message must name step2; the closing
    // newline in the pattern rules out a longer id.
    EXPECT_DEATH(
        {
            ParamTable partial;
            partial.addFloat("thing3_level", "L", 0, 1, 0, "", 1);
            thing(3).resolve(partial);
        },
        "unknown param id thing3_step2\n");
    EXPECT_DEATH(thing(1).add(t), "duplicate param id thing1_level\n");
}

} // namespace
