/*
 * Pins down the block of host parameters that addFxParams appends for the effect slots: their
 * order, ids, names, defaults and ranges. Each test starts from a fresh table that holds nothing
 * else, so absolute indices can be checked.
 */
#include "fx/FxParams.h"
#include "core/Params.h"
#include "fx/FxRegistry.h"

#include <gtest/gtest.h>

namespace vtl {
namespace {

class FxParamsTest : public ::testing::Test {
protected:
    FxParamsTest() { addFxParams(table); }
    ParamTable table;
};

TEST_F(FxParamsTest, LayoutIdsAndNames)
{
    // 48 slots of 20 parameters each. Slots are numbered from 1, so slot 10 starts at 9 * 20 =
    // 180, and ids for slots 0 and 49 are not found.
    ASSERT_EQ(table.size(), 960);
    EXPECT_EQ(table.specs[0].id, "fx01_kind");
    EXPECT_EQ(table.find("fx10_kind"), 9 * 20);
    EXPECT_EQ(table.find("fx00_kind"), -1);
    EXPECT_EQ(table.find("fx49_kind"), -1);
    const int kind7 = table.find("fx07_kind");
    EXPECT_EQ(table.find("fx07_p1"), kind7 + 8);
    EXPECT_EQ(table.find("fx07_p12"), kind7 + 19);
    EXPECT_EQ(table.specs[size_t(table.find("fx03_p4"))].name, "FX 3 Knob 4");
    EXPECT_EQ(table.specs[size_t(table.find("fx12_menu1"))].name, "FX 12 Menu 1");
    // Slot 24 is the last one the host sees; slot 25 exists but is hidden.
    EXPECT_TRUE(table.specs[size_t(table.find("fx24_p12"))].hostVisible);
    EXPECT_FALSE(table.specs[size_t(table.find("fx25_kind"))].hostVisible);
    for (const ParamSpec& s : table.specs)
        ASSERT_FALSE(s.perVoice) << s.id;
}

TEST_F(FxParamsTest, NewSlotDefaultsAndRanges)
{
    const int base = table.find("fx05_kind");
    // In slot order: kind, type, on, two menus, three pills, twelve knobs. Only "on" starts at 1,
    // and knob 4 (index 11) starts at 0.3 instead of 0.5.
    const float want[20] = {0,    0,    1,    0,    0,    0,    0,    0,    0.5f, 0.5f,
                            0.5f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(table.specs[size_t(base + i)].def, want[i]) << table.specs[size_t(base + i)].id;

    const ParamSpec& kind = table.specs[size_t(base)];
    ASSERT_EQ(kind.choices.size(), 16u);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(kind.choices[size_t(k)], fx::kindName(k));
    EXPECT_EQ(kind.choices[14], "Splitter");
    EXPECT_EQ(table.specs[size_t(base + 1)].max, 127.0f);
    EXPECT_EQ(table.specs[size_t(base + 3)].max, 63.0f);
    EXPECT_EQ(table.specs[size_t(base + 1)].step, 1.0f);
    const ParamSpec& knob = table.specs[size_t(base + 19)];
    EXPECT_EQ(knob.step, 0.0f);
    EXPECT_EQ(knob.skew, 1.0f);
    EXPECT_EQ(knob.unit, "");
    EXPECT_STREQ(fx::kindName(16), "Effect");
    EXPECT_STREQ(fx::kindName(-1), "Effect");
    EXPECT_STREQ(fx::kindTip(99), "");
}

} // namespace
} // namespace vtl
