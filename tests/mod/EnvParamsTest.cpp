/*
 * Checks how envelope settings are laid out in the parameter registry, read into a record, edited
 * in place and stored as JSON. An envelope is reached in two steps: envParamIndex turns its
 * zero-based number into registry positions, and the reading and editing helpers use those
 * positions on a flat array of values in registry order. The tests start that array from the
 * registry's defaults, so a changed default can show up here. The JSON part stands apart and
 * covers only the envelope count.
 */
#include "mod/EnvParams.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vtl::mod;

TEST(EnvParamsTest, RegistryOrderAndFlags)
{
    const vtl::ParamTable& t = vtl::params();
    const int delay1 = t.at("env1_delay");
    EXPECT_EQ(t.at("env1_attack"), delay1 + 1);
    EXPECT_EQ(t.at("env2_delay"), t.at("env1_trigger") + 1);
    // With 13 slots to an envelope, 32 envelopes fill 416, so the last trigger sits 415 after the
    // first delay.
    EXPECT_EQ(t.at("env32_trigger"), delay1 + 32 * 13 - 1);
    EXPECT_EQ(t.at("lfo1_rate"), t.at("env32_trigger") + 1);

    // The host sees envelope 5 but not envelope 6, though both are registered.
    EXPECT_TRUE(t.specs[size_t(t.at("env5_release"))].hostVisible);
    EXPECT_FALSE(t.specs[size_t(t.at("env6_release"))].hostVisible);
    for (int i = delay1; i < delay1 + 416; ++i)
        EXPECT_TRUE(t.specs[size_t(i)].perVoice) << t.specs[size_t(i)].id;

    const vtl::ParamSpec& attack = t.specs[size_t(t.at("env3_attack"))];
    EXPECT_EQ(attack.name, "Env 3 Attack");
    EXPECT_FLOAT_EQ(attack.def, 0.005f);
    EXPECT_NEAR(attack.toNorm(0.5f), 0.5f, 1e-4f); // 0.5 s sits at mid travel
    EXPECT_NEAR(t.specs[size_t(t.at("env3_delay"))].toNorm(1.0f), 0.5f, 1e-4f);
    const vtl::ParamSpec& trig = t.specs[size_t(t.at("env7_trigger"))];
    EXPECT_EQ(trig.choices, (std::vector<std::string>{"Transient", "MIDI", "Beat", "Bar"}));
    EXPECT_EQ(trig.def, 1.0f);
    EXPECT_EQ(t.specs[size_t(t.at("env7_holdOn"))].name, "Env 7 Hold Stage");
}

TEST(EnvParamsTest, IndexLookupAndValues)
{
    const vtl::ParamTable& t = vtl::params();
    const EnvParamIndex idx = envParamIndex(vtl::params(), 4);
    EXPECT_EQ(idx[EnvParamIndex::Delay], t.at("env5_delay"));
    EXPECT_EQ(idx[EnvParamIndex::Trigger], t.at("env5_trigger"));
    // Envelope numbers run from 0 to 31, so 32 is one past the last and resolves to -1 throughout.
    const EnvParamIndex missing = envParamIndex(vtl::params(), 32);
    for (int k = 0; k < EnvParamIndex::Count; ++k)
        EXPECT_EQ(missing[k], -1);

    // Sustain is limited to 1, and a switch counts as on from 0.5 upward, so 0.49 still reads as
    // off.
    std::vector<float> values = t.defaults();
    values[size_t(idx[EnvParamIndex::Sustain])] = 1.3f;
    values[size_t(idx[EnvParamIndex::Loop])] = 0.5f;
    values[size_t(idx[EnvParamIndex::HoldOn])] = 0.49f;
    values[size_t(idx[EnvParamIndex::Attack])] = 2.5f;
    const EnvParams p = envParamsFromValues(values.data(), idx);
    EXPECT_EQ(p.sustain, 1.0f);
    EXPECT_TRUE(p.loop);
    EXPECT_FALSE(p.holdOn);
    EXPECT_FALSE(p.delayOn); // registered default: off
    EXPECT_EQ(p.attack, 2.5f);

    // Unresolved indices give the record defaults, stages on.
    const EnvParams d = envParamsFromValues(values.data(), missing);
    // The array still holds an attack of 2.5, so getting 0.005 shows that nothing was read through
    // index -1.
    EXPECT_EQ(d.attack, 0.005f);
    EXPECT_EQ(d.sustain, 0.7f);
    EXPECT_TRUE(d.delayOn);
    EXPECT_TRUE(d.holdOn);
}

TEST(EnvParamsTest, EditingHelpers)
{
    const vtl::ParamTable& t = vtl::params();
    const EnvParamIndex idx = envParamIndex(vtl::params(), 0);
    std::vector<float> values = t.defaults();
    // An old time must not come back: switching the stage on replaces this 3.0 with 0.1.
    values[size_t(idx[EnvParamIndex::Delay])] = 3.0f;
    envSetDelayStage(values.data(), idx, true);
    EXPECT_EQ(values[size_t(idx[EnvParamIndex::Delay])], 0.1f);
    EXPECT_EQ(values[size_t(idx[EnvParamIndex::DelayOn])], 1.0f);
    envSetHoldStage(values.data(), idx, true);
    EXPECT_EQ(values[size_t(idx[EnvParamIndex::Hold])], 0.1f);
    envSetHoldStage(values.data(), idx, false);
    EXPECT_EQ(values[size_t(idx[EnvParamIndex::Hold])], 0.0f);
    EXPECT_EQ(values[size_t(idx[EnvParamIndex::HoldOn])], 0.0f);

    values[size_t(idx[EnvParamIndex::Decay])] = 7.0f;
    values[size_t(idx[EnvParamIndex::Trigger])] = 3.0f;
    // The delay stage is on at 0.1 here, so the reset has that to undo as well as the decay.
    envResetShape(vtl::params(), values.data(), idx);
    EXPECT_EQ(values[size_t(idx[EnvParamIndex::Decay])], 0.2f);
    EXPECT_EQ(values[size_t(idx[EnvParamIndex::Delay])], 0.0f);
    EXPECT_EQ(values[size_t(idx[EnvParamIndex::DelayOn])], 0.0f);
    EXPECT_EQ(values[size_t(idx[EnvParamIndex::Trigger])], 3.0f); // the trigger is kept
}

TEST(EnvParamsTest, PatchDataJson)
{
    struct Case {
        const char* text;
        int count;
    };
    // Counts are kept within 5 to 32, 7.5 rounds up to 8, and a missing or non-numeric count gives
    // 5. 1e300 does not fit an int, so it has to be limited before conversion.
    const Case cases[] = {
        {R"({"count": 40})", 32}, {R"({"count": 3})", 5},    {R"({"count": -2})", 5},
        {R"({"count": 7.5})", 8}, {R"({"count": "7"})", 5},  {R"({})", 5},
        {R"({"count": 12})", 12}, {R"({"count": true})", 5}, {R"({"count": 1e300})", 32},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const vtl::Json j = vtl::Json::parse(c.text, &ok);
        ASSERT_TRUE(ok) << c.text;
        EXPECT_EQ(EnvPatchData::fromJson(j).count, c.count) << c.text;
    }
    EnvPatchData d;
    d.count = 17;
    EXPECT_EQ(d.toJson().toString(), R"({"count":17})");
    EXPECT_EQ(EnvPatchData::fromJson(d.toJson()).count, 17);
}
