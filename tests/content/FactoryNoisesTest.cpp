/*
 * Checks the rendered noise loops against a second computation of the same audio. colourRun
 * produces raw generator output, expectedLoop folds and levels it in double, and expectMatches
 * compares the result with what makeFactoryNoise returns. The remaining tests look at properties
 * instead: level, loop length, spectrum, refusal of bad input, and exact repetition, also across
 * threads. The seeds and scales written here are part of what is tested, so a change to either in
 * the library changes the audio and fails these tests.
 */
#include "factory/FactoryNoises.h"

#include "factory/ContentIndex.h"
#include "mod/NoiseColour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace vtl {
namespace {

// Numbers 0 to 12 are the colours, whose loops last 8 seconds; 13 to 56 are the library noises,
// whose loops last 6 seconds.
constexpr int kColours = 13;
constexpr int kNoises = 57;

// Rendered generator output in a raw buffer, and the loop the library must
// make of it: the first F samples faded in from the continuation past L,
// then normalised to RMS 0.2 or peak 0.89. Computed here in double.
struct Expected {
    // The folded loop before levelling. The gain is kept apart and applied by expectMatches, so a
    // test can also look at the unscaled values.
    std::vector<double> left, right;
    double gain = 0.0;
};

// Both raw buffers must hold at least L + F samples, since the fade reads F samples past the
// loop's end. They must not be silent, because the gain divides by their RMS and peak.
Expected expectedLoop(std::vector<float> rawL, std::vector<float> rawR, int L, int F)
{
    Expected e;
    double sum = 0.0, peak = 0.0;
    for (auto* pair : {&rawL, &rawR}) {
        std::vector<double> x(static_cast<size_t>(L));
        for (int i = 0; i < L; ++i) {
            const double r = (*pair)[size_t(i)];
            if (i < F) {
                // t runs from 0 towards a quarter turn, so sin² + cos² stays 1 and the power of
                // unrelated noise holds through the fade. At i = 0 the sample is purely raw[L],
                // the one that follows raw[L - 1], so the wrap has no jump. At i = F / 2 both
                // parts weigh about 0.707.
                const double t = double(i) / F * std::numbers::pi / 2.0;
                x[size_t(i)] = r * std::sin(t) + (*pair)[size_t(L + i)] * std::cos(t);
            } else {
                x[size_t(i)] = r;
            }
            // Sum and peak run on over both channels, so one gain serves the pair and the stereo
            // balance is kept.
            sum += x[size_t(i)] * x[size_t(i)];
            peak = std::max(peak, std::fabs(x[size_t(i)]));
        }
        (pair == &rawL ? e.left : e.right) = std::move(x);
    }
    const double rms = std::sqrt(sum / (2.0 * L));
    // The smaller gain wins, so neither limit is exceeded. With RMS 0.1 and peak 0.5 the
    // candidates are 2.0 and 1.78; 1.78 is taken, the peak lands on 0.89 and the RMS stays at
    // 0.178.
    e.gain = std::min(0.2 / rms, 0.89 / peak);
    return e;
}

void expectMatches(const SampleData& s, const Expected& e)
{
    // The length is asserted first because the loop indexes the sample by the expected size. A
    // failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(size_t(s.numFrames), e.left.size());
    for (size_t i = 0; i < e.left.size(); ++i) {
        ASSERT_NEAR(s.left[i], e.gain * e.left[i], 2e-5) << i;
        ASSERT_NEAR(s.right[i], e.gain * e.right[i], 2e-5) << i;
    }
}

std::vector<float> colourRun(int colour, uint64_t seed, double rate, int n, float scale)
{
    // A new generator for each run, prepared for the rate and then seeded, so that the output
    // depends on the arguments alone and a longer run begins with the same samples as a shorter
    // one.
    noise::ColourGen g;
    g.prepare(rate);
    g.reset(seed);
    std::vector<float> out(static_cast<size_t>(n));
    for (float& x : out)
        x = scale * g.next(colour, 0.5f);
    return out;
}

double rmsOf(const SampleData& s)
{
    double sum = 0.0;
    for (int i = 0; i < s.numFrames; ++i)
        sum += double(s.left[size_t(i)]) * s.left[size_t(i)] + double(s.right[size_t(i)]) * s.right[size_t(i)];
    // Twice the frame count, because each frame adds one square per channel. The sample must have
    // at least one frame.
    return std::sqrt(sum / (2.0 * s.numFrames));
}

float peakOf(const SampleData& s)
{
    float p = 0.0f;
    for (int i = 0; i < s.numFrames; ++i)
        p = std::max({p, std::fabs(s.left[size_t(i)]), std::fabs(s.right[size_t(i)])});
    return p;
}

bool sameAudio(const SampleData& a, const SampleData& b)
{
    // Compares floats exactly, with no tolerance. The ids are left out on purpose of the
    // comparison, since two renders of the same noise differ there.
    return a.numFrames == b.numFrames && a.left == b.left && a.right == b.right && a.peak == b.peak;
}

TEST(FactoryNoisesTest, IndexListsColoursThenLibraryNoises)
{
    const ContentIndex& index = contentIndex();
    const std::vector<std::string> categories = {"Colors", "Tape",           "Vinyl",    "Space",  "Spectra", "Weather",
                                                 "Water",  "Fire & Crackle", "Machines", "Places", "Textures"};
    EXPECT_EQ(index.noiseCategories, categories);
    ASSERT_EQ(index.noises.size(), size_t(kNoises));
    EXPECT_EQ(factoryNoiseCount(), kNoises);
    // The colour entries must agree with the generator's own names and groups, so the two lists
    // cannot drift apart.
    for (int i = 0; i < kColours; ++i) {
        EXPECT_EQ(index.noises[size_t(i)].name, noise::colourName(i));
        EXPECT_EQ(index.noises[size_t(i)].category, noise::colourGroup(i));
    }
    struct Row {
        int n;
        const char* name;
        const char* category;
    };
    for (const Row& r : {Row{13, "Blue Noise", "Spectra"}, Row{18, "Light Rain", "Weather"},
                         Row{39, "Fridge Hum", "Machines"}, Row{56, "Shortwave", "Textures"}}) {
        EXPECT_EQ(index.noises[size_t(r.n)].name, r.name);
        EXPECT_EQ(index.noises[size_t(r.n)].category, r.category);
    }
    for (const ContentEntry& e : index.noises)
        EXPECT_NE(std::find(categories.begin(), categories.end(), e.category), categories.end()) << e.name;
}

TEST(FactoryNoisesTest, RefusesUnknownNumbersAndUnusableRates)
{
    EXPECT_EQ(makeFactoryNoise(-1, 48000.0), nullptr);
    EXPECT_EQ(makeFactoryNoise(kNoises, 48000.0), nullptr);
    // Zero, negative, not a number, infinite and absurdly large rates each give null, so no buffer
    // length is ever derived from them.
    for (double rate :
         {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e12})
        EXPECT_EQ(makeFactoryNoise(0, rate), nullptr) << rate;
    // 56 is the last valid number, one below the count refused above.
    const auto last = makeFactoryNoise(56, 8000.0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->name, "Shortwave");
    EXPECT_EQ(last->category, "Textures");
}

TEST(FactoryNoisesTest, ColourNoiseIsAnEightSecondStereoLoopOfItsGenerators)
{
    const auto d = makeFactoryNoise(0, 48000.0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->sample, nullptr);
    const SampleData& s = *d->sample;
    EXPECT_EQ(d->name, "White Noise");
    EXPECT_EQ(d->category, "Colors");
    EXPECT_EQ(s.name, "White Noise");
    EXPECT_EQ(s.category, "Colors");
    EXPECT_EQ(s.sampleRate, 48000.0);
    EXPECT_EQ(s.numChannels, 2);
    EXPECT_EQ(s.numFrames, 384000);
    EXPECT_EQ(s.loopStart, 0);
    EXPECT_EQ(s.loopEnd, 384000);
    EXPECT_TRUE(s.path.empty());
    EXPECT_NE(s.left, s.right);

    // Other colours and a rate whose lengths are not whole: the loop is the
    // two generators' output, faded and levelled.
    for (const auto& [n, rate] : {std::pair{0, 48000.0}, std::pair{5, 22050.0}, std::pair{12, 11025.5}}) {
        const auto c = makeFactoryNoise(n, rate);
        ASSERT_NE(c, nullptr);
        // The lengths are cut to whole samples: at 11025.5 Hz the loop is 88204 samples and the
        // fade 4410.2, which becomes 4410.
        const int L = int(rate * 8.0), F = int(rate * 0.4);
        EXPECT_EQ(c->sample->numFrames, L);
        // The channels get separate seeds so that they differ. Colour 5 uses 5 * 17 + 786690 =
        // 786775 on the left and 5 * 31 + 786691 = 786846 on the right.
        const Expected e = expectedLoop(colourRun(n, uint64_t(n) * 17 + 786690, rate, L + F, 1.0f),
                                        colourRun(n, uint64_t(n) * 31 + 786691, rate, L + F, 1.0f), L, F);
        SCOPED_TRACE(n);
        expectMatches(*c->sample, e);
    }
}

TEST(FactoryNoisesTest, BlueNoiseIsItsScaledBedGenerator)
{
    const auto d = makeFactoryNoise(13, 48000.0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Blue Noise");
    EXPECT_EQ(d->category, "Spectra");
    const SampleData& s = *d->sample;
    // 6 seconds and 0.4 seconds at 48000 Hz.
    const int L = 288000, F = 19200;
    EXPECT_EQ(s.numFrames, L);
    EXPECT_EQ(s.loopEnd, L);
    // Row 0's seed is 1000; the bed generator of a stream seeded k is reset
    // with 3k + 1, and the right stream's seed is 104729 higher.
    const Expected e = expectedLoop(colourRun(13, 1000 * 3 + 1, 48000.0, L + F, 5.0f),
                                    colourRun(13, (1000 + 104729) * 3 + 1, 48000.0, L + F, 5.0f), L, F);
    expectMatches(s, e);
    // The wrap from the last frame to frame 0 continues the generator.
    EXPECT_NEAR(s.left[0], e.gain * e.left[0], 1e-6);
    // Running L + 1 samples makes index L the first one past the loop, which is what the fade puts
    // at frame 0. The seed 3001 is 1000 * 3 + 1.
    EXPECT_NEAR(e.left[0], 5.0 * colourRun(13, 3001, 48000.0, L + 1, 1.0f)[size_t(L)], 1e-6);
}

TEST(FactoryNoisesTest, EveryNoiseHasRms02OrPeak089AndRepeatsExactly)
{
    for (int n = 0; n < kNoises; ++n) {
        SCOPED_TRACE(n);
        const auto a = makeFactoryNoise(n, 8000.0);
        const auto b = makeFactoryNoise(n, 8000.0);
        ASSERT_TRUE(a && b && a->sample && b->sample);
        const SampleData& s = *a->sample;
        EXPECT_EQ(s.numFrames, n < kColours ? 64000 : 48000);
        const double rms = rmsOf(s);
        const float peak = peakOf(s);
        EXPECT_EQ(s.peak, peak);
        EXPECT_LE(peak, 0.89f * (1.0f + 1e-6f));
        EXPECT_LE(rms, 0.2 * (1.0 + 1e-5));
        // Whichever limit gave the smaller gain is met closely, so at least one of the two must
        // hold; the checks above only bound both from above.
        EXPECT_TRUE(std::fabs(rms - 0.2) < 2e-5 || std::fabs(peak - 0.89f) < 1e-6f) << rms << " " << peak;
        EXPECT_TRUE(sameAudio(s, *b->sample));
        EXPECT_NE(s.id, b->sample->id);
    }
}

TEST(FactoryNoisesTest, AudioDependsOnTheRate)
{
    for (int n : {0, 20, 39}) {
        const auto a = makeFactoryNoise(n, 44100.0);
        const auto b = makeFactoryNoise(n, 48000.0);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->sample->numFrames, n < kColours ? 352800 : 264600);
        // Compares the first 1000 samples, which would match if one fixed recording were handed
        // out for both rates.
        EXPECT_FALSE(std::equal(a->sample->left.begin(), a->sample->left.begin() + 1000, b->sample->left.begin())) << n;
    }
}

// Magnitude of one frequency over x[from..to) by a direct DFT in double.
double magnitudeAt(const std::vector<float>& x, int from, int to, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i) {
        // The phase counts from the start of the window. A range of whole periods keeps other
        // harmonics from leaking into the result.
        const double ph = 2.0 * std::numbers::pi * hz * double(i - from) / rate;
        re += x[size_t(i)] * std::cos(ph);
        im -= x[size_t(i)] * std::sin(ph);
    }
    return std::hypot(re, im);
}

TEST(FactoryNoisesTest, FridgeHumHarmonicsFallBy065Each)
{
    const double rate = 48000.0;
    const auto d = makeFactoryNoise(39, rate);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Fridge Hum");
    const SampleData& s = *d->sample;
    // Past the fade: 278400 samples, a whole number of 50 Hz periods.
    const int from = 19200, to = s.numFrames;
    double prev = 0.0;
    for (int k = 1; k <= 8; ++k) {
        // Each channel's magnitude is taken before adding, so opposite phases left and right
        // cannot cancel.
        const double m = magnitudeAt(s.left, from, to, 50.0 * k, rate) + magnitudeAt(s.right, from, to, 50.0 * k, rate);
        if (k > 1) {
            // Ratios of neighbours test the slope whatever the overall level is. At 0.65 per step
            // the eighth harmonic has about 0.049 of the first.
            EXPECT_NEAR(m / prev, 0.65, 0.03) << k;
        }
        prev = m;
    }
    // Nothing between the harmonics stands out like they do.
    const double between = magnitudeAt(s.left, from, to, 75.0, rate) + magnitudeAt(s.right, from, to, 75.0, rate);
    EXPECT_LT(between, 0.02 * magnitudeAt(s.left, from, to, 50.0, rate));
}

TEST(FactoryNoisesTest, ParallelRendersAreBitIdentical)
{
    std::vector<std::shared_ptr<const NoiseData>> first(kNoises), second(kNoises);
    // Each thread fills its own vector, sized beforehand, so the test itself needs no lock; what
    // the threads share is inside the renderer. std::ref is needed because std::thread copies its
    // arguments.
    auto run = [](std::vector<std::shared_ptr<const NoiseData>>& out) {
        for (int n = 0; n < kNoises; ++n)
            out[size_t(n)] = makeFactoryNoise(n, 8000.0);
    };
    std::thread a(run, std::ref(first));
    std::thread b(run, std::ref(second));
    a.join();
    b.join();
    for (int n = 0; n < kNoises; ++n) {
        ASSERT_TRUE(first[size_t(n)] && second[size_t(n)]) << n;
        EXPECT_TRUE(sameAudio(*first[size_t(n)]->sample, *second[size_t(n)]->sample)) << n;
    }
}

} // namespace
} // namespace vtl
