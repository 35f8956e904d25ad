/*
 * Pins the registry layout, ranges and name tables of the eight oscillators' parameters. Each
 * oscillator owns a block of 67 consecutive indices, and OscParamIds::resolve must find the same
 * order that the registry uses. The suffix list built here is an independent statement of that
 * order, so adding, removing or moving a parameter means changing it together with the counts 67
 * and 536. The remaining tests look parameters up by id and check their values, or feed the name
 * functions indices outside their tables.
 */
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using vtl::ParamSpec;

namespace {

std::string numbered(const char* stem, int n)
{
    std::string s(stem);
    s += std::to_string(n);
    return s;
}

// The 67 suffixes of one oscillator in registration order.
std::vector<std::string> suffixes()
{
    // The order matters as much as the names. These 23 entries are followed by 12 for the blend
    // slots, 8 for unison, mute and solo, 18 knobs and 6 modes, 67 in total.
    std::vector<std::string> s = {"on",     "engine",   "source",   "level", "pan",       "oct", "semi", "cent",
                                  "coarse", "porta",    "glide",    "phase", "rand",      "f1",  "f2",   "sub",
                                  "subOct", "subShape", "subDrive", "warp2", "warp2Mode", "low", "high"};
    // The group is the outer loop, so b1 to b4 come first, then the four modes, then the four
    // sources. The parameters of one slot are not neighbours.
    for (const char* group : {"", "Mode", "Src"})
        for (int k = 1; k <= 4; ++k)
            s.push_back(numbered("b", k) + group);
    for (const char* u : {"uniVoices", "uniStack", "uniRange", "uniDetune", "uniBlend", "uniWidth", "mute", "solo"})
        s.push_back(u);
    for (int n = 1; n <= 18; ++n)
        s.push_back(numbered("k", n));
    for (int n = 1; n <= 6; ++n)
        s.push_back(numbered("m", n));
    return s;
}

// Takes the id through the registry's index, so a test also relies on id and index agreeing. The
// reference points into the registry.
const ParamSpec& spec(const std::string& id)
{
    return vtl::params().specs[size_t(vtl::params().at(id))];
}

} // namespace

TEST(OscParamsTest, OscillatorsOwnTheFirst536Indices)
{
    const auto& t = vtl::params();
    const auto names = suffixes();
    ASSERT_EQ(names.size(), 67u);
    // The loop below indexes the list directly, so a registry that is too short must stop the test
    // here.
    ASSERT_GE(t.size(), 536);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 67; ++j) {
            // Oscillator i starts at 67 i: oscC_level, with i = 2 and j = 3, sits at 137.
            const ParamSpec& s = t.specs[size_t(67 * i + j)];
            EXPECT_EQ(s.id, vtl::oscPrefix(i) + names[size_t(j)]);
            std::string name = "Osc ";
            name += char('A' + i);
            name += ' ';
            // rfind with start position 0 matches at the front or not at all, which makes it a
            // prefix test.
            EXPECT_EQ(s.name.rfind(name, 0), 0u) << s.name;
            EXPECT_TRUE(s.hostVisible) << s.id;
        }
    if (t.size() > 536) {
        // The first parameter after the block must not be an oscillator's, which catches a suffix
        // appended to the last oscillator.
        EXPECT_NE(t.specs[536].id.rfind("osc", 0), 0u);
    }
    EXPECT_EQ(t.at("oscA_on"), 0);
    EXPECT_EQ(t.at("oscB_on"), 67);
    EXPECT_EQ(t.at("oscH_m6"), 535);
    EXPECT_EQ(vtl::oscPrefix(0), "oscA_");
    EXPECT_EQ(vtl::oscPrefix(7), "oscH_");
}

TEST(OscParamsTest, RangesDefaultsAndFlags)
{
    EXPECT_EQ(spec("oscA_on").def, 1.0f);
    for (const char* id : {"oscB_on", "oscE_on", "oscH_on"})
        EXPECT_EQ(spec(id).def, 0.0f) << id;

    // The default source differs by oscillator and slot: A's first slot starts on 1, which is the
    // next oscillator, while H's fourth starts on 0, which is Osc A.
    EXPECT_EQ(spec("oscA_b1Src").def, 1.0f);
    EXPECT_EQ(spec("oscG_b3Src").def, 7.0f);
    EXPECT_EQ(spec("oscH_b4Src").def, 0.0f);
    EXPECT_EQ(spec("oscA_b1Src").choices.size(), 20u);
    EXPECT_EQ(spec("oscA_b1Src").choices[9], "Self");
    EXPECT_EQ(spec("oscC_b2Mode").choices,
              (std::vector<std::string>{"Off", "FM", "FM Exp", "FM Clamp", "PD", "AM", "RM", "Warp"}));
    EXPECT_EQ(spec("oscA_engine").choices,
              (std::vector<std::string>{"Wavetable", "Sample", "Granular", "FM", "Resynth", "Harmonic", "Modal",
                                        "Acoustic"}));
    EXPECT_EQ(spec("oscA_uniStack").choices.back(), "Center-24");
    EXPECT_EQ(spec("oscA_subShape").choices, (std::vector<std::string>{"Sine", "Triangle", "Square", "Saw"}));

    const ParamSpec& range = spec("oscF_uniRange");
    EXPECT_EQ(range.min, 5.0f);
    EXPECT_EQ(range.max, 4800.0f);
    EXPECT_EQ(range.def, 50.0f);
    EXPECT_EQ(range.skew, 0.2000602f);
    // The normalised position is the linear fraction raised to the skew: 45 / 4795 is about
    // 0.0094, and to the power 0.2 it becomes about 0.393. The default of 50 thus sits well up the
    // knob although the range ends at 4800.
    EXPECT_NEAR(range.toNorm(range.def), std::pow(45.0 / 4795.0, 0.2000602), 1e-6);

    // Half of the knob's travel reaches only 0.25, which leaves finer control over short times.
    EXPECT_NEAR(spec("oscE_porta").fromNorm(0.5f), 0.25f, 1e-5);

    const ParamSpec& k7 = spec("oscD_k7");
    EXPECT_EQ(k7.min, 0.0f);
    EXPECT_EQ(k7.max, 1.0f);
    EXPECT_EQ(k7.unit, "%");
    EXPECT_EQ(k7.def, 0.0f);
    const ParamSpec& m2 = spec("oscD_m2");
    EXPECT_EQ(m2.min, 0.0f);
    EXPECT_EQ(m2.max, 63.0f);
    EXPECT_EQ(m2.step, 1.0f);

    EXPECT_EQ(spec("oscA_pan").min, -1.0f);
    EXPECT_EQ(spec("oscA_high").def, 1.0f);
    EXPECT_EQ(spec("oscA_level").def, 0.5f);
    EXPECT_EQ(spec("oscA_uniVoices").max, 16.0f);

    // Continuous parameters and octave and semitone are per voice; switches,
    // choices and the integer selections are not.
    for (const char* id : {"oscB_level", "oscB_pan", "oscB_oct", "oscB_semi", "oscB_b3", "oscB_uniWidth", "oscB_k18"})
        EXPECT_TRUE(spec(id).perVoice) << id;
    for (const char* id : {"oscB_on", "oscB_engine", "oscB_source", "oscB_subOct", "oscB_subShape", "oscB_warp2Mode",
                           "oscB_b1Mode", "oscB_b2Src", "oscB_uniVoices", "oscB_uniStack", "oscB_mute", "oscB_m1"})
        EXPECT_FALSE(spec(id).perVoice) << id;
}

TEST(OscParamsTest, ResolveFindsEveryField)
{
    // Oscillator 3 starts at 67 * 3 = 201, so the expected ids count up from there.
    const auto ids = vtl::osc::OscParamIds::resolve(vtl::params(), 3);
    // Field order follows registration order, so the fields are 67 * 3 + j.
    const int32_t flat[] = {ids.on,       ids.engine, ids.source,    ids.level, ids.pan,    ids.oct,
                            ids.semi,     ids.cent,   ids.coarse,    ids.porta, ids.glide,  ids.phase,
                            ids.rand,     ids.f1,     ids.f2,        ids.sub,   ids.subOct, ids.subShape,
                            ids.subDrive, ids.warp2,  ids.warp2Mode, ids.low,   ids.high};
    // The counter runs on through the loops below, so a field that is missing or out of place
    // shifts the comparisons after it.
    int j = 0;
    for (int32_t v : flat)
        EXPECT_EQ(v, 201 + j++);
    // The three arrays are visited whole, one after another, matching the grouped registration
    // order.
    for (const auto* group : {ids.blend, ids.blendMode, ids.blendSource})
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(group[k], 201 + j++);
    for (int32_t v :
         {ids.uniVoices, ids.uniStack, ids.uniRange, ids.uniDetune, ids.uniBlend, ids.uniWidth, ids.mute, ids.solo})
        EXPECT_EQ(v, 201 + j++);
    for (int32_t v : ids.knobs)
        EXPECT_EQ(v, 201 + j++);
    for (int32_t v : ids.modes)
        EXPECT_EQ(v, 201 + j++);
    // Reaching 67 shows that the fields listed above cover the block without a gap.
    EXPECT_EQ(j, 67);

    // The arrays count from 0 and the ids from 1, so knobs[17] is k18.
    EXPECT_EQ(vtl::osc::OscParamIds::resolve(vtl::params(), 0).knobs[17], vtl::params().at("oscA_k18"));

    for (const int bad : {8, -1}) {
        const auto none = vtl::osc::OscParamIds::resolve(vtl::params(), bad);
        // Reading the struct as a row of int32_t also covers fields added later, provided they
        // keep that type. An oscillator index outside 0 to 7 must leave -1 in each field, not the
        // index of some other parameter.
        const auto* p = reinterpret_cast<const int32_t*>(&none);
        for (size_t k = 0; k < sizeof(none) / sizeof(int32_t); ++k)
            EXPECT_EQ(p[k], -1) << bad << " field " << k;
    }
}

TEST(OscParamsTest, NameTablesFallBack)
{
    // The fallbacks differ by table: an unknown source reads "?", an unknown stack or blend mode
    // "Off", and an unknown sub shape "Sine", matching the sine that the sub oscillator then
    // plays.
    EXPECT_STREQ(vtl::osc::blendSourceName(0), "Osc A");
    EXPECT_STREQ(vtl::osc::blendSourceName(19), "LFO 10");
    EXPECT_STREQ(vtl::osc::blendSourceName(20), "?");
    EXPECT_STREQ(vtl::osc::blendSourceName(-1), "?");
    EXPECT_STREQ(vtl::osc::stackName(7), "Center-12");
    EXPECT_STREQ(vtl::osc::stackName(9), "Off");
    EXPECT_STREQ(vtl::osc::subShapeName(3), "Saw");
    EXPECT_STREQ(vtl::osc::subShapeName(4), "Sine");
    EXPECT_STREQ(vtl::osc::blendModeName(8), "Off");
    EXPECT_STREQ(vtl::osc::blendModeName(-2), "Off");
}
