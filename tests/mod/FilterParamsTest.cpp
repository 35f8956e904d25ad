/*
 * Checks the path from registered filter parameters to the settings the filter runs on.
 * addFilterParams fills a table with two blocks of 14 parameters and one routing choice,
 * ParamIndex::resolve finds where one filter's block lies, and makeParams reads a value vector
 * through those positions and returns rounded, limited Params. Some tests build a private table
 * and one uses the shared registry, so both the order inside a block and its place among its
 * neighbours are fixed here. A change to the parameter order must be carried into the suffix
 * tables and the literal spec indexes.
 */
#include "mod/FilterParams.h"

#include "mod/FilterTypes.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vtl::filter;

namespace {

// The position in this array is the parameter's offset inside a filter's block, so "track" at 11
// is spec 11 for filter 1 and spec 25 for filter 2.
const char* kSuffixes[14] = {"type", "cut",       "res",       "drive", "env",   "spread",  "poles",
                             "mix",  "postDrive", "driveType", "vel",   "track", "sendSub", "sendNoise"};
// Runs parallel to kSuffixes: entry i of both arrays describes the same parameter, so they must be
// reordered together.
const char* kNames[14] = {"Type", "Cut",        "Res",        "Drive", "Env",   "Spread",   "Poles",
                          "Mix",  "Post Drive", "Drive Type", "Vel",   "Track", "Sub Send", "Noise Send"};

} // namespace

TEST(FilterParams, RegistersTwentyNineParametersInOrder)
{
    vtl::ParamTable t;
    vtl::addFilterParams(t);
    ASSERT_EQ(t.size(), 29);
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 14; ++i) {
            // Blocks lie back to back: f = 1, i = 4 gives spec 18, which is f2_env. Spec 28
            // follows both blocks.
            const vtl::ParamSpec& s = t.specs[size_t(f * 14 + i)];
            EXPECT_EQ(s.id, std::string(f == 0 ? "f1_" : "f2_") + kSuffixes[i]);
            EXPECT_EQ(s.name, std::string("Filter ") + char('1' + f) + " " + kNames[i]);
            EXPECT_TRUE(s.hostVisible) << s.id;
            // The second flag marks the continuous parameters.
            const bool isFloat = i >= 1 && i <= 11 && i != 6 && i != 9;
            EXPECT_EQ(s.perVoice, isFloat) << s.id;
        }
    EXPECT_EQ(t.specs[28].id, "filt_routing");
    EXPECT_EQ(t.specs[28].name, "Filter Routing");
    EXPECT_EQ(t.specs[28].choices, (std::vector<std::string>{"Series", "Parallel"}));

    const vtl::ParamSpec& type = t.specs[0];
    // Stops the test on a wrong size, because the loop below indexes choices up to 122.
    ASSERT_EQ(type.choices.size(), 123u);
    for (int i = 0; i < 123; ++i)
        EXPECT_EQ(type.choices[size_t(i)], typeInfo(i).name);
    EXPECT_EQ(type.def, 0.0f);

    const vtl::ParamSpec& cut = t.specs[1];
    EXPECT_EQ(cut.min, 20.0f);
    EXPECT_EQ(cut.max, 20000.0f);
    EXPECT_EQ(cut.def, 20000.0f);
    EXPECT_EQ(cut.unit, "Hz");
    // The taper is logarithmic, so its middle is the geometric mean of the limits: sqrt(20 *
    // 20000) = 632.456 Hz.
    EXPECT_NEAR(cut.toNorm(632.456f), 0.5f, 1e-4f);

    const vtl::ParamSpec& env = t.specs[4];
    EXPECT_EQ(env.min, -1.0f);
    EXPECT_EQ(env.def, 0.0f);
    EXPECT_EQ(env.unit, "%");
    EXPECT_EQ(t.specs[6].choices, (std::vector<std::string>{"6 dB", "12 dB", "18 dB", "24 dB"}));
    // A choice parameter stores the index of its choice, so 3 means "24 dB", which makeParams
    // turns into 4 poles.
    EXPECT_EQ(t.specs[6].def, 3.0f);
    EXPECT_EQ(t.specs[7].def, 1.0f);
    EXPECT_EQ(t.specs[9].choices, (std::vector<std::string>{"Tube", "Diode", "Fold", "Hard", "Crush", "Fuzz"}));
    EXPECT_EQ(t.specs[12].max, 1.0f);
    EXPECT_EQ(t.specs[12].def, 0.0f);
    EXPECT_TRUE(t.specs[12].choices.empty());
    EXPECT_FALSE(t.specs[12].perVoice);
}

TEST(FilterParams, SitsBetweenNoiseAndEnvelopesInTheRegistry)
{
    const vtl::ParamTable& t = vtl::params();
    const int first = t.at("f1_type");
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(t.at(std::string("f1_") + kSuffixes[i]), first + i);
        EXPECT_EQ(t.at(std::string("f2_") + kSuffixes[i]), first + 14 + i);
    }
    EXPECT_EQ(routingParam(t), first + 28);
    // Both neighbour checks index next to the filter block, so these assertions must come before
    // the reads at first - 1 and first + 29.
    ASSERT_GT(first, 0);
    EXPECT_TRUE(t.specs[size_t(first - 1)].id.starts_with("noise")) << t.specs[size_t(first - 1)].id;
    ASSERT_LT(first + 29, t.size());
    EXPECT_TRUE(t.specs[size_t(first + 29)].id.starts_with("env")) << t.specs[size_t(first + 29)].id;

    EXPECT_STREQ(paramPrefix(0), "f1_");
    // Only 0 is expected to select filter 1; out-of-range numbers such as 5 and -1 fall to the
    // second prefix.
    EXPECT_STREQ(paramPrefix(5), "f2_");
    EXPECT_STREQ(paramPrefix(-1), "f2_");
    const ParamIndex f2 = ParamIndex::resolve(t, 1);
    EXPECT_EQ(f2.type, first + 14);
    EXPECT_EQ(f2.sendNoise, first + 27);
    const ParamIndex f1 = ParamIndex::resolve(t, 0);
    EXPECT_EQ(f1.track, first + 11);
    const ParamIndex none;
    EXPECT_EQ(none.type, -1);
    EXPECT_EQ(none.sendNoise, -1);
}

TEST(FilterParams, MakeParams)
{
    vtl::ParamTable t;
    vtl::addFilterParams(t);
    const ParamIndex ix = ParamIndex::resolve(t, 0);
    const std::vector<float> defaults = t.defaults();

    Params p = makeParams(ix, defaults.data(), 60.0f, 0.0f, 0.0f);
    EXPECT_EQ(p.type, 0);
    EXPECT_FLOAT_EQ(p.cutoffHz, 20000.0f);
    EXPECT_EQ(p.poles, 4);
    EXPECT_EQ(p.mix, 1.0f);
    EXPECT_NEAR(p.noteHz, 261.63f, 0.01f);
    EXPECT_EQ(p.oversample, 1);
    EXPECT_EQ(p.res, 0.0f);
    EXPECT_EQ(p.driveType, 0);

    struct Case {
        float cut, track, note, env, envAmount, vel, velAmount, want;
    };
    // Modulation adds up in octaves. Envelope amount 0.1 gives one octave (1000 to 2000) and
    // velocity amount 0.5 gives two (1000 to 4000). Tracking is relative to note 60 and reaches
    // five octaves per octave played, so 0.2 at note 72 doubles the cutoff, while negative
    // tracking counts as 0. Limits apply after modulation: 0.5 Hz raised four octaves is 8 Hz and
    // ends at 20, not at 20 * 16.
    const Case cases[] = {
        {1000, 0, 60, 1, 0.1f, 0, 0, 2000}, {1000, 0.2f, 72, 0, 0, 0, 0, 2000},
        {1000, 0.2f, 48, 0, 0, 0, 0, 500},  {1000, -0.5f, 84, 0, 0, 0, 0, 1000},
        {10000, 0, 60, 1, 1, 0, 0, 20000},  {10000, 0, 60, -1, 1, 0, 0, 20},
        {1000, 0, 60, 0, 0, 1, 0.5f, 4000}, {1000, 1.0f, 61, 0, 0, 0, 0, 1000 * std::exp2(5.0f / 12.0f)},
        {0.0f, 0, 60, 0, 0, 1, 1, 20},      {0.5f, 0, 60, 0, 0, 1, 1, 20},
    };
    for (const Case& c : cases) {
        std::vector<float> v = defaults;
        v[size_t(ix.cut)] = c.cut;
        v[size_t(ix.track)] = c.track;
        v[size_t(ix.env)] = c.envAmount;
        v[size_t(ix.vel)] = c.velAmount;
        EXPECT_NEAR(makeParams(ix, v.data(), c.note, c.env, c.vel).cutoffHz, c.want, c.want * 1e-5f)
            << c.cut << " " << c.track << " " << c.note;
        EXPECT_NEAR(trackedCutoff(c.cut, c.track, c.note, c.env, c.envAmount, c.vel, c.velAmount), c.want,
                    c.want * 1e-5f);
    }

    // Field 0 is the type, 1 the poles and 2 the drive type. Values round to the nearest choice
    // with halves going up, then stay within the list. Poles are one more than the choice index:
    // 0.5 rounds to choice 1 and gives 2 poles, and 7.0 stops at choice 3 and gives 4.
    const struct {
        int field;
        float value;
        int type, poles, driveType;
    } rounding[] = {
        {0, 122.6f, 122, 4, 0}, {0, -0.4f, 0, 4, 0}, {0, 61.5f, 62, 4, 0}, {0, 1e9f, 122, 4, 0},
        {1, 7.0f, 0, 4, 0},     {1, -1.0f, 0, 1, 0}, {1, 1.4f, 0, 2, 0},   {1, 0.5f, 0, 2, 0},
        {2, 5.7f, 0, 4, 5},     {2, -3.0f, 0, 4, 0}, {2, 2.5f, 0, 4, 3},
    };
    for (const auto& c : rounding) {
        std::vector<float> v = defaults;
        v[size_t(c.field == 0 ? ix.type : c.field == 1 ? ix.poles : ix.driveType)] = c.value;
        const Params q = makeParams(ix, v.data(), 60.0f, 0.0f, 0.0f);
        EXPECT_EQ(q.type, c.type) << c.value;
        EXPECT_EQ(q.poles, c.poles) << c.value;
        EXPECT_EQ(q.driveType, c.driveType) << c.value;
    }

    // Any vector gives valid values.
    for (float bad : {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f}) {
        std::vector<float> v(defaults.size(), bad);
        const Params q = makeParams(ix, v.data(), bad, bad, bad);
        EXPECT_TRUE(q.type >= 0 && q.type <= 122) << bad;
        // Range checks also reject NaN, since a comparison with NaN is false.
        EXPECT_TRUE(q.cutoffHz >= 20.0f && q.cutoffHz <= 20000.0f) << bad;
        for (float x : {q.res, q.drive, q.spread, q.postDrive, q.mix})
            EXPECT_TRUE(x >= 0.0f && x <= 1.0f) << bad;
        EXPECT_TRUE(q.poles >= 1 && q.poles <= 4) << bad;
        EXPECT_TRUE(q.driveType >= 0 && q.driveType <= 5) << bad;
    }
}

// An index missing from the registry reads the registered default instead of
// reading outside the value vector.
TEST(FilterParams, MissingIndexReadsTheDefault)
{
    vtl::ParamTable t;
    vtl::addFilterParams(t);
    const ParamIndex resolved = ParamIndex::resolve(t, 0);
    const std::vector<float> defaults = t.defaults();
    const Params want = makeParams(resolved, defaults.data(), 64.0f, 0.3f, 0.7f);

    const ParamIndex missing; // every index -1
    // The pointer passed below is guard + 1, so index -1 lands on a real element. A value taken
    // from there would show up as 0.5, for example in res, whose default is 0.
    const float guard[1] = {0.5f};
    const Params got = makeParams(missing, guard + 1, 64.0f, 0.3f, 0.7f); // values[-1] would be 0.5
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.cutoffHz, want.cutoffHz);
    EXPECT_EQ(got.res, want.res);
    EXPECT_EQ(got.drive, want.drive);
    EXPECT_EQ(got.spread, want.spread);
    EXPECT_EQ(got.poles, want.poles);
    EXPECT_EQ(got.postDrive, want.postDrive);
    EXPECT_EQ(got.driveType, want.driveType);
    EXPECT_EQ(got.mix, want.mix);
    EXPECT_EQ(got.noteHz, want.noteHz);
}
