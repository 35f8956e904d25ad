/*
 * Covers the path from raw parameter values to LFO settings. The registry test fixes where the LFO
 * parameters sit and how they are flagged; the others write values through an index and convert
 * them together with the host's tempo and meter. The division test supplies the arithmetic that
 * the synced rates rest on, and the last test packs the behaviour switches into one integer and
 * unpacks them again.
 */
#include "mod/LfoParams.h"
#include "core/HostTime.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vtl::mod;
using vtl::HostTime;

namespace {

// A full set of default parameter values with the index of one LFO, counted from 0, so 2 means the
// third. set and get need a resolved parameter: an index of -1 would reach outside the vector.
struct Values {
    std::vector<float> v = vtl::params().defaults();
    LfoParamIndex idx = lfoParamIndex(vtl::params(), 2);
    void set(int k, float value) { v[size_t(idx[k])] = value; }
    float get(int k) const { return v[size_t(idx[k])]; }
};

} // namespace

TEST(LfoParamsTest, RegistryOrderAndFlags)
{
    const vtl::ParamTable& t = vtl::params();
    const int first = t.at("lfo1_rate");
    EXPECT_EQ(first, t.at("env32_trigger") + 1);
    // Each LFO takes 19 parameters in a row, the LFOs follow the last envelope directly, and the
    // three global parameters close the block. Only the globals are not per voice, so the flag
    // flips at lfo_globalClock.
    EXPECT_EQ(t.at("lfo2_rate"), first + 19);
    EXPECT_EQ(t.at("lfo_globalClock"), t.at("lfo10_swing") + 1);
    EXPECT_EQ(t.at("lfo_globalDiv"), t.at("lfo_globalClock") + 2);
    for (int i = first; i <= t.at("lfo_globalDiv"); ++i) {
        EXPECT_TRUE(t.specs[size_t(i)].hostVisible);
        EXPECT_EQ(t.specs[size_t(i)].perVoice, i < t.at("lfo_globalClock")) << t.specs[size_t(i)].id;
    }
    const vtl::ParamSpec& div = t.specs[size_t(t.at("lfo4_div"))];
    EXPECT_EQ(div.name, "LFO 4 Note");
    ASSERT_EQ(div.choices.size(), 19u);
    EXPECT_EQ(div.choices[7], "1/4");
    EXPECT_EQ(div.choices[18], "1/16T");
    EXPECT_EQ(t.specs[size_t(t.at("lfo4_shape"))].choices[7], "Drawn");
    EXPECT_EQ(t.specs[size_t(t.at("lfo4_host"))].def, 1.0f);
    // A rate of 2 sits in the middle of the normalised range.
    EXPECT_NEAR(t.specs[size_t(t.at("lfo4_rate"))].toNorm(2.0f), 0.5f, 1e-4f);
    // Divisions outside 0 to 18 are clamped to the first or last name.
    EXPECT_EQ(lfoDivName(-3), "32 bar");
    EXPECT_EQ(lfoDivName(25), "1/16T");

    // There are ten LFOs, so index 10 does not exist: its own parameters come back as -1 while the
    // shared global ones still resolve.
    const LfoParamIndex none = lfoParamIndex(vtl::params(), 10);
    EXPECT_EQ(none[LfoParamIndex::Rate], -1);
    EXPECT_EQ(none[LfoParamIndex::GlobalRate], t.at("lfo_globalRate"));
}

TEST(LfoParamsTest, DivisionsInCyclesPerQuarter)
{
    struct Case {
        int division;
        bool trip, dot;
        int num, den;
        double quartersPerCycle;
    };
    // Division 5 is one bar and follows the meter: 3/4 and 6/8 both give 3 quarters, and an
    // invalid 0/0 counts as 4/4. Triplet multiplies the length by 2/3 and dotted by 3/2. Entry 16
    // is already a triplet of 2/3 quarter, so the switch takes it to 4/9.
    const Case cases[] = {
        {7, false, false, 4, 4, 1.0},        {5, false, false, 3, 4, 3.0},         {0, false, false, 4, 4, 128.0},
        {7, true, false, 4, 4, 2.0 / 3.0},   {7, false, true, 4, 4, 1.5},          {16, true, false, 4, 4, 4.0 / 9.0},
        {25, false, false, 4, 4, 1.0 / 6.0}, {-3, false, false, 4, 4, 128.0},      {5, false, false, 0, 0, 4.0},
        {5, false, false, 6, 8, 3.0},        {13, false, false, 4, 4, 1.0 / 64.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(1.0 / lfoDivCyclesPerQuarter(c.division, c.trip, c.dot, c.num, c.den), c.quartersPerCycle, 1e-12)
            << c.division;
}

TEST(LfoParamsTest, ValuesToSettings)
{
    HostTime host;
    host.tempo = 120.0;
    Values a;
    LfoParams p = lfoParamsFromValues(a.v.data(), a.idx, host);
    EXPECT_FALSE(p.sync);
    EXPECT_EQ(p.rate, 2.0f);
    EXPECT_EQ(p.shape, 0);
    EXPECT_TRUE(p.host);

    a.set(LfoParamIndex::Sync, 1.0f);
    p = lfoParamsFromValues(a.v.data(), a.idx, host);
    EXPECT_TRUE(p.sync);
    // At 120 BPM two quarters pass per second, which happens to equal the default free rate, so
    // only the sync flag tells the two cases apart. A triplet then gives 2 * 3/2 = 3 and a dotted
    // note 2 / 1.5 = 4/3.
    EXPECT_NEAR(p.rate, 2.0f, 1e-6f); // 1/4 at 120 BPM
    a.set(LfoParamIndex::Trip, 1.0f);
    EXPECT_NEAR(lfoParamsFromValues(a.v.data(), a.idx, host).rate, 3.0f, 1e-6f);
    a.set(LfoParamIndex::Trip, 0.0f);
    a.set(LfoParamIndex::Dot, 1.0f);
    EXPECT_NEAR(lfoParamsFromValues(a.v.data(), a.idx, host).rate, 4.0f / 3.0f, 1e-6f);
    a.set(LfoParamIndex::Dot, 0.0f);
    a.set(LfoParamIndex::Div, 5.0f);
    // A bar of three quarters at two quarters per second gives 2/3 of a cycle per second.
    host.numerator = 3;
    EXPECT_NEAR(lfoParamsFromValues(a.v.data(), a.idx, host).rate, 2.0f / 3.0f, 1e-6f);

    // Phase is in degrees and wraps: 450 / 360 = 1.25 becomes 0.25, and -90 becomes 0.75. The
    // other values are clamped to their range, choices round half up (1.5 to 2, 9.5 to 10), and a
    // switch is on from 0.5.
    a.set(LfoParamIndex::Phase, 450.0f);
    a.set(LfoParamIndex::Depth, -3.0f);
    a.set(LfoParamIndex::Mode, 7.0f);
    a.set(LfoParamIndex::Dir, 1.5f);
    a.set(LfoParamIndex::Rise, -1.0f);
    a.set(LfoParamIndex::Swing, 4.0f);
    a.set(LfoParamIndex::Shape, 9.5f);
    a.set(LfoParamIndex::Uni, 0.5f);
    p = lfoParamsFromValues(a.v.data(), a.idx, host);
    EXPECT_FLOAT_EQ(p.phase, 0.25f);
    EXPECT_EQ(p.depth, -1.0f);
    EXPECT_EQ(p.mode, 2);
    EXPECT_EQ(p.direction, 2);
    EXPECT_EQ(p.rise, 0.0f);
    EXPECT_EQ(p.swing, 1.0f);
    EXPECT_EQ(p.shape, 10);
    EXPECT_TRUE(p.unipolar);
    a.set(LfoParamIndex::Phase, -90.0f);
    EXPECT_FLOAT_EQ(lfoParamsFromValues(a.v.data(), a.idx, host).phase, 0.75f);

    // Unresolved: the record defaults.
    const LfoParams d = lfoParamsFromValues(a.v.data(), lfoParamIndex(vtl::params(), 10), host);
    EXPECT_EQ(d.rate, 2.0f);
    EXPECT_EQ(d.shape, -1);
    EXPECT_FALSE(d.sync);
}

TEST(LfoParamsTest, GlobalClock)
{
    HostTime host;
    host.tempo = 120.0;
    Values a;
    a.set(LfoParamIndex::Sync, 1.0f);
    // Clock 2 puts the LFO on the global free rate, even though its own sync is on.
    a.set(LfoParamIndex::GlobalClock, 2.0f);
    a.set(LfoParamIndex::GlobalRate, 5.0f);
    LfoParams p = lfoParamsFromValues(a.v.data(), a.idx, host);
    EXPECT_FALSE(p.sync);
    EXPECT_EQ(p.rate, 5.0f);

    a.set(LfoParamIndex::Sync, 0.0f);
    // Clock 1 forces sync even though the LFO's own switch is off. An eighth is 2 cycles per
    // quarter, the LFO's triplet makes that 3, and two quarters per second give a rate of 6.
    a.set(LfoParamIndex::GlobalClock, 1.0f);
    a.set(LfoParamIndex::GlobalDiv, 8.0f); // 1/8
    a.set(LfoParamIndex::Div, 2.0f);       // ignored
    a.set(LfoParamIndex::Trip, 1.0f);      // still applies
    p = lfoParamsFromValues(a.v.data(), a.idx, host);
    EXPECT_TRUE(p.sync);
    EXPECT_NEAR(p.cyclesPerQuarter, 3.0, 1e-12);
    EXPECT_NEAR(p.rate, 6.0f, 1e-5f);
}

TEST(LfoParamsTest, BehaviourBits)
{
    Values a;
    a.set(LfoParamIndex::Mode, 2.0f);
    a.set(LfoParamIndex::Loop, 1.0f);
    a.set(LfoParamIndex::Dir, 2.0f);
    a.set(LfoParamIndex::Uni, 1.0f);
    a.set(LfoParamIndex::Host, 0.0f);
    EXPECT_EQ(lfoBehaviourBits(a.v.data(), a.idx), 33926);

    Values b;
    // Starts with triplet on and host at its default of 1, so that applying the word must also
    // clear switches and not merely set them.
    b.set(LfoParamIndex::Trip, 1.0f);
    lfoApplyBehaviourBits(33926, b.v.data(), b.idx);
    EXPECT_EQ(b.get(LfoParamIndex::Mode), 2.0f);
    EXPECT_EQ(b.get(LfoParamIndex::Loop), 1.0f);
    EXPECT_EQ(b.get(LfoParamIndex::Dir), 2.0f);
    EXPECT_EQ(b.get(LfoParamIndex::Uni), 1.0f);
    EXPECT_EQ(b.get(LfoParamIndex::Host), 0.0f);
    EXPECT_EQ(b.get(LfoParamIndex::Trip), 0.0f);
    EXPECT_EQ(lfoBehaviourBits(b.v.data(), b.idx), 33926);

    // A word of 0 means nothing was stored and leaves the values alone. A packed word cannot be
    // mistaken for it, as bit 15 is set in both words expected here.
    Values c;
    c.set(LfoParamIndex::Mode, 1.0f);
    const std::vector<float> before = c.v;
    lfoApplyBehaviourBits(0, c.v.data(), c.idx);
    EXPECT_EQ(c.v, before);
    EXPECT_EQ(lfoBehaviourBits(c.v.data(), c.idx), (1 << 15) | (1 << 4) | 1);
}
