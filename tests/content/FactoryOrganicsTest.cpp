/*
 * Checks the instrument table that makeFactoryOrganics turns into records of a model number and 27
 * positional values. An instrument starts from its model's values, may change a few of them, and
 * takes a loudness trim at position 1. The tests pin that order for two related instruments, then
 * check the rules that hold across the table, and compare the names and categories with the index.
 * Positions matter throughout: the engine's Recipe reads the same list by place, so a shifted
 * value would change the sound without any other error.
 */
#include "factory/FactoryOrganics.h"

#include "factory/ContentIndex.h"
#include "osc/OrganicsRecipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vtl {
namespace {

// Also the size of the trim table below, so the two grow together.
constexpr int kInstruments = 74;
const std::vector<std::string> kCategoryNames = {"Keyboards",         "Bellows & Pipes", "Bowed",
                                                 "Fretted & Plucked", "Woodwinds",       "Brass & Horns",
                                                 "Mallets & Chimes",  "Voices",          "Hand Percussion"};

// The loudness trim of each instrument in dB; no row's own values touch the level.
const float kTrims[kInstruments] = {
    -4.7f, -4.4f, -5.4f, -5.4f, -4.9f, -4.4f, -5.7f, -5.1f, -1.4f, 0.9f,  1.8f,  5.1f,  5.5f,  2.5f,  -3.6f,
    -4.8f, -4.7f, -3.1f, -7.1f, -2.2f, -6.4f, -2.3f, 0.5f,  -2.1f, 1.7f,  -0.4f, -1.6f, 11.7f, 11.3f, 9,
    8.3f,  6.8f,  8.1f,  9.7f,  4.7f,  3.7f,  6.5f,  8.5f,  7.5f,  10,    0.9f,  -1.8f, -1.5f, -1,    -1.7f,
    3.1f,  0.1f,  -4.8f, -2,    0.1f,  -2.5f, -1.4f, -1.9f, -2.4f, -0.2f, 0.4f,  -1.6f, -3.7f, 0.5f,  -1.1f,
    -0.7f, -0.9f, -0.8f, -1.8f, -1.9f, 1.2f,  -0.4f, -0.5f, 5.5f,  -1.7f, -0.8f, -0.8f, -1.2f, -0.9f,
};

TEST(FactoryOrganicsTest, IndexListsNineCategoriesAndEveryInstrument)
{
    const ContentIndex& index = contentIndex();
    EXPECT_EQ(index.organicsCategories, kCategoryNames);
    ASSERT_EQ(index.organics.size(), size_t(kInstruments));
    EXPECT_EQ(factoryOrganicsCount(), kInstruments);
    // Categories run in blocks, in category order.
    const int firstOf[] = {0, 14, 19, 29, 40, 54, 59, 67, 69, kInstruments};
    // Ten bounds enclose nine blocks: category c owns firstOf[c] up to but not including firstOf[c
    // + 1]. Category 1 is thus 14 to 18, and the final bound is the count itself.
    for (int c = 0; c < 9; ++c)
        for (int i = firstOf[c]; i < firstOf[c + 1]; ++i) {
            const auto d = makeFactoryOrganics(i, 48000.0);
            ASSERT_NE(d, nullptr) << i;
            EXPECT_EQ(index.organics[size_t(i)].name, d->name) << i;
            EXPECT_EQ(index.organics[size_t(i)].category, kCategoryNames[size_t(c)]) << i;
            EXPECT_EQ(d->category, kCategoryNames[size_t(c)]) << i;
        }
}

TEST(FactoryOrganicsTest, RecitalGrandTakesModelValuesThenItsTweakThenItsTrim)
{
    const auto d = makeFactoryOrganics(1, 48000.0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Recital Grand");
    EXPECT_EQ(d->model, 0);
    const std::vector<float> want = {13,   -4.4f, 0.45f, 0.0004f, 11,    0.75f, 1.2f, 0.125f, 3,
                                     0.8f, 110,   290,   950,     1.5f,  0.35f, 0,    0.01f,  0.25f,
                                     0,    0,     0,     0.6f,    0.05f, 180,   0,    1.8f,   0};
    // An exact comparison, since the values are copied from tables and not computed.
    EXPECT_EQ(d->params, want);

    // The values land in the engine's recipe fields by position.
    const osc::organics::Recipe r = osc::organics::Recipe::fromParams(d->params);
    // These fields are read from positions 3, 7, 9 and 23 of the list, spread out so that a shift
    // along the way shows up. The mask 13 is the value at position 0.
    EXPECT_EQ(r.stiffness, 0.0004f);
    EXPECT_EQ(r.strikePosition, 0.125f);
    EXPECT_EQ(r.detuneCents, 0.8f);
    EXPECT_EQ(r.mechanicsHz, 180.0f);
    EXPECT_EQ(osc::organicsArticulationMask(*d), 13u);

    // Without a tweak: the model's values and the trim.
    const auto hall = makeFactoryOrganics(0, 48000.0);
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->name, "Hall Grand");
    // The two instruments share a model and differ in four places: the trim at position 1, and
    // positions 2, 4 and 14. Those last three are the tweak, for example 9 becoming 11 at position
    // 4.
    std::vector<float> base = want;
    base[1] = -4.7f;
    base[2] = 0.55f;
    base[4] = 9;
    base[14] = 0.25f;
    EXPECT_EQ(hall->params, base);
}

TEST(FactoryOrganicsTest, EveryInstrumentIsAModelledRecipeAtItsTrim)
{
    const osc::organics::Recipe defaults;
    for (int i = 0; i < kInstruments; ++i) {
        SCOPED_TRACE(i);
        const auto d = makeFactoryOrganics(i, 48000.0);
        ASSERT_NE(d, nullptr);
        // An ASSERT, because the checks below read up to position 26.
        ASSERT_EQ(d->params.size(), 27u);
        EXPECT_GE(d->model, 0);
        EXPECT_LE(d->model, 13);
        // Empty zone lists mean that the instrument is described by its model alone, with no
        // recorded samples attached.
        EXPECT_TRUE(d->zoneSamples.empty() && d->zoneRootKeys.empty() && d->zoneTopVelocities.empty());
        EXPECT_NE(std::find(kCategoryNames.begin(), kCategoryNames.end(), d->category), kCategoryNames.end());
        // The trim adds to the recipe's default level. An instrument that changed its level
        // elsewhere would fail here.
        EXPECT_EQ(d->params[1], defaults.levelDb + kTrims[i]);
        // Only pipe organs and flutes sound their mechanics at a multiple of the note.
        const bool relative = d->model == 6 || d->model == 10;
        // The sign tells the two kinds apart: Recital Grand holds 180 at this position, while
        // models 6 and 10 hold -3.
        EXPECT_EQ(d->params[23] < 0.0f, relative);
        if (relative) {
            EXPECT_EQ(d->params[23], -3.0f);
        }
        // Sustained models carry the flag; no row shifts octaves.
        EXPECT_EQ(d->params[24], d->model >= 5 && d->model <= 12 ? 1.0f : 0.0f);
        EXPECT_EQ(d->params[26], 0.0f);
    }
    // The results are used unchecked here because the loop has already asserted that each number
    // below the count gives a record.
    EXPECT_EQ(makeFactoryOrganics(73, 48000.0)->name, "Tuned Glasses");
    EXPECT_EQ(makeFactoryOrganics(65, 48000.0)->params[0], 1549.0f); // "Motor Vibes" keeps its own articulations
}

TEST(FactoryOrganicsTest, OutOfRangeIsEmptyAndTheRateChangesNothing)
{
    EXPECT_EQ(makeFactoryOrganics(-1, 48000.0), nullptr);
    EXPECT_EQ(makeFactoryOrganics(kInstruments, 48000.0), nullptr);
    // The first, a middle and the last instrument. A record holds parameters and no audio, so the
    // rate has nothing to act on, yet each call still makes a record with its own id.
    for (int i : {0, 27, 73}) {
        const auto a = makeFactoryOrganics(i, 44100.0);
        const auto b = makeFactoryOrganics(i, 96000.0);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->name, b->name);
        EXPECT_EQ(a->category, b->category);
        EXPECT_EQ(a->model, b->model);
        EXPECT_EQ(a->params, b->params);
        EXPECT_NE(a->id, b->id);
    }
}

} // namespace
} // namespace vtl
