/*
 * Tests the layout of the sampler's parameters, first as a group added to an empty table and then
 * inside the full registry. The group is contiguous: shared parameters come first, followed by one
 * equal block per layer. Positions in the registry are therefore checked relative to the first
 * parameter, and the resolved index must agree with lookups by id.
 */
#include "sampler/ChopParams.h"
#include "core/Params.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <string>

using vtl::ParamSpec;
using vtl::ParamTable;

TEST(ChopParamsTest, LayoutOfTheGroup)
{
    ParamTable t;
    const int last = vtl::addChopParams(t);
    // Six shared parameters and four layers of 20. The call returns the index of the last one, 85.
    ASSERT_EQ(t.size(), 86);
    EXPECT_EQ(last, t.at("chopD_velHi"));
    EXPECT_EQ(last, 85);
    EXPECT_EQ(t.at("chop_arm"), 0);
    EXPECT_EQ(t.at("chop_bpmLock"), 5);
    for (const ParamSpec& s : t.specs) {
        EXPECT_TRUE(s.hostVisible) << s.id;
        EXPECT_FALSE(s.perVoice) << s.id;
        EXPECT_TRUE(s.skew == 1.0f || s.id.ends_with("_rate")) << s.id;
    }

    // Layer C: ids, names and its quarter of the key and velocity range.
    const int first = t.at("chopC_vol");
    // Layers A and B come before C, so its block begins at 6 + 40 = 46.
    EXPECT_EQ(first, 6 + 2 * 20);
    EXPECT_EQ(t.specs[size_t(first)].name, "Sampler C Volume");
    EXPECT_EQ(t.specs[size_t(first + 19)].id, "chopC_velHi");
    EXPECT_EQ(t.specs[size_t(first + 19)].name, "Sampler C Velocity High");
    // The 128 values split into four ranges of 32: A has 0 to 31, C 64 to 95 and D 96 to 127.
    EXPECT_EQ(t.specs[size_t(t.at("chopC_keyLo"))].def, 64.0f);
    EXPECT_EQ(t.specs[size_t(t.at("chopC_keyHi"))].def, 95.0f);
    EXPECT_EQ(t.specs[size_t(t.at("chopA_velHi"))].def, 31.0f);
    EXPECT_EQ(t.specs[size_t(t.at("chopD_velLo"))].def, 96.0f);

    const ParamSpec& mode = t.specs[size_t(t.at("chopA_pitchMode"))];
    EXPECT_EQ(mode.def, 1.0f);
    EXPECT_EQ(mode.choices, (std::vector<std::string>{"Pitch", "Slice"}));
    // The same upper limit that ChopData applies to its trigger when reading.
    EXPECT_EQ(t.specs[size_t(t.at("chop_trigger"))].max, 4.0f);
    EXPECT_EQ(t.specs[size_t(t.at("chopB_keyMode"))].def, 0.0f);
    const ParamSpec& slices = t.specs[size_t(t.at("chopB_slices"))];
    EXPECT_EQ(slices.min, 1.0f);
    EXPECT_EQ(slices.max, 64.0f);
    EXPECT_EQ(slices.def, 8.0f);
    EXPECT_EQ(slices.step, 1.0f);
    EXPECT_EQ(t.specs[size_t(t.at("chopB_chromChop"))].def, 1.0f);

    // The defaults share the order of the specs, so an index from at() fits both.
    const std::vector<float> defs = t.defaults();
    for (const char letter : {'A', 'B', 'C', 'D'}) {
        const std::string p = std::string("chop") + letter + "_";
        EXPECT_EQ(defs[size_t(t.at(p + "vol"))], 100.0f);
        EXPECT_EQ(defs[size_t(t.at(p + "rate"))], 5.0f);
        EXPECT_EQ(defs[size_t(t.at(p + "fade"))], 5.0f);
        EXPECT_EQ(t.specs[size_t(t.at(p + "rate"))].skew, 0.38234127f);
    }
}

TEST(ChopParamsTest, RegistryPlacesTheSamplerAfterTheEarlierGroups)
{
    const ParamTable& t = vtl::params();
    const int arm = t.at("chop_arm");
    EXPECT_EQ(t.at("chopD_velHi"), arm + 85);
    EXPECT_EQ(vtl::firstParamWithPrefix(t, "chop"), arm);
    EXPECT_LT(t.at("master_gain"), arm);

    const vtl::chop::ParamIndex x = vtl::chop::ParamIndex::resolve(t);
    // The resolved entries are positions in the whole table, not offsets within the group.
    EXPECT_EQ(x.global[vtl::chop::kArm], arm);
    EXPECT_EQ(x.global[vtl::chop::kBpmLock], t.at("chop_bpmLock"));
    EXPECT_EQ(x.layer[2][vtl::chop::kVol], t.at("chopC_vol"));
    EXPECT_EQ(x.layer[3][vtl::chop::kVelHi], t.at("chopD_velHi"));
}
