/*
 * Checks the wavetable builder and its FFT against closed-form sines and an independent direct
 * DFT. Sine, noise or deliberately bad frames go through buildTable or WavetableData::fromFrames,
 * and the resulting levels and harmonic vectors are measured. The index arithmetic relies on the
 * table layout: each level stores its frames back to back, N samples apiece, while harmonicAmp and
 * harmonicPhase hold 512 entries per frame with harmonic h at index h - 1. The random generators
 * are seeded with constants, so the noise is the same on each run.
 */
#include "content/WtTable.h"

#include "WtTestUtil.h"
#include "common/TestConstants.h"
#include "content/WtFft.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vtl {
namespace {

using test::kTwoPi;
using test::N;

// The frame holds a whole number of cycles, so its energy falls into a single DFT bin with no
// leakage into its neighbours.
std::vector<float> sineFrame(int harmonic, float amp, float phase = 0.0f)
{
    std::vector<float> x(N);
    for (int n = 0; n < N; ++n)
        x[size_t(n)] = amp * float(std::sin(kTwoPi * harmonic * n / N + phase));
    return x;
}

TEST(WtFftTest, SetupIsSharedAndForwardMatchesDirectDft)
{
    ASSERT_NE(osc::wt::fftSetup(), nullptr);
    EXPECT_EQ(osc::wt::fftSetup(), osc::wt::fftSetup());

    Rng rng(5);
    std::vector<float> x(N), back(N), re(1025), im(1025);
    for (float& v : x)
        v = rng.bipolar();
    osc::wt::frameForward(x.data(), re.data(), im.data());
    const auto ref = test::directDft(x.data());
    // Bins 0 (DC) to 1024 (Nyquist) describe a real 2048-sample frame completely; the remaining
    // bins are their complex conjugates.
    for (int k = 0; k <= 1024; ++k) {
        EXPECT_NEAR(re[size_t(k)], ref[size_t(k)].real(), 2e-3) << k;
        EXPECT_NEAR(im[size_t(k)], ref[size_t(k)].imag(), 2e-3) << k;
    }
    // The pair must round-trip at unit gain: no division by N is applied here before comparing
    // with x.
    osc::wt::frameInverse(re.data(), im.data(), back.data());
    for (int n = 0; n < N; ++n)
        EXPECT_NEAR(back[size_t(n)], x[size_t(n)], 1e-5f) << n;
}

// Every level holds exactly harmonics 1..H(L) of the input, checked against a
// direct DFT of input and output.
TEST(WtTableTest, LevelsAreBandLimitedCopies)
{
    Rng rng(77);
    std::vector<float> frames(2 * N);
    for (float& v : frames)
        v = rng.bipolar() + 0.3f; // DC too
    // Normalising is off, so the output spectrum can be compared with the input without estimating
    // a gain.
    const auto table = osc::wt::buildTable("Noise", "User", frames.data(), 2, false);
    ASSERT_EQ(table->frameCount, 2);

    for (int f = 0; f < 2; ++f) {
        const auto input = test::directDft(frames.data() + f * N);
        for (int level = 0; level < WavetableData::kNumLevels; ++level) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " level " << level);
            const int limit = WavetableData::levelLimit(level);
            const auto out = test::directDft(table->levels[size_t(level)].data() + f * N);
            for (int k = 0; k <= 1024; ++k) {
                // Bin 0 is expected to be empty although the 0.3 offset puts about 0.3 * 2048 =
                // 614 into it on the input side.
                const std::complex<double> expect = k >= 1 && k <= limit ? input[size_t(k)] : 0.0;
                // The direct DFT is unscaled, so an error of 5e-3 in a bin is a harmonic amplitude
                // error of only 2 * 5e-3 / 2048, about 5e-6.
                ASSERT_LT(std::abs(out[size_t(k)] - expect), 5e-3) << "bin " << k;
            }
        }
    }
}

TEST(WtTableTest, HarmonicAnalysisGivesPeakAmplitudeAndSinePhase)
{
    // 0.5 sin(h1) + 0.25 sin(3 h + 1.0) + 0.1 sin(512 h - 2.0)
    std::vector<float> x(N);
    // Harmonics 1 and 512 land in the first and last of the frame's 512 analysis entries, so an
    // index shifted by one shows at either end.
    for (int n = 0; n < N; ++n)
        x[size_t(n)] = float(0.5 * std::sin(kTwoPi * n / N) + 0.25 * std::sin(kTwoPi * 3 * n / N + 1.0)
                             + 0.1 * std::sin(kTwoPi * 512 * n / N - 2.0));
    const auto t = osc::wt::buildTable("Mix", "User", x.data(), 1, false);
    // Phases are equal modulo a full turn. A stored 4.283 for the -2.0 phase, for example, gives
    // 6.283 after adding 2.0 and wraps to about 0.
    auto wrap = [](double p) { return std::remainder(p, kTwoPi); };
    EXPECT_NEAR(t->harmonicAmp[0], 0.5f, 1e-5f);
    EXPECT_NEAR(wrap(t->harmonicPhase[0]), 0.0, 1e-4);
    EXPECT_NEAR(t->harmonicAmp[2], 0.25f, 1e-5f);
    EXPECT_NEAR(wrap(t->harmonicPhase[2] - 1.0), 0.0, 1e-4);
    EXPECT_NEAR(t->harmonicAmp[511], 0.1f, 1e-5f);
    EXPECT_NEAR(wrap(t->harmonicPhase[511] + 2.0), 0.0, 1e-3);
    // Absent harmonics: no amplitude and phase 0.
    EXPECT_LT(t->harmonicAmp[1], 1e-6f);
    // The comparison is exact because rounding residue in an empty bin has an arbitrary angle,
    // which must not leak into the phase.
    EXPECT_EQ(t->harmonicPhase[1], 0.0f);
}

TEST(WtTableTest, SineStaysAsGivenWithoutNormalising)
{
    const auto x = sineFrame(1, 0.5f);
    const auto t = osc::wt::buildTable("Sine", "Basic Shapes", x.data(), 1, false);
    EXPECT_EQ(t->name, "Sine");
    EXPECT_EQ(t->category, "Basic Shapes");
    EXPECT_NEAR(test::peakAbs(t->levels[0].data()), 0.5f, 1e-5f);
    EXPECT_NEAR(t->harmonicAmp[0], 0.5f, 1e-5f);
    EXPECT_NEAR(t->harmonicPhase[0], 0.0f, 1e-4f);
    // Level 10 still includes harmonic 1, so band limiting must leave a pure fundamental
    // unchanged.
    for (int n = 0; n < N; ++n)
        ASSERT_NEAR(t->levels[10][size_t(n)], t->levels[0][size_t(n)], 1e-6f) << n;
}

TEST(WtTableTest, NormaliseScalesTheWholeTableToPeakOne)
{
    std::vector<float> frames = sineFrame(1, 0.25f);
    const auto louder = sineFrame(3, 0.8f);
    frames.insert(frames.end(), louder.begin(), louder.end());
    // The louder second frame sets the gain: 1 / 0.8 = 1.25, which takes the first frame's
    // amplitude from 0.25 to 0.3125.
    const auto t = osc::wt::buildTable("Two", "User", frames.data(), 2, true);
    const float peak = test::peakAbs(t->levels[0].data(), 2 * N);
    EXPECT_NEAR(peak, 1.0f, 1e-5f);
    // One gain for all frames: the ratio between frames survives.
    EXPECT_NEAR(t->harmonicAmp[0] / t->harmonicAmp[512 + 2], 0.25f / 0.8f, 1e-4f);
}

TEST(WtTableTest, Harmonic600OnlyInLevelZero)
{
    const auto x = sineFrame(600, 0.5f);
    const auto t = osc::wt::buildTable("High", "User", x.data(), 1, false);
    EXPECT_NEAR(test::peakAbs(t->levels[0].data()), 0.5f, 1e-4f);
    // Level 1 and above must cut off below harmonic 600, leaving only rounding noise.
    for (int level = 1; level < WavetableData::kNumLevels; ++level)
        EXPECT_LT(test::peakAbs(t->levels[size_t(level)].data()), 1e-5f) << level;
}

// Inputs that must come out silent in every level and vector.
TEST(WtTableTest, SilentInputs)
{
    const std::vector<float> dc(N, 0.7f);
    std::vector<float> nyquist(N);
    // Alternating signs put all the energy into bin 1024, which is not kept as a harmonic.
    for (int n = 0; n < N; ++n)
        nyquist[size_t(n)] = n % 2 == 0 ? 1.0f : -1.0f;
    std::vector<float> nonFinite(N, std::numeric_limits<float>::quiet_NaN());
    nonFinite[7] = std::numeric_limits<float>::infinity();

    struct Case {
        const char* what;
        const float* frames;
        int count;
        bool normalise;
        int expectFrames;
    };
    // A null pointer keeps the requested 3 frames, while counts of 0 and -4 are raised to 1. Most
    // cases ask for normalising, so a peak of zero or mere rounding residue must not be scaled up.
    const Case cases[] = {
        {"null frames", nullptr, 3, true, 3},         {"zero frames", nullptr, 0, true, 1},
        {"negative count", dc.data(), -4, false, 1},  {"pure DC", dc.data(), 1, true, 1},
        {"Nyquist only", nyquist.data(), 1, true, 1}, {"non-finite", nonFinite.data(), 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = osc::wt::buildTable("x", "y", c.frames, c.count, c.normalise);
        ASSERT_EQ(t->frameCount, c.expectFrames);
        for (const auto& level : t->levels) {
            ASSERT_EQ(level.size(), size_t(c.expectFrames) * N);
            EXPECT_LT(test::peakAbs(level.data(), int(level.size())), 1e-6f);
        }
        ASSERT_EQ(t->harmonicAmp.size(), size_t(c.expectFrames) * 512);
        for (size_t i = 0; i < t->harmonicAmp.size(); ++i) {
            ASSERT_LT(t->harmonicAmp[i], 1e-7f);
            ASSERT_EQ(t->harmonicPhase[i], 0.0f);
        }
    }
}

TEST(WtTableTest, NonFiniteSamplesCountAsZero)
{
    auto x = sineFrame(2, 0.5f);
    // A single NaN entering the FFT would spread to every bin and from there to every output
    // sample, so it has to be replaced before the transform.
    x[100] = std::numeric_limits<float>::quiet_NaN();
    x[200] = -std::numeric_limits<float>::infinity();
    const auto t = osc::wt::buildTable("x", "y", x.data(), 1, true);
    for (const auto& level : t->levels)
        for (float v : level)
            ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(test::peakAbs(t->levels[0].data()), 1.0f, 1e-5f);
}

TEST(WtTableTest, FromFramesTakesWholeFramesUpToTheLimit)
{
    struct Case {
        size_t values;
        int maxFrames;
        int expectFrames;
        bool silent;
    };
    // Whole frames are values / 2048, capped by maxFrames: 3000 values give 1 frame and drop 952,
    // and 5 * N + 7 give 5. A limit of 0 still yields one frame. The 2047 noise values fall one
    // short, so they are discarded rather than padded, leaving one silent frame.
    const Case cases[] = {
        {3000, 8, 1, false},  {2047, 8, 1, true},         {0, 8, 1, true},
        {5 * N, 3, 3, false}, {5 * N + 7, 256, 5, false}, {4 * N, 0, 1, false},
    };
    Rng rng(9);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values << " values, max " << c.maxFrames);
        std::vector<float> values(c.values);
        for (float& v : values)
            v = rng.bipolar();
        const auto t = WavetableData::fromFrames("F", "User", values, c.maxFrames);
        ASSERT_EQ(t->frameCount, c.expectFrames);
        const float peak = test::peakAbs(t->levels[0].data(), int(t->levels[0].size()));
        if (c.silent) {
            EXPECT_EQ(peak, 0.0f);
            // The silent cases hold fewer than N values, too few for the direct DFT of a full
            // frame below.
            continue;
        }
        EXPECT_NEAR(peak, 1.0f, 1e-5f);
        // The first frame is the first 2048 values, DC and Nyquist removed.
        const auto in = test::directDft(values.data());
        const auto out = test::directDft(t->levels[0].data());
        // Peak normalising applies an unknown gain, so it is measured at bin 5 and must then fit
        // the other bins sampled.
        const double gain = std::abs(out[5]) / std::abs(in[5]);
        for (int k = 1; k < 1024; k += 97)
            EXPECT_NEAR(std::abs(out[size_t(k)]), gain * std::abs(in[size_t(k)]), 1e-2) << k;
    }
}

} // namespace
} // namespace vtl
