/*
 * Pins down the fallbacks for wavetable rendering: the built-in one-frame sine, checked in its
 * samples and its harmonic analysis, and the copy list that replaces missing or out-of-range
 * unison arguments. The two tests share no state.
 */
#include "osc/WtBuiltin.h"
#include "content/WavetableData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using vtl::osc::RenderArgs;
using vtl::osc::UnisonCopy;

TEST(WtBuiltinTest, BuiltinSine)
{
    const auto& table = vtl::osc::wt::builtinSine();
    ASSERT_TRUE(table);
    // Compares addresses, not contents: repeated calls must return a reference to the same object.
    EXPECT_EQ(&table, &vtl::osc::wt::builtinSine());
    EXPECT_EQ(table->name, "Sine");
    EXPECT_EQ(table->category, "Basic Shapes");
    EXPECT_EQ(table->frameCount, 1);
    const std::vector<float>& frame = table->levels[0];
    ASSERT_EQ(frame.size(), 2048u);
    EXPECT_NEAR(frame[512], 0.49497473f, 1e-6);
    EXPECT_NEAR(frame[1536], -0.49497473f, 1e-6);
    // A stride of 97 shares no factor with 2048, so the 22 samples fall at varied points of the
    // cycle.
    for (int i = 0; i < 2048; i += 97)
        EXPECT_NEAR(frame[size_t(i)], 0.49497473 * std::sin(2.0 * std::numbers::pi * i / 2048.0), 1e-6) << i;
    // The builder's analysis sees one harmonic of that amplitude.
    ASSERT_GE(table->harmonicAmp.size(), 2u);
    // Index 0 holds the fundamental, so index 1 is the second harmonic.
    EXPECT_NEAR(table->harmonicAmp[0], 0.49497473f, 1e-5);
    EXPECT_NEAR(table->harmonicAmp[1], 0.0f, 1e-5);
}

TEST(WtBuiltinTest, CopiesOf)
{
    UnisonCopy five[5];
    five[2].ratio = 1.5f;
    UnisonCopy many[16];
    struct Case {
        const UnisonCopy* copies;
        int count;
        const UnisonCopy* expectArray; // null: the default copy
        int expectCount;
    };
    // A null array or a count below 1 yields one default copy; 20 is cut to 16.
    const Case cases[] = {
        {nullptr, 4, nullptr, 1}, {five, 0, nullptr, 1}, {five, -3, nullptr, 1},
        {five, 5, five, 5},       {many, 20, many, 16},
    };
    for (const Case& c : cases) {
        RenderArgs args;
        args.copies = c.copies;
        args.copyCount = c.count;
        // Starts at a value no case expects, so a count left unwritten fails.
        int count = -1;
        const UnisonCopy* got = vtl::osc::wt::copiesOf(args, count);
        EXPECT_EQ(count, c.expectCount) << c.count;
        if (c.expectArray) {
            EXPECT_EQ(got, c.expectArray);
        } else {
            EXPECT_EQ(got->ratio, 1.0f);
            EXPECT_FLOAT_EQ(got->gainL, 0.7071f);
            EXPECT_FLOAT_EQ(got->gainR, 0.7071f);
            EXPECT_EQ(got->phase, 0.0f);
        }
    }
}
