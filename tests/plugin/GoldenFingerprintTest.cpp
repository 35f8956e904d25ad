#include "GoldenFingerprint.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vtl::test {
namespace {

// 0.5 s: a 1 kHz sine of amplitude 0.5 left and a 3 kHz sine of amplitude
// 0.25 right for the first 0.3 s, then silence.
juce::AudioBuffer<float> twoSines()
{
    juce::AudioBuffer<float> audio(2, int(0.5 * kRate));
    audio.clear();
    for (int i = 0; i < int(0.3 * kRate); ++i) {
        const double t = i / kRate;
        audio.setSample(0, i, float(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * t)));
        audio.setSample(1, i, float(0.25 * std::sin(2.0 * std::numbers::pi * 3000.0 * t)));
    }
    return audio;
}

// Level, centroid and peak of sines against their formulas; silence at the floor.
TEST(GoldenFingerprintTest, SinesGiveTheirLevelFrequencyAndPeak)
{
    const Fingerprint f = fingerprintOf(twoSines(), kRate);
    EXPECT_EQ(f.window, 960);
    ASSERT_EQ(f.windows(), 25);
    EXPECT_NEAR(f.peakDb[0], 20.0 * std::log10(0.5), 1e-3);
    EXPECT_NEAR(f.peakDb[1], 20.0 * std::log10(0.25), 1e-3);
    for (int w = 0; w < 15; ++w) {
        EXPECT_NEAR(f.rmsDb[size_t(w)][0], 20.0 * std::log10(0.5 / std::sqrt(2.0)), 1e-3) << w;
        EXPECT_NEAR(f.rmsDb[size_t(w)][1], 20.0 * std::log10(0.25 / std::sqrt(2.0)), 1e-3) << w;
        // Hann leakage lies on both sides of the line: the centroid stays near it.
        EXPECT_NEAR(f.centroidHz[size_t(w)][0], 1000.0, 10.0) << w;
        EXPECT_NEAR(f.centroidHz[size_t(w)][1], 3000.0, 10.0) << w;
    }
    for (int w = 15; w < 25; ++w)
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(f.rmsDb[size_t(w)][size_t(c)], Fingerprint::kFloorDb);
            EXPECT_EQ(f.centroidHz[size_t(w)][size_t(c)], 0.0);
        }
}

TEST(GoldenFingerprintTest, TextRoundTripAndDamage)
{
    const Fingerprint f = fingerprintOf(twoSines(), kRate);
    const std::string text = fingerprintText(f);
    Fingerprint back;
    ASSERT_TRUE(parseFingerprint(text, back));
    EXPECT_EQ(fingerprintText(back), text);
    const Comparison same = compareFingerprints(back, f, Tolerance{.rmsDb = 1e-3, .centroidPct = 1e-3, .peakDb = 1e-3});
    EXPECT_TRUE(same.layoutError.empty());
    EXPECT_TRUE(same.failures.empty());

    Fingerprint ignored;
    EXPECT_FALSE(parseFingerprint("", ignored));
    EXPECT_FALSE(parseFingerprint(text.substr(0, text.size() - 20), ignored)); // a window short
    std::string skipped = text;
    skipped.replace(skipped.find("\n3 "), 3, "\n4 ");
    EXPECT_FALSE(parseFingerprint(skipped, ignored));
}

// A difference beyond tolerance is reported with its measure, window, channel
// and both values; one within tolerance and one in silence are not.
TEST(GoldenFingerprintTest, ComparisonNamesWhatDiffers)
{
    const Fingerprint golden = fingerprintOf(twoSines(), kRate);
    const Tolerance tol{.rmsDb = 0.01, .centroidPct = 0.1, .peakDb = 0.01};
    Fingerprint render = golden;
    render.rmsDb[7][1] += 0.02;         // beyond
    render.rmsDb[8][0] += 0.005;        // within
    render.centroidHz[3][0] *= 1.002;   // beyond
    render.rmsDb[20][0] = -105.0;       // both below the silent level
    render.centroidHz[20][1] = 12000.0; // silent window: not compared
    render.peakDb[0] -= 0.5;

    const Comparison cmp = compareFingerprints(render, golden, tol);
    ASSERT_EQ(cmp.failures.size(), 3u);
    EXPECT_EQ(cmp.failures[0].measure, Deviation::Peak);
    EXPECT_EQ(cmp.failures[1].measure, Deviation::Centroid);
    EXPECT_EQ(cmp.failures[1].window, 3);
    EXPECT_NEAR(cmp.failures[1].amount, 0.2, 1e-9);
    EXPECT_EQ(cmp.failures[2].measure, Deviation::Rms);
    EXPECT_EQ(cmp.failures[2].window, 7);
    EXPECT_EQ(cmp.failures[2].channel, 1);
    EXPECT_NEAR(cmp.largest[Deviation::Rms].amount, 0.02, 1e-9);
    EXPECT_EQ(describe(cmp.failures[2], golden),
              "RMS at window 7 (0.140 s), channel R: -15.0315 dB, golden -15.0515 dB, off by 0.0200 dB "
              "(tolerance 0.0100 dB)");

    render = golden;
    render.rmsDb.pop_back();
    render.centroidHz.pop_back();
    EXPECT_FALSE(compareFingerprints(render, golden, tol).layoutError.empty());
}

} // namespace
} // namespace vtl::test
