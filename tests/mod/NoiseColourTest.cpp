#include "mod/NoiseColour.h"
#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "platform/Vdsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using vtl::noise::ColourGen;

namespace {

using vtl::test::kRate;

std::vector<float> generate(int colour, float tone, size_t n, uint64_t seed = 1, double rate = kRate)
{
    ColourGen g;
    g.prepare(rate);
    g.reset(seed);
    std::vector<float> out(n);
    for (float& v : out)
        v = g.next(colour, tone);
    return out;
}

double meanPower(const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += double(v) * v;
    return s / double(x.size());
}

// Welch estimate (Hann window, half overlap) of the mean power in each octave
// from 31.25 Hz up to 8 kHz, with a direct DFT at 16 log-spaced frequencies
// per octave. Returns dB per octave band.
std::vector<double> octavePowers(const std::vector<float>& x, double rate)
{
    constexpr int N = 16384;
    constexpr int kBins = 16;
    std::vector<double> window(N), cosT(N), sinT(N);
    for (int i = 0; i < N; ++i) {
        window[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / N);
        cosT[size_t(i)] = std::cos(2.0 * std::numbers::pi * i / N);
        sinT[size_t(i)] = std::sin(2.0 * std::numbers::pi * i / N);
    }
    std::vector<double> bands;
    for (double lo = 31.25; lo < 8000.0; lo *= 2.0) {
        double sum = 0.0;
        int count = 0;
        for (int b = 0; b < kBins; ++b) {
            const double f = lo * std::pow(2.0, (b + 0.5) / kBins);
            const long k = std::lround(f * N / rate);
            for (size_t start = 0; start + N <= x.size(); start += N / 2) {
                double re = 0.0, im = 0.0;
                long phase = 0;
                for (int i = 0; i < N; ++i) {
                    const double v = window[size_t(i)] * x[start + size_t(i)];
                    re += v * cosT[size_t(phase)];
                    im -= v * sinT[size_t(phase)];
                    phase = (phase + k) & (N - 1);
                }
                sum += re * re + im * im;
                ++count;
            }
        }
        bands.push_back(10.0 * std::log10(sum / count));
    }
    return bands;
}

// Least-squares slope of band powers in dB per octave.
double slope(const std::vector<double>& db)
{
    const double n = double(db.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < db.size(); ++i) {
        sx += double(i);
        sy += db[i];
        sxx += double(i) * double(i);
        sxy += double(i) * db[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

} // namespace

TEST(NoiseColourTest, SpectralSlopesPerOctave)
{
    struct Case {
        int colour;
        double dbPerOctave;
    };
    const Case cases[] = {{0, 0.0}, {1, -3.0103}, {2, -6.0206}, {13, 3.0103}, {14, 6.0206}, {16, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(vtl::noise::colourName(c.colour));
        const std::vector<double> db = octavePowers(generate(c.colour, 0.5f, 1 << 18, 5), kRate);
        EXPECT_NEAR(slope(db), c.dbPerOctave, 0.35);
        // Every octave sits close to the fitted line (no bumps in the bank).
        const double s = slope(db);
        double mean = 0.0;
        for (double v : db)
            mean += v / double(db.size());
        for (size_t i = 0; i < db.size(); ++i)
            EXPECT_NEAR(db[i], mean + s * (double(i) - (db.size() - 1) / 2.0), 0.8) << i;
    }
}

TEST(NoiseColourTest, SpectralColoursShareWhitePower)
{
    const double white = meanPower(generate(0, 0.5f, 1 << 20, 9));
    EXPECT_NEAR(white, 0.04, 0.001); // 0.2^2 of unit-variance white
    for (int colour : {1, 2, 13, 14, 15, 16}) {
        const double p = meanPower(generate(colour, 0.5f, 1 << 20, 9));
        EXPECT_NEAR(p / white, 1.0, colour == 2 ? 0.2 : 0.08) << vtl::noise::colourName(colour);
    }
}

TEST(NoiseColourTest, SeededAndReproducible)
{
    for (int colour = 0; colour < vtl::noise::kNumAllColours; ++colour) {
        EXPECT_EQ(generate(colour, 0.3f, 3000, 77), generate(colour, 0.3f, 3000, 77)) << colour;
        EXPECT_NE(generate(colour, 0.3f, 3000, 77), generate(colour, 0.3f, 3000, 78)) << colour;
    }
    // prepare() leaves the generator as reset(1) does.
    ColourGen a, b;
    a.prepare(kRate);
    b.prepare(kRate);
    b.next(5, 0.2f);
    b.reset(1);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(a.next(8, 0.6f), b.next(8, 0.6f));
    // Colour and tone are clamped.
    EXPECT_EQ(generate(-3, 0.5f, 500), generate(0, 0.5f, 500));
    EXPECT_EQ(generate(40, 0.5f, 500), generate(16, 0.5f, 500));
    EXPECT_EQ(generate(4, 1.7f, 500), generate(4, 1.0f, 500));
}

// A generator prepared like another (which has run since, at another colour)
// plays every colour exactly as one prepared from the rate.
TEST(NoiseColourTest, PreparedLikeAnotherEqualsPreparedFromTheRate)
{
    for (const double rate : {22050.0, 44100.0, 96000.0}) {
        ColourGen source;
        source.prepare(rate);
        for (int i = 0; i < 300; ++i)
            source.next(10, 0.8f);
        for (int colour = 0; colour < vtl::noise::kNumAllColours; ++colour) {
            ColourGen own, like;
            own.prepare(rate);
            like.prepare(rate * 2.0); // another rate's leftovers must not show
            like.next(11, 0.1f);
            like.prepareLike(source);
            EXPECT_EQ(like.rate(), own.rate());
            for (int i = 0; i < 2000; ++i)
                ASSERT_EQ(like.next(colour, 0.4f), own.next(colour, 0.4f))
                    << rate << " colour " << colour << " at " << i;
        }
    }
}

TEST(NoiseColourTest, PinkBankSections)
{
    struct Case {
        double rate;
        int sections;
    };
    for (const Case c : {Case{44100.0, 9}, Case{48000.0, 9}, Case{96000.0, 10}, Case{4.0, 0}}) {
        ColourGen g;
        g.prepare(c.rate);
        EXPECT_EQ(g.sections(), c.sections) << c.rate;
    }
}

TEST(NoiseColourTest, WhiteAndVelvetLevels)
{
    for (float v : generate(0, 0.5f, 20000))
        ASSERT_LE(std::abs(v), 0.2f * std::sqrt(3.0f) + 1e-6f);
    const float impulse = 0.2f / std::sqrt(2000.0f / 48000.0f);
    int zeros = 0;
    for (float v : generate(16, 0.5f, 48000)) {
        if (v == 0.0f)
            ++zeros;
        else
            ASSERT_NEAR(std::abs(v), impulse, 1e-5f);
    }
    EXPECT_GT(zeros, 45000);
}

TEST(NoiseColourTest, EveryColourStaysBoundedAtEveryRateAndTone)
{
    for (double rate : {8000.0, 44100.0, 96000.0, 192000.0}) {
        for (int colour = 0; colour < vtl::noise::kNumAllColours; ++colour) {
            for (float tone : {0.0f, 0.5f, 1.0f}) {
                double power = 0.0;
                for (float v : generate(colour, tone, size_t(rate), 3, rate)) {
                    ASSERT_TRUE(std::isfinite(v));
                    ASSERT_LE(std::abs(v), 2.5f);
                    power += double(v) * v;
                }
                if (colour != 3 || tone >= 0.5f) { // sparse clicks may not fire at tone 0
                    EXPECT_GT(power, 0.0) << colour << " " << tone << " " << rate;
                }
            }
        }
    }
}

TEST(NoiseColourTest, ToneTiltsTheSpectrum)
{
    // Tone below the middle darkens, above it brightens.
    const std::vector<double> dark = octavePowers(generate(0, 0.0f, 1 << 17, 4), kRate);
    const std::vector<double> bright = octavePowers(generate(0, 1.0f, 1 << 17, 4), kRate);
    EXPECT_LT(slope(dark), -1.5);
    EXPECT_GT(slope(bright), 1.0);
}

TEST(NoiseColourTest, TableQueries)
{
    using namespace vtl::noise;
    EXPECT_EQ(numColours(), 13);
    EXPECT_EQ(colourName(1), "Pink Noise");
    EXPECT_EQ(colourName(17), "");
    EXPECT_EQ(colourTip(-1), "");
    EXPECT_EQ(colourTip(14), "Hiss tilted up 6 dB per octave");
    EXPECT_EQ(colourGroup(3), "Colors");
    EXPECT_EQ(colourGroup(7), "Tape");
    EXPECT_EQ(colourGroup(9), "Vinyl");
    EXPECT_EQ(colourGroup(12), "Space");
    EXPECT_EQ(colourGroup(20), "Spectra");
    EXPECT_EQ(colourGroup(-1), "");
    EXPECT_TRUE(isColourCategory("Space"));
    EXPECT_FALSE(isColourCategory("Spectra"));
    EXPECT_FALSE(isColourCategory("tape"));
}

TEST(NoiseColourTest, NextDoesNotAllocate)
{
    ColourGen g;
    g.prepare(kRate);
    vtl::test::AllocationScope scope;
    float sink = 0.0f;
    for (int colour = 0; colour < vtl::noise::kNumAllColours; ++colour)
        for (int i = 0; i < 256; ++i)
            sink += g.next(colour, 0.7f);
    g.reset(99);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

// Welch estimate (Hann window, half overlap, 16384 points) of the mean power
// per bin in each octave band from 31.25 Hz up to 8 kHz, added to `bands`
// (linear).
void addOctavePowers(const std::vector<float>& x, double rate, std::vector<double>& bands)
{
    constexpr int kLog2 = 14;
    constexpr int N = 1 << kLog2;
    static const vtl::vdsp::FftSetup setup = vtl::vdsp::createFftSetup(kLog2);
    std::vector<float> window(N), frame(N), re(N / 2), im(N / 2);
    vtl::vdsp::hannWindow(window.data(), N, vtl::vdsp::HannDenorm);
    std::vector<double> spectrum(N / 2, 0.0);
    for (size_t start = 0; start + N <= x.size(); start += N / 2) {
        for (int i = 0; i < N; ++i)
            frame[size_t(i)] = window[size_t(i)] * x[start + size_t(i)];
        const vtl::vdsp::SplitComplex z{re.data(), im.data()};
        vtl::vdsp::ctoz(reinterpret_cast<const vtl::vdsp::Complex*>(frame.data()), 2, z, 1, N / 2);
        vtl::vdsp::fftZrip(setup, z, kLog2, vtl::vdsp::FftDirection::Forward);
        for (int k = 1; k < N / 2; ++k)
            spectrum[size_t(k)] += double(re[size_t(k)]) * re[size_t(k)] + double(im[size_t(k)]) * im[size_t(k)];
    }
    bands.resize(8, 0.0);
    std::vector<double> sum(8, 0.0), count(8, 0.0);
    for (int k = 1; k < N / 2; ++k) {
        const int band = int(std::floor(std::log2(k * rate / N / 31.25)));
        if (band >= 0 && band < 8) {
            sum[size_t(band)] += spectrum[size_t(k)];
            count[size_t(band)] += 1.0;
        }
    }
    for (size_t b = 0; b < 8; ++b)
        bands[b] += sum[b] / count[b];
}

// Level and spectral slope of every colour over 10 s from a seeded start,
// against the figures the generator gave when every start ran 2048 samples
// of white noise through the pink bank and brown integrator. Powers are
// averaged over 16 seeds: the slowly wandering colours differ by more than
// the tolerance from one 10 s take to the next (Space Wind's level by about
// 1 dB even between two sets of 16).
TEST(NoiseColourTest, SeededStartKeepsEveryColoursLevelAndSlope)
{
    struct Row {
        double rmsDb;
        double dbPerOctave;
    };
    // Measured with the warm-up run, by this test's procedure.
    const Row expected[vtl::noise::kNumAllColours] = {
        {-13.980, -0.002}, // White Noise
        {-13.848, -3.001}, // Pink Noise
        {-13.943, -6.000}, // Brown Noise
        {-28.851, 0.427},  // Geiger
        {-13.838, 1.120},  // Tape Hiss
        {-14.012, -7.234}, // Tape Hum
        {-13.762, 1.121},  // Tape Air
        {-29.099, 1.374},  // Tape Crackle
        {-13.947, -1.672}, // Clean Vinyl
        {-13.961, -2.912}, // Dirty Vinyl
        {-14.006, -1.331}, // Space Open
        {-14.622, 6.818},  // Space Helium
        {-13.098, -2.648}, // Space Wind
        {-13.980, 2.994},  // Blue Noise
        {-13.980, 5.988},  // Violet Noise
        {-13.979, -3.087}, // Grey Noise
        {-13.994, -0.013}, // Velvet Noise
    };
    constexpr size_t kTen = size_t(10 * kRate);
    constexpr int kSeeds = 16;
    for (int c = 0; c < vtl::noise::kNumAllColours; ++c) {
        SCOPED_TRACE(vtl::noise::colourName(c));
        double power = 0.0;
        std::vector<double> bands;
        for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
            const std::vector<float> x = generate(c, 0.5f, kTen, 1000 + seed);
            power += meanPower(x) / kSeeds;
            addOctavePowers(x, kRate, bands);
        }
        for (double& b : bands)
            b = 10.0 * std::log10(b);
        const double rmsDb = 10.0 * std::log10(power);
        const double s = slope(bands);
        EXPECT_NEAR(rmsDb, expected[c].rmsDb, 0.5);
        EXPECT_NEAR(s, expected[c].dbPerOctave, 0.5);
    }
}

// The first 10 ms after a seeded start, over 256 seeds, is as loud as it was
// with the warm-up run: the bank's low sections start charged, not silent.
TEST(NoiseColourTest, SeededStartIsWarm)
{
    struct Row {
        int colour;
        double rmsDb;
    };
    // Measured with the warm-up run.
    const Row rows[] = {{1, -14.021}, {2, -14.044}, {6, -13.912}, {12, -13.509}};
    for (const Row& r : rows) {
        SCOPED_TRACE(vtl::noise::colourName(r.colour));
        double power = 0.0;
        for (uint64_t seed = 1; seed <= 256; ++seed)
            power += meanPower(generate(r.colour, 0.5f, size_t(0.01 * kRate), 5000 + seed)) / 256.0;
        const double rmsDb = 10.0 * std::log10(power);
        EXPECT_NEAR(rmsDb, r.rmsDb, 0.5);
    }
}
