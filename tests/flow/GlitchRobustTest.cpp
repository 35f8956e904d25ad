/*
 * Feeds the glitch module bad samples, extreme parameters, odd host clocks and random stored data,
 * and checks that the output stays finite and within 16 in magnitude. The tests share one path:
 * set up a rig, let busy() raise the odds so that effects really run, extend the input with
 * loud(), process it and scan the result with expectBounded(). The rig carries on where its output
 * ends, so the order of input, run and clear calls decides which samples are processed.
 */
#include "core/Rng.h"
#include "flow/Glitch.h"
#include "flow/GlitchImpl.h"
#include "flow/GlitchRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vtl::flow {
namespace {

using namespace glitch;
using test::GlitchRig;

constexpr float kInf = std::numeric_limits<float>::infinity();

// A new generator for each index makes a sample depend on i alone, so the signal is the same
// whether the input grows in one call or several.
std::pair<float, float> loud(size_t i)
{
    Rng r(i + 3);
    return {r.bipolar() * 0.7f, r.bipolar() * 0.7f};
}

// A rig that fires often, every effect enabled, events short.
void busy(GlitchRig& rig)
{
    for (int e = 0; e < Glitch::kEffects; ++e)
        rig.at(FirstSwitch + e) = 1.0f;
    rig.at(Chance) = 99.0f;
    rig.at(Chaos) = 60.0f;
    rig.at(Streak) = 50.0f;
    rig.at(Bend) = 100.0f;
    rig.knob(Freeze, 1) = 100.0f;
    rig.knob(Freeze, 2) = 100.0f;
    rig.knob(Freeze, 3) = 100.0f;
    rig.knob(Scatter, 1) = 100.0f;
}

// A failed ASSERT leaves this function at the first bad sample and streams its index; the calling
// test goes on. An empty output passes.
void expectBounded(const GlitchRig& rig)
{
    for (size_t i = 0; i < rig.outL.size(); ++i) {
        ASSERT_TRUE(std::isfinite(rig.outL[i]) && std::isfinite(rig.outR[i])) << i;
        ASSERT_LE(std::abs(rig.outL[i]), 16.0f) << i;
        ASSERT_LE(std::abs(rig.outR[i]), 16.0f) << i;
    }
}

TEST(GlitchRobust, NonFiniteChannelSilencesBothAndLoudSamplesClamp)
{
    GlitchRig rig;
    rig.at(Chance) = 0.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    rig.input(64, [&](size_t i) {
        switch (i) {
        case 10: return std::pair{nan, 0.3f};
        // Only the right channel is bad here, yet both are expected at 0. Sample 13 shows that
        // clamping works per channel: -17 becomes -16 while 15.5 passes unchanged.
        case 11: return std::pair{0.3f, kInf};
        case 12: return std::pair{40.0f, -40.0f};
        case 13: return std::pair{-17.0f, 15.5f};
        default: return std::pair{0.25f, -0.25f};
        }
    });
    rig.run(64);
    EXPECT_EQ(rig.outL[10], 0.0f);
    EXPECT_EQ(rig.outR[10], 0.0f);
    EXPECT_EQ(rig.outL[11], 0.0f);
    EXPECT_EQ(rig.outR[11], 0.0f);
    EXPECT_EQ(rig.outL[12], 16.0f);
    EXPECT_EQ(rig.outR[12], -16.0f);
    EXPECT_EQ(rig.outL[13], -16.0f);
    EXPECT_EQ(rig.outR[13], 15.5f);
    EXPECT_EQ(rig.outL[20], 0.25f);

    // What was recorded in place of the bad samples is silence, so effects
    // reading the past stay finite.
    busy(rig);
    // The input already holds 64 samples, so this adds indices 64 to 59999 and the run below uses
    // up exactly those.
    rig.input(60000, loud);
    rig.run(60000 - 64);
    expectBounded(rig);
}

// Every parameter alone at each bad value, then all of them together.
TEST(GlitchRobust, BadParameterValuesKeepTheOutputFinite)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e9f, -1e9f};
    GlitchRig rig;
    for (const float v : bad) {
        // -1 stands for the pass that sets all the values at once.
        for (int k = -1; k < Glitch::kParams; ++k) {
            rig.glitch.reset();
            rig.values = flowDefaults(Card::Glitch);
            rig.at(On) = 1.0f;
            busy(rig);
            // Has to follow busy(), which would otherwise overwrite the bad value in the
            // parameters it sets.
            if (k < 0)
                std::fill(rig.values.begin(), rig.values.end(), v);
            else
                rig.at(k) = v;
            // The rig reads its input from index outL.size(), so an empty output rewinds it to
            // sample 0 for the next value.
            rig.outL.clear();
            rig.outR.clear();
            rig.input(6000, loud);
            rig.run(6000);
            SCOPED_TRACE(testing::Message() << "parameter " << k << " at " << v);
            expectBounded(rig);
        }
    }
}

TEST(GlitchRobust, HostTimesRatesAndBlockSizes)
{
    struct Case {
        double rate, tempo, position, hostRate;
        int block;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{48000, 0, 0, 48000, 32},
                          {48000, nan, 0, 48000, 32},
                          {48000, 1e6, 0, 48000, 32},
                          {48000, -5, nan, 48000, 1},
                          {768000, 1, 0, 768000, 32},
                          {48000, 120, 1e300, 48000, 32},
                          {48000, 120, -1e300, nan, 32},
                          {44100, 120, 0, -1, 32},
                          {nan, 120, 0, 48000, 32},
                          {0, 120, 0, 0, 32},
                          {1, 120, 0, 1, 32},
                          {48000, 1e300, 0, 1e300, 32}};
    for (const Case& c : cases) {
        for (const bool sync : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.tempo << " BPM, sync " << sync);
            GlitchRig rig(c.rate);
            busy(rig);
            rig.at(Clock) = sync ? 1.0f : 0.0f;
            rig.at(Grid) = 18.0f; // the shortest steps
            rig.time.tempo = c.tempo;
            rig.time.position = c.position;
            rig.time.sampleRate = c.hostRate;
            // While playing, the rig advances the position by its own division, which spoils it
            // further: at 0 Hz a beat is 0 samples long and the position is infinite after the
            // first call; at 0 BPM it stays put.
            rig.time.playing = true;
            rig.input(12000, loud);
            rig.run(12000, c.block);
            expectBounded(rig);
        }
    }
    // Calls of 0 frames do nothing but count nothing either.
    GlitchRig rig;
    float l = 0.5f, r = 0.5f;
    rig.glitch.process(rig.values.data(), rig.data, &l, &r, 0, rig.time);
    rig.glitch.process(rig.values.data(), rig.data, &l, &r, -3, rig.time);
    EXPECT_EQ(rig.state().processedFrames, 0);
    EXPECT_EQ(l, 0.5f);
}

// Random values, chains and stored slots (stored lists of any length).
TEST(GlitchRobust, RandomSettingsChainsAndClock)
{
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        Rng rng(seed);
        GlitchRig rig;
        for (float& v : rig.values)
            v = (rng.uniform() < 0.2f ? 2e6f : 120.0f) * rng.bipolar();
        rig.at(On) = 1.0f;
        rig.data.chain.clear();
        // The casts to a signed type come before the subtractions, so slot numbers can go below
        // zero instead of wrapping.
        for (uint64_t n = rng.below(10); n > 0; --n)
            rig.data.chain.push_back(int32_t(rng.below(40)) - 14);
        rig.data.current = int32_t(rng.below(30)) - 9;
        for (auto& slot : rig.data.slots) {
            slot.knobs.resize(rng.uniform() < 0.7f ? size_t(Glitch::kParams) : size_t(rng.below(100)));
            for (float& v : slot.knobs)
                v = 150.0f * rng.bipolar();
        }
        rig.time.playing = rng.uniform() < 0.5f;
        rig.time.position = double(rng.bipolar()) * 1e6;
        rig.glitch.debugSetClock(int64_t(rng.below(1u << 30)) - (1 << 20), double(rng.bipolar()) * 30000.0);
        rig.input(20000, loud);
        // The 1 keeps the block size above zero; with 0 the loop in run() would never advance.
        rig.run(20000, 1 + int(rng.below(32)));
        SCOPED_TRACE(seed);
        expectBounded(rig);
    }
}

} // namespace
} // namespace vtl::flow
