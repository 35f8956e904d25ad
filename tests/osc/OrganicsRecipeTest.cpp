/*
 * Checks how an instrument's plain parameter vector becomes a Recipe, and which articulations and
 * mechanics are read from it. Recipe::fromParams overlays the vector on the defaults by position,
 * so the order of the fields is the data format. The tests therefore compare whole recipes as 27
 * floats, then use a few named fields to tie positions to members. The mask and mechanics queries
 * take the instrument record itself and also depend on its model number.
 */
#include "osc/OrganicsRecipe.h"
#include "content/OrganicsData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace vtl::osc;
using organics::Recipe;
using vtl::OrganicsData;

namespace {

// The defaults in vector order, as the instrument table documents them.
const float kDefaults[27] = {1,    0, 0.6f,  0,    3, 0.6f, 1, 0.13f, 1, 0,   200, 600,  2500, 2,
                             0.3f, 0, 0.01f, 0.3f, 0, 0,    0, 0.4f,  0, 800, 0,   1.6f, 0};

// Views the recipe as a flat vector in member order. This requires Recipe to be exactly 27 plain
// floats: a field of another type, or an added one, needs the count here and kDefaults changed
// with it.
std::vector<float> fieldsOf(const Recipe& r)
{
    std::vector<float> v(27);
    std::memcpy(v.data(), &r, sizeof(Recipe));
    return v;
}

OrganicsData instrument(int model, std::vector<float> params)
{
    OrganicsData d;
    d.model = model;
    d.params = std::move(params);
    return d;
}

} // namespace

TEST(OrganicsRecipe, FromParamsCopiesOnlyTheFieldsTheVectorHolds)
{
    const std::vector<float> defaults(std::begin(kDefaults), std::end(kDefaults));
    EXPECT_EQ(fieldsOf(Recipe()), defaults);
    EXPECT_EQ(fieldsOf(Recipe::fromParams({})), defaults);

    // A short vector replaces a prefix: indices 0 to 4 are taken and the rest keep their defaults.
    const Recipe five = Recipe::fromParams({13, -6, 0.9f, 0.0004f, 9});
    std::vector<float> want = defaults;
    want[0] = 13, want[1] = -6, want[2] = 0.9f, want[3] = 0.0004f, want[4] = 9;
    EXPECT_EQ(fieldsOf(five), want);
    EXPECT_EQ(five.articulations, 13.0f);
    EXPECT_EQ(five.decay, 9.0f);

    // Value i is 100 + i, so a field's value reveals its position: octave reads 126 from index 26
    // and mechanics 122 from index 22. Values from index 27 on are ignored.
    std::vector<float> forty(40);
    for (size_t i = 0; i < forty.size(); ++i)
        forty[i] = 100.0f + float(i);
    const Recipe r = Recipe::fromParams(forty);
    EXPECT_EQ(fieldsOf(r), std::vector<float>(forty.begin(), forty.begin() + 27));
    EXPECT_EQ(r.octave, 126.0f);
    EXPECT_EQ(r.mechanics, 122.0f);
}

TEST(OrganicsRecipe, ArticulationMasksAndNames)
{
    struct Case {
        int model;
        std::vector<float> params;
        uint32_t mask;
    };
    // The first parameter is a bit mask, cut to an integer: 13 is binary 1101 and offers
    // articulations 0, 2 and 3. Missing, zero, negative or NaN values fall back to 1, which is
    // Sustain alone. Models 14 and 20 give 1 whatever the parameter says.
    const Case cases[] = {
        {0, {}, 1},
        {0, {0}, 1},
        {0, {1}, 1},
        {0, {-2}, 1},
        {0, {std::numeric_limits<float>::quiet_NaN()}, 1},
        {13, {13, 0, 0}, 13},
        {12, {13313.7f}, 13313},
        {14, {13, 1, 2, 3}, 1},
        {20, {13}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(organicsArticulationMask(instrument(c.model, c.params)), c.mask) << c.model << " " << c.params.size();

    EXPECT_EQ(numOrganicsArticulations(), 14);
    EXPECT_STREQ(organics::articulationName(0), "Sustain");
    EXPECT_STREQ(organics::articulationName(4), "Pizzicato");
    EXPECT_STREQ(organics::articulationName(13), "Hum");
    EXPECT_STREQ(organics::articulationName(14), "");
    EXPECT_STREQ(organics::articulationName(-1), "");
    // This compares pointers, not text, so both functions must hand out the same strings, also
    // just outside the range.
    for (int i = -1; i <= 14; ++i)
        EXPECT_EQ(organicsArticulationName(i), organics::articulationName(i));
}

TEST(OrganicsRecipe, MechanicsNeedTheTwentyThirdValue)
{
    // With 22 values index 22 is absent and mechanics keeps its default 0. The nonzero value at
    // index 21 shows that the neighbouring field is not read by mistake.
    std::vector<float> v(22, 0.0f);
    v[21] = 0.5f;
    EXPECT_FALSE(organicsHasMechanics(instrument(0, v)));
    v.push_back(0.05f);
    EXPECT_TRUE(organicsHasMechanics(instrument(0, v)));
    // The same vector gives no mechanics under model 14.
    EXPECT_FALSE(organicsHasMechanics(instrument(14, v)));
    v[22] = 0.0f;
    EXPECT_FALSE(organicsHasMechanics(instrument(0, v)));
}

TEST(OrganicsRecipe, EveryInstrumentRecordHasItsOwnId)
{
    const OrganicsData a, b;
    // Ids are given out on construction, and 0 is not among them, so two default records can be
    // told apart.
    EXPECT_NE(a.id, 0u);
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(a.zoneSamples.empty() && a.zoneRootKeys.empty() && a.zoneTopVelocities.empty());
}
