/*
 * Pins the table of filter types, and the lookups and value maps built around it, to fixed
 * expected results. A type is a row index from 0 to 122, families are runs of neighbouring rows,
 * and row 0, "None", doubles as the answer for an index outside the table. The first tests check
 * the table itself, the next ones the ways to reach a row by name, by family or by stepping, and
 * the last ones the drive names and the cutoff curves. The tests share no state, so they can run
 * in any order.
 */
#include "mod/FilterTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

using namespace vtl::filter;

TEST(FilterTypes, TableShape)
{
    ASSERT_EQ(numTypes(), 123);
    ASSERT_EQ(numFamilies(), 12);
    // Adding or moving a type means changing these sizes and the row numbers used below. The
    // running total gives each family's first row: family 4 starts at 1 + 12 + 5 + 9 = 27.
    const int sizes[12] = {1, 12, 5, 9, 16, 10, 18, 11, 19, 8, 4, 10};
    int total = 0;
    for (int f = 0; f < 12; ++f) {
        EXPECT_EQ(familySize(f), sizes[f]) << familyName(f);
        // Rows of a family are contiguous and start where the previous family ends.
        EXPECT_EQ(familyFirstType(f), total) << familyName(f);
        for (int i = total; i < total + sizes[f]; ++i)
            EXPECT_EQ(familyOf(i), f) << typeDef(i).name;
        total += sizes[f];
    }
    EXPECT_EQ(total, 123);

    // The set drops exact duplicates only. Names differing just in ASCII case would pass here but
    // fail the round trip in FindType.
    std::set<std::string> names;
    std::set<int> featured;
    for (int i = 0; i < numTypes(); ++i) {
        names.insert(typeDef(i).name);
        if (typeDef(i).featured)
            featured.insert(i);
        EXPECT_EQ(typeDef(i).flag4, 0);
        EXPECT_GT(std::strlen(typeDef(i).description), 0u);
    }
    EXPECT_EQ(names.size(), 123u) << "type names must be unique for findType";
    EXPECT_EQ(featured, (std::set<int>{1, 5, 9}));
    for (int i : {67, 99, 100, 113, 114, 115, 117, 118, 119, 122})
        EXPECT_EQ(typeDef(i).flag3, 0) << i;
    EXPECT_EQ(typeDef(1).flag3, 1);
}

TEST(FilterTypes, RowsSpotChecks)
{
    struct Row {
        int index;
        const char* name;
        int algo, variant, poles, driveMode, alwaysOversample;
    };
    const Row rows[] = {
        {5, "Ladder HP · 24", 1, 0, 14, 1, 1},  {16, "Sallen-Key LP", 3, 23, 0, 0, 1},
        {26, "POLE Phase", 2, 8, 0, 1, 1},      {42, "Grit LP", 4, 15, 0, 1, 1},
        {50, "Multi Peak+Peak", 5, 4, 4, 0, 0}, {52, "Multi Peak+HP", 5, 4, 1, 0, 0},
        {78, "Formant Growl", 8, 7, 0, 4, 0},   {97, "Phaser 48P N", 9, 1, 48, 0, 0},
        {106, "Band EQ", 12, 5, 0, 3, 0},       {119, "Samp-Hold −", 18, 1, 0, 0, 0},
        {121, "Scream BP", 19, 1, 0, 1, 1},     {122, "Radio", 20, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        const TypeDef& d = typeDef(r.index);
        EXPECT_STREQ(d.name, r.name);
        EXPECT_EQ(d.algo, r.algo) << r.name;
        EXPECT_EQ(d.variant, r.variant) << r.name;
        EXPECT_EQ(d.poles, r.poles) << r.name;
        EXPECT_EQ(d.driveMode, r.driveMode) << r.name;
        EXPECT_EQ(d.alwaysOversample, r.alwaysOversample) << r.name;
    }
    // The special characters are the exact UTF-8 sequences.
    EXPECT_STREQ(typeDef(1).name, "Ladder LP \xC2\xB7 24");
    // The minus here is the three-byte U+2212, while row 54 ends in a plain ASCII hyphen, so the
    // two are not interchangeable in a lookup.
    EXPECT_STREQ(typeDef(119).name, "Samp-Hold \xE2\x88\x92");
    EXPECT_STREQ(typeDef(54).name, "Comb -");
}

TEST(FilterTypes, FindType)
{
    EXPECT_EQ(findType("Ladder LP · 24"), 1);
    EXPECT_EQ(findType("SVF BP"), 31);
    EXPECT_EQ(findType("svf bp"), 31);
    EXPECT_EQ(findType("LADDER hp · 24"), 5);
    // The whole name has to match: a missing middle dot or a trailing space gives -1.
    EXPECT_EQ(findType("Ladder LP 24"), -1);
    EXPECT_EQ(findType(""), -1);
    EXPECT_EQ(findType("SVF BP "), -1);
    // Non-ASCII bytes are compared as they are.
    EXPECT_EQ(findType("samp-hold −"), 119);
    EXPECT_EQ(findType("Samp-Hold -"), -1);
    for (int i = 0; i < numTypes(); ++i)
        EXPECT_EQ(findType(typeDef(i).name), i);
}

TEST(FilterTypes, OutOfRangeRowsAreNone)
{
    // Comparing addresses shows that both accessors return the same row 0, not an equal copy.
    EXPECT_EQ(&typeInfo(-1), &typeDef(0));
    EXPECT_EQ(&typeInfo(123), &typeDef(0));
    EXPECT_EQ(&typeDef(500), &typeDef(0));
    EXPECT_EQ(familyOf(-5), 0);
    EXPECT_EQ(familyOf(120), 11);
    EXPECT_EQ(familySize(12), 0);
    EXPECT_EQ(familySize(-1), 0);
    EXPECT_EQ(familyFirstType(4), 27);
    EXPECT_EQ(familyFirstType(11), 113);
    EXPECT_EQ(familyFirstType(99), 0);
    EXPECT_STREQ(familyName(-3), "None");
    // Past the end a name still comes back, whereas familySize gives 0.
    EXPECT_STREQ(familyName(40), "Dirty & Weird");
    EXPECT_STREQ(familyTip(1), "Warm, classic low pass and high pass filters with a rich, squelchy resonance.");
}

TEST(FilterTypes, StepTypeCyclesAndSkipsNone)
{
    EXPECT_EQ(stepType(122, 1), 1);
    EXPECT_EQ(stepType(1, -1), 122);
    EXPECT_EQ(stepType(0, 1), 1);
    EXPECT_EQ(stepType(0, -1), 122);
    // Only the sign of the step counts: 0 moves forward like 1, and -7 moves back a single row.
    EXPECT_EQ(stepType(60, 0), 61);
    EXPECT_EQ(stepType(60, -7), 59);
    // Across family ends.
    EXPECT_EQ(stepType(12, 1), 13);
    EXPECT_EQ(stepType(13, -1), 12);
    EXPECT_EQ(stepType(112, 1), 113);
    // A full cycle in either direction visits every type but "None" once.
    std::set<int> seen;
    int t = 0;
    for (int i = 0; i < 122; ++i) {
        t = stepType(t, 1);
        seen.insert(t);
    }
    // 122 steps with 122 distinct results leave no room for a repeat.
    EXPECT_EQ(seen.size(), 122u);
    EXPECT_EQ(seen.count(0), 0u);
    for (int i = 1; i <= 122; ++i)
        EXPECT_EQ(stepType(stepType(i, 1), -1), i);
}

TEST(FilterTypes, PostDriveNames)
{
    const char* names[] = {"Tube", "Diode", "Fold", "Hard", "Crush", "Fuzz"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(postDriveName(PostDrive(i)), names[i]);
    // Values outside 0 to 5 fall back to the first name.
    EXPECT_STREQ(postDriveName(PostDrive(7)), "Tube");
    EXPECT_STREQ(postDriveName(PostDrive(-1)), "Tube");
}

TEST(FilterTypes, ValueMaps)
{
    EXPECT_FLOAT_EQ(cutNorm(20.0f), 0.0f);
    EXPECT_FLOAT_EQ(cutNorm(20000.0f), 1.0f);
    EXPECT_FLOAT_EQ(cutNorm(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(cutNorm(1e9f), 1.0f);
    // The scale is logarithmic over three decades: 632.456 is 20 times the square root of 1000,
    // hence the middle, and 200 is one decade up, hence a third.
    EXPECT_NEAR(cutNorm(632.456f), 0.5f, 1e-6f);
    EXPECT_NEAR(cutNorm(200.0f), 1.0f / 3.0f, 1e-6f);
    // NaN needs its own handling, as std::clamp would pass it through.
    EXPECT_FLOAT_EQ(cutNorm(std::nanf("")), 0.0f);

    // With x running from -1 to 1 across the scale, the shift is 2000 * x * |x|, which keeps the
    // sign that plain squaring would lose.
    EXPECT_NEAR(bodeShiftHz(20.0f), -2000.0f, 1e-2f);
    EXPECT_NEAR(bodeShiftHz(5.0f), -2000.0f, 1e-2f);
    EXPECT_NEAR(bodeShiftHz(20000.0f), 2000.0f, 1e-2f);
    EXPECT_NEAR(bodeShiftHz(632.456f), 0.0f, 0.05f);
    // Square law around the middle: a quarter of the way up gives a quarter of the range.
    EXPECT_NEAR(bodeShiftHz(20.0f * std::pow(1000.0f, 0.75f)), 500.0f, 0.1f);

    EXPECT_NEAR(flangeDelayMs(20000.0f), 0.1f, 1e-5f);
    EXPECT_NEAR(flangeDelayMs(20.0f), 10.0f, 1e-5f);
    EXPECT_NEAR(flangeDelayMs(1.0f), 10.0f, 1e-5f);
    // The delay falls by a factor of 100 over the scale, so the middle is the geometric mean of 10
    // and 0.1, which is 1.
    EXPECT_NEAR(flangeDelayMs(632.456f), 1.0f, 1e-4f);
    EXPECT_NEAR(grainRateHz(20.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(grainRateHz(20000.0f), 200.0f, 1e-3f);
    EXPECT_NEAR(grainRateHz(1e6f), 200.0f, 1e-3f);
}
