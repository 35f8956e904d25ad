#include "osc/LowHighCut.h"
#include "common/TestConstants.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using vtl::osc::wt::LowHighCut;

namespace {

using vtl::test::kRate;

// Steady-state gain of a sine at hz through the cut (left and right must agree).
double gainAt(LowHighCut cut, double hz)
{
    constexpr int settle = 24000, measure = 24000;
    std::vector<float> l(settle + measure), r(settle + measure);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = float(std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate));
    cut.process(l.data(), r.data(), int(l.size()));
    double in = 0.0, out = 0.0;
    for (int i = settle; i < settle + measure; ++i) {
        const double x = std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate);
        in += x * x;
        out += double(l[size_t(i)]) * l[size_t(i)];
        EXPECT_EQ(l[size_t(i)], r[size_t(i)]);
    }
    return std::sqrt(out / in);
}

// Eighth-order Butterworth magnitude after the bilinear transform (the
// cookbook sections are prewarped at their cut-off).
double butterworth(double hz, double fc, bool highPass)
{
    const double w = std::tan(std::numbers::pi * hz / kRate) / std::tan(std::numbers::pi * fc / kRate);
    const double x = highPass ? 1.0 / w : w;
    return 1.0 / std::sqrt(1.0 + std::pow(x, 16.0));
}

using vtl::test::db;

} // namespace

TEST(LowHighCutTest, CutsFollowTheNote)
{
    struct Case {
        float low, high, note;
        bool lowOn, highOn;
    };
    const Case cases[] = {
        {0.04f, 0.0f, 100.0f, false, false},  // 4 Hz: below 5 Hz
        {256.0f, 0.0f, 100.0f, false, false}, // 25.6 kHz: above 0.45 of the rate
        {2.0f, 0.0f, 100.0f, true, false},    {0.0f, 1.0f, 100.0f, false, true},
        {0.0f, 300.0f, 100.0f, false, false}, {-2.0f, -1.0f, 100.0f, false, false},
        {2.0f, 8.0f, 0.0f, false, false},     {2.0f, 8.0f, std::nanf(""), false, false},
        {2.0f, 8.0f, 440.0f, true, true},
    };
    for (const Case& c : cases) {
        LowHighCut cut;
        cut.set(c.low, c.high, c.note, float(kRate));
        EXPECT_EQ(cut.lowOn, c.lowOn) << c.low << " " << c.note;
        EXPECT_EQ(cut.highOn, c.highOn) << c.high << " " << c.note;
    }
}

// The measured responses are eighth-order Butterworth: -3 dB at the cut-off,
// 48 dB per octave beyond it.
TEST(LowHighCutTest, ResponsesAreEighthOrderButterworth)
{
    LowHighCut high;
    high.set(0.0f, 1.0f, 100.0f, float(kRate)); // low-pass at 100 Hz
    EXPECT_NEAR(db(gainAt(high, 100.0)), -3.01, 0.05);
    EXPECT_NEAR(db(gainAt(high, 200.0)), -48.2, 0.3);
    for (double hz : {20.0, 60.0, 140.0, 300.0})
        EXPECT_NEAR(db(gainAt(high, hz)), db(butterworth(hz, 100.0, false)), 0.1) << hz;

    LowHighCut low;
    low.set(4.0f, 0.0f, 250.0f, float(kRate)); // high-pass at 1 kHz
    EXPECT_NEAR(db(gainAt(low, 1000.0)), -3.01, 0.05);
    for (double hz : {500.0, 800.0, 1500.0, 6000.0, 18000.0})
        EXPECT_NEAR(db(gainAt(low, hz)), db(butterworth(hz, 1000.0, true)), 0.1) << hz;

    // Both together make a band-pass: the product of the two.
    LowHighCut band;
    band.set(1.0f, 10.0f, 300.0f, float(kRate));
    for (double hz : {200.0, 700.0, 1700.0, 5000.0})
        EXPECT_NEAR(db(gainAt(band, hz)), db(butterworth(hz, 300.0, true) * butterworth(hz, 3000.0, false)), 0.1) << hz;
}

TEST(LowHighCutTest, SwitchingAndRedesign)
{
    LowHighCut cut;
    std::vector<float> l(64, 0.5f), r(64, 0.5f);
    // Neither cut on: untouched; nothing happens for an empty count.
    cut.set(0.0f, 0.0f, 100.0f, float(kRate));
    cut.process(l.data(), r.data(), 64);
    EXPECT_EQ(l[63], 0.5f);
    cut.process(l.data(), r.data(), 0);

    cut.set(2.0f, 4.0f, 100.0f, float(kRate));
    EXPECT_EQ(cut.lastLow, 200.0f);
    EXPECT_EQ(cut.lastHigh, 400.0f);
    const float b0 = cut.hp[0].b0;
    EXPECT_EQ(cut.hp[4].b0, b0); // right channel gets the same coefficients
    cut.process(l.data(), r.data(), 64);
    EXPECT_NE(cut.hp[0].s1, 0.0f);

    // Off: coefficients and remembered cut-off stay; on again: cleared states.
    cut.set(0.0f, 4.0f, 100.0f, float(kRate));
    EXPECT_FALSE(cut.lowOn);
    EXPECT_EQ(cut.lastLow, 200.0f);
    cut.hp[0].b0 = 99.0f; // a marker: no redesign while the cut-off is unchanged
    cut.set(2.0f, 4.0f, 100.0f, float(kRate));
    EXPECT_TRUE(cut.lowOn);
    EXPECT_EQ(cut.hp[0].b0, 99.0f);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(cut.hp[k].s1, 0.0f);
        EXPECT_EQ(cut.hp[k].s2, 0.0f);
    }
    EXPECT_NE(cut.lp[0].s1, 0.0f);             // the high cut stayed on and kept its state
    cut.set(2.0f, 4.0f, 110.0f, float(kRate)); // the note moved: redesigned
    EXPECT_NE(cut.hp[0].b0, 99.0f);

    cut.clear();
    EXPECT_EQ(cut.lastLow, -1.0f);
    EXPECT_EQ(cut.lastHigh, -1.0f);
    EXPECT_EQ(cut.lp[0].s1, 0.0f);

    // A fresh filter passes the signal in every section.
    LowHighCut fresh;
    EXPECT_EQ(fresh.lp[7].process(0.25f), 0.25f);
    EXPECT_FALSE(fresh.lowOn || fresh.highOn);
}
