#include "osc/SpectralModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace spectral = vtl::osc::spectral;

namespace {

constexpr int kBins = spectral::kNumBins;

// A spectrum and the buffers apply writes.
struct ModeSpectrum {
    std::vector<float> mag = std::vector<float>(kBins, 0.0f);
    std::vector<float> phase = std::vector<float>(kBins, 0.0f);
    std::vector<float> re = std::vector<float>(kBins, 7.0f); // apply must clear these
    std::vector<float> im = std::vector<float>(kBins, 7.0f);
    std::vector<float> scratch = std::vector<float>(2048, 0.0f);

    // A saw-like falling spectrum with spread phases.
    static ModeSpectrum falling()
    {
        ModeSpectrum s;
        for (int k = 1; k < 1024; ++k) {
            s.mag[size_t(k)] = 1.0f / float(k);
            s.phase[size_t(k)] = 0.37f * float(k);
        }
        return s;
    }

    void apply(int mode, float amount, float baseFreq = 100.0f, int bins = 1023)
    {
        spectral::apply(mode, amount, baseFreq, mag.data(), phase.data(), bins, re.data(), im.data(), scratch.data());
    }

    float outMag(int k) const { return std::hypot(re[size_t(k)], im[size_t(k)]); }
    double energy() const
    {
        double e = 0.0;
        for (int k = 0; k < kBins; ++k)
            e += double(re[size_t(k)]) * re[size_t(k)] + double(im[size_t(k)]) * im[size_t(k)];
        return e;
    }
};

void expectCopied(const ModeSpectrum& s, const char* what)
{
    EXPECT_EQ(s.re[0], 0.0f) << what;
    EXPECT_EQ(s.re[1024], 0.0f) << what;
    for (int k = 1; k < 1024; ++k) {
        ASSERT_NEAR(s.re[size_t(k)], s.mag[size_t(k)] * std::cos(s.phase[size_t(k)]), 1e-6) << what << " " << k;
        ASSERT_NEAR(s.im[size_t(k)], s.mag[size_t(k)] * std::sin(s.phase[size_t(k)]), 1e-6) << what << " " << k;
    }
}

} // namespace

// Modes whose amount 0 leaves the spectrum as it is, and mode 0 and unknown
// modes at any amount.
TEST(SpectralModesTest, NeutralSettingsCopyTheSpectrum)
{
    const struct {
        int mode;
        float amount;
    } cases[] = {{0, 0.7f}, {1, 0.0f}, {3, 0.0f}, {4, 0.0f},  {5, 0.0f},
                 {6, 0.0f}, {7, 0.0f}, {8, 0.0f}, {42, 1.0f}, {-1, 1.0f}};
    for (const auto& c : cases) {
        ModeSpectrum s = ModeSpectrum::falling();
        s.apply(c.mode, c.amount);
        expectCopied(s, spectral::modeName(c.mode));
    }
}

TEST(SpectralModesTest, HarmonicStretch)
{
    // Amount 1/3: bin k moves to 2k - 1; bins past 1023 fall away.
    ModeSpectrum s = ModeSpectrum::falling();
    s.apply(1, 1.0f / 3.0f);
    for (int k = 1; k <= 512; ++k)
        ASSERT_NEAR(s.outMag(2 * k - 1), 1.0f / float(k), 1e-6) << k;
    for (int k = 2; k <= 1024; k += 2)
        ASSERT_NEAR(s.outMag(k), 0.0f, 1e-6) << k;

    // A fractional target splits linearly between two bins: 1 + 1.5 (2 - 1) = 2.5.
    ModeSpectrum one;
    one.mag[2] = 1.0f;
    one.phase[2] = 0.4f;
    one.apply(1, 1.0f / 6.0f);
    EXPECT_NEAR(one.re[2], 0.5 * std::cos(0.4), 1e-6);
    EXPECT_NEAR(one.re[3], 0.5 * std::cos(0.4), 1e-6);
    EXPECT_NEAR(one.im[3], 0.5 * std::sin(0.4), 1e-6);
    EXPECT_NEAR(one.energy(), 0.5, 1e-6);
}

// Mode 2 frames hold eight cycles: harmonic k sits at bin 8k, only k <= 127.
TEST(SpectralModesTest, InharmonicStretchUsesEightCycleFrames)
{
    EXPECT_EQ(spectral::frameCycles(2), 8);
    for (int m : {0, 1, 3, 8, 12})
        EXPECT_EQ(spectral::frameCycles(m), 1);

    ModeSpectrum s = ModeSpectrum::falling();
    s.apply(2, 0.0f);
    for (int b = 0; b < kBins; ++b) {
        const float expect = b % 8 == 0 && b / 8 >= 1 && b / 8 <= 127 ? 1.0f / float(b / 8) : 0.0f;
        ASSERT_NEAR(s.outMag(b), expect, 1e-6) << b;
    }
    // With amount the partials spread above their harmonic places.
    s.apply(2, 1.0f);
    EXPECT_NEAR(s.outMag(8), 1.0f, 1e-6); // 8 * 1^1.6
    const double q = 8.0 * std::pow(2.0, 1.6);
    const int b = int(q);
    EXPECT_NEAR(s.re[size_t(b)] + s.re[size_t(b + 1)], 0.5 * std::cos(0.74), 1e-5);
}

TEST(SpectralModesTest, VocodeKeepsEnergyAndUsesOneHertzBelowIt)
{
    ModeSpectrum s = ModeSpectrum::falling();
    double before = 0.0;
    for (int k = 1; k < 1024; ++k)
        before += double(s.mag[size_t(k)]) * s.mag[size_t(k)];
    s.apply(3, 0.6f, 110.0f);
    EXPECT_NEAR(s.energy(), before, 1e-4 * before);
    // The vowel shapes the spectrum: the levels no longer fall as 1/k.
    EXPECT_GT(std::abs(s.outMag(6) * 6.0f - s.outMag(1)), 0.05f);

    ModeSpectrum low = ModeSpectrum::falling(), one = ModeSpectrum::falling();
    low.apply(3, 0.6f, 0.25f);
    one.apply(3, 0.6f, 1.0f);
    for (int k = 1; k < 1024; ++k)
        ASSERT_NEAR(low.outMag(k), one.outMag(k), 1e-6) << k;
}

TEST(SpectralModesTest, SmearAndRandomAmps)
{
    // Smear averages neighbours: a flat spectrum stays flat away from its edges.
    ModeSpectrum flat;
    for (int k = 1; k < 1024; ++k)
        flat.mag[size_t(k)] = 0.5f;
    flat.apply(4, 1.0f);
    for (int k = 20; k < 1000; ++k)
        ASSERT_NEAR(flat.outMag(k), 0.5f, 1e-5) << k;
    // ... and spreads a single line over its neighbours.
    ModeSpectrum line;
    line.mag[100] = 1.0f;
    line.apply(4, 1.0f);
    EXPECT_GT(line.outMag(110), 0.0f);
    EXPECT_LT(line.outMag(100), 0.5f);

    ModeSpectrum s = ModeSpectrum::falling();
    s.apply(5, 0.5f);
    int changed = 0;
    for (int k = 1; k < 1024; ++k) {
        const float ratio = s.outMag(k) * float(k);
        ASSERT_GE(ratio, 0.5f - 1e-5f) << k;
        ASSERT_LE(ratio, 1.5f + 1e-5f) << k;
        changed += std::abs(ratio - 1.0f) > 0.01f;
        ASSERT_NEAR(std::atan2(s.im[size_t(k)], s.re[size_t(k)]),
                    std::remainder(s.phase[size_t(k)], 2.0f * std::numbers::pi_v<float>), 1e-4)
            << k;
    }
    EXPECT_GT(changed, 900);
}

// Smear against the plain weighted mean of each bin's neighbours within 1..bins,
// summed in ascending order: the same bits, at the edges and between them.
TEST(SpectralModesTest, SmearMatchesTheWeightedMean)
{
    const struct {
        float amount;
        int bins;
    } cases[] = {{1.0f, 1023}, {0.456f, 1023}, {0.03f, 1000}, {0.7f, 30}, {0.5f, 5}, {0.2f, 1}};
    ModeSpectrum s = ModeSpectrum::falling();
    for (int k = 1; k < 1024; ++k)
        s.mag[size_t(k)] *= 1.0f + 0.5f * spectral::hash(unsigned(k));
    for (const auto& c : cases) {
        s.apply(4, c.amount, 100.0f, c.bins);
        const float w = 1.0f + 16.0f * c.amount;
        const int reach = int(std::ceil(w));
        const float mix = std::min(3.0f * c.amount, 1.0f);
        for (int k = 1; k <= c.bins; ++k) {
            float sum = 0.0f, weights = 0.0f;
            for (int j = std::max(k - reach, 1); j <= std::min(k + reach, c.bins); ++j) {
                const float wj = std::max(1.0f - float(std::abs(j - k)) / w, 0.0f);
                sum += wj * s.mag[size_t(j)];
                weights += wj;
            }
            const float m = s.mag[size_t(k)] + mix * (sum / weights - s.mag[size_t(k)]);
            const float r = spectral::hash(7919u * unsigned(k));
            const float ph = s.phase[size_t(k)] + c.amount * std::numbers::pi_v<float> * (2.0f * r - 1.0f);
            ASSERT_EQ(s.re[size_t(k)], m * std::cos(ph)) << c.amount << " " << c.bins << " " << k;
            ASSERT_EQ(s.im[size_t(k)], m * std::sin(ph)) << c.amount << " " << c.bins << " " << k;
        }
    }
}

// The cosines and sines of the phases, given, change no bit of any mode.
TEST(SpectralModesTest, GivenPhaseTurnsGiveTheSameBits)
{
    ModeSpectrum s = ModeSpectrum::falling();
    std::vector<float> c(kBins), sn(kBins);
    for (int k = 0; k < kBins; ++k) {
        c[size_t(k)] = std::cos(s.phase[size_t(k)]);
        sn[size_t(k)] = std::sin(s.phase[size_t(k)]);
    }
    for (int mode = 0; mode <= 9; ++mode)
        for (float amount : {0.05f, 0.43f, 1.0f}) {
            s.apply(mode, amount, 130.0f);
            const std::vector<float> re = s.re, im = s.im;
            const bool keeps = spectral::keepsPhases(mode);
            spectral::apply(mode, amount, 130.0f, s.mag.data(), s.phase.data(), 1023, s.re.data(), s.im.data(),
                            s.scratch.data(), keeps ? c.data() : nullptr, keeps ? sn.data() : nullptr);
            for (int k = 0; k < kBins; ++k) {
                ASSERT_EQ(std::bit_cast<uint32_t>(s.re[size_t(k)]), std::bit_cast<uint32_t>(re[size_t(k)]))
                    << mode << " " << amount << " " << k;
                ASSERT_EQ(std::bit_cast<uint32_t>(s.im[size_t(k)]), std::bit_cast<uint32_t>(im[size_t(k)]))
                    << mode << " " << amount << " " << k;
            }
        }
}

TEST(SpectralModesTest, DataCompressQuantisesLevels)
{
    ModeSpectrum s = ModeSpectrum::falling();
    s.apply(6, 1.0f);
    // Threshold 0.3 of the peak: harmonics 4 and up go.
    for (int k = 4; k < 1024; ++k)
        ASSERT_EQ(s.outMag(k), 0.0f) << k;
    // Kept levels sit on 9 dB steps below the peak (1 / 2 is -6 dB: rounded to -9).
    EXPECT_NEAR(s.outMag(1), 1.0f, 1e-6);
    EXPECT_NEAR(s.outMag(2), std::pow(10.0f, -9.0f / 20.0f), 1e-6);
    EXPECT_NEAR(s.outMag(3), std::pow(10.0f, -9.0f / 20.0f), 1e-6);
}

TEST(SpectralModesTest, PhaserAndDisperse)
{
    // At amount 0.5 the notches sit on the octaves 2, 4, 8, ... (depth 0.98).
    ModeSpectrum s = ModeSpectrum::falling();
    s.apply(7, 0.5f);
    for (int k : {2, 4, 8, 16, 512})
        EXPECT_NEAR(s.outMag(k), 0.02f / float(k), 1e-6) << k;
    // Between the notches most of the level stays.
    EXPECT_GT(s.outMag(3) * 3.0f, 0.8f);

    // Disperse turns phases by 4 pi a k^2 / 1024 and keeps magnitudes.
    ModeSpectrum d = ModeSpectrum::falling();
    d.apply(8, 0.25f);
    for (int k : {1, 10, 33}) {
        EXPECT_NEAR(d.outMag(k), 1.0f / float(k), 1e-6);
        const double want = 0.37 * k + std::numbers::pi * k * k / 1024.0;
        EXPECT_NEAR(std::remainder(std::atan2(d.im[size_t(k)], d.re[size_t(k)]) - want, 2.0 * std::numbers::pi), 0.0,
                    1e-4)
            << k;
    }
}

TEST(SpectralModesTest, BinCountsAndHash)
{
    ModeSpectrum s = ModeSpectrum::falling();
    s.apply(1, 0.5f, 100.0f, 0);
    EXPECT_EQ(s.energy(), 0.0);
    s.apply(0, 0.0f, 100.0f, 10);
    EXPECT_GT(s.outMag(10), 0.0f);
    EXPECT_EQ(s.outMag(11), 0.0f);
    s.apply(0, 0.0f, 100.0f, 5000); // limited to 1023 bins
    EXPECT_GT(s.outMag(1023), 0.0f);
    EXPECT_EQ(s.outMag(1024), 0.0f);

    double sum = 0.0;
    for (unsigned v = 0; v < 10000; ++v) {
        const float r = spectral::hash(v);
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        sum += r;
    }
    EXPECT_NEAR(sum / 10000.0, 0.5, 0.02);
    EXPECT_EQ(spectral::hash(0), 0.0f);
    EXPECT_EQ(spectral::hash(12345), spectral::hash(12345));
}
