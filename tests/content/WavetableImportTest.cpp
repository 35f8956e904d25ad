#include "content/WavetableImport.h"

#include "WtTestUtil.h"
#include "common/TestConstants.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vtl {
namespace {

using test::kTwoPi;
using test::N;

// A band-limited periodic signal: harmonic h (1-based) has amplitude amps[h - 1]
// and sine phase 0.
SampleData periodic(double freq, double rate, double seconds, const std::vector<double>& amps)
{
    SampleData s;
    s.sampleRate = rate;
    s.numFrames = int(rate * seconds);
    s.left.resize(size_t(s.numFrames));
    for (int i = 0; i < s.numFrames; ++i) {
        double v = 0.0;
        for (size_t h = 0; h < amps.size(); ++h)
            v += amps[h] * std::sin(kTwoPi * freq * double(h + 1) * i / rate);
        s.left[size_t(i)] = float(v);
    }
    return s;
}

// Each frame must hold exactly one period: the harmonics of the source in the
// source's proportions, starting at a rising zero crossing (sine phase 0),
// with nothing between them. A wrong period smears energy into other bins.
TEST(WavetableImportTest, PeriodicSignalsGiveOneCyclePerFrame)
{
    struct Case {
        double freq;
        double rate;
        std::vector<double> amps;
    };
    const Case cases[] = {
        {110.0, 48000.0, {0.8}},
        {440.0, 48000.0, {0.8}},
        {1760.0, 48000.0, {0.8}},
        {440.0, 44100.0, {0.5, 0.25, 0.125}},
        {97.3, 48000.0, {0.4, 0.0, 0.3, 0.0, 0.2}}, // non-integer period of 493.3 samples
        {1234.5, 96000.0, {0.6, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " Hz at " << c.rate);
        const auto t = wavetableFromAudio("Tone", periodic(c.freq, c.rate, 1.0, c.amps), 256);
        EXPECT_EQ(t->name, "Tone");
        EXPECT_EQ(t->category, "User");
        ASSERT_EQ(t->frameCount, 32);
        for (int f = 0; f < t->frameCount; ++f) {
            const float* amp = t->harmonicAmp.data() + f * 512;
            const float* phase = t->harmonicPhase.data() + f * 512;
            const double a1 = amp[0];
            ASSERT_GT(a1, 0.1) << "frame " << f;
            for (int h = 1; h <= 64; ++h) {
                const double expect = h <= int(c.amps.size()) ? c.amps[size_t(h - 1)] / c.amps[0] : 0.0;
                ASSERT_NEAR(amp[h - 1] / a1, expect, 2e-3) << "frame " << f << " harmonic " << h;
            }
            ASSERT_NEAR(std::remainder(double(phase[0]), kTwoPi), 0.0, 0.02) << "frame " << f;
        }
    }
}

TEST(WavetableImportTest, ShortSampleBecomesOneFrame)
{
    // 1000 frames at 48000 Hz (shorter than two 40 ms windows) holding two
    // sine cycles: the whole sample is squeezed into one cycle.
    SampleData s = periodic(96.0, 48000.0, 1000.0 / 48000.0, {0.5});
    ASSERT_EQ(s.numFrames, 1000);
    const auto t = wavetableFromAudio("Short", s, 2048);
    ASSERT_EQ(t->frameCount, 1);
    EXPECT_NEAR(t->harmonicAmp[1], 1.0f, 0.02f);
    EXPECT_LT(t->harmonicAmp[0], 0.02f);
    EXPECT_LT(t->harmonicAmp[2], 0.02f);
}

// Without a pitch the sample is cut into 2048-sample blocks: consecutive
// blocks when there are no more of them than the frame limit, else evenly
// spread ones. Each frame's spectrum must match its block's.
TEST(WavetableImportTest, NoiseIsCutIntoBlocks)
{
    struct Case {
        int numFrames;
        int expectFrames;
    };
    const Case cases[] = {
        {10 * N + 100, 10}, // consecutive blocks
        {480000, 32},       // 10 s: 234 blocks, 32 spread over them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numFrames);
        SampleData s;
        s.numFrames = c.numFrames;
        s.left.resize(size_t(c.numFrames));
        Rng rng(1234);
        for (float& v : s.left)
            v = rng.bipolar();
        const auto t = wavetableFromAudio("Noise", s, 256);
        ASSERT_EQ(t->frameCount, c.expectFrames);

        const int blocks = (c.numFrames - 4) / N;
        const auto first = test::directDft(s.left.data());
        const double gain = t->harmonicAmp[0] / (2.0 * std::abs(first[1]) / N);
        for (int f : {0, 1, c.expectFrames / 2, c.expectFrames - 1}) {
            const int block = int(std::lround(double(blocks - 1) * f / (c.expectFrames - 1)));
            const auto ref = test::directDft(s.left.data() + size_t(block) * N);
            for (int h = 1; h <= 512; h += 37)
                ASSERT_NEAR(t->harmonicAmp[size_t(f * 512 + h - 1)], gain * 2.0 * std::abs(ref[size_t(h)]) / N, 1e-4)
                    << "frame " << f << " harmonic " << h;
        }
    }
}

TEST(WavetableImportTest, FrameSettingLimitsTheFrameCount)
{
    const SampleData s = periodic(440.0, 48000.0, 2.0, {0.5}); // 880 periods
    struct Case {
        int setting;
        int expectFrames;
    };
    const Case cases[] = {
        {256, 32}, {300, 32}, {384, 32}, {385, 64}, {768, 64}, {1024, 128}, {2048, 256}, {100000, 256}, {-5, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(wavetableFromAudio("S", s, c.setting)->frameCount, c.expectFrames);
    }
}

// Bad or odd records never crash and always give a finite table.
TEST(WavetableImportTest, BadInputFallsBack)
{
    const SampleData tone = periodic(220.0, 48000.0, 0.5, {0.5});
    std::vector<SampleData> inputs;

    inputs.emplace_back(); // empty

    SampleData claimsMore = tone; // more frames claimed than held
    claimsMore.numFrames = 1 << 30;
    inputs.push_back(claimsMore);

    SampleData negative = tone;
    negative.numFrames = -10;
    inputs.push_back(negative);

    SampleData nans = tone;
    for (size_t i = 0; i < nans.left.size(); i += 3)
        nans.left[i] = std::numeric_limits<float>::quiet_NaN();
    nans.left[5] = std::numeric_limits<float>::infinity();
    inputs.push_back(nans);

    SampleData stereoShortRight = tone;
    stereoShortRight.numChannels = 2;
    stereoShortRight.right.assign(100, 0.5f);
    inputs.push_back(stereoShortRight);

    for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 1.0, 1e12,
                        std::numeric_limits<double>::infinity()}) {
        SampleData r = tone;
        r.sampleRate = rate;
        inputs.push_back(r);
    }

    SampleData silent;
    silent.numFrames = 48000;
    silent.left.assign(48000, 0.0f);
    inputs.push_back(silent);

    // Finite but absurd values: two loud channels, spikes in a tone, and a
    // short sample (one squeezed frame) of the largest floats.
    SampleData loudStereo = tone;
    loudStereo.numChannels = 2;
    for (float& v : loudStereo.left)
        v = float(double(v) * 6.0e38); // up to 3e38
    loudStereo.right = loudStereo.left;
    inputs.push_back(loudStereo);
    SampleData spikes = tone;
    for (size_t i = 0; i < spikes.left.size(); i += 997)
        spikes.left[i] = i % 2 ? 1e30f : -std::numeric_limits<float>::max();
    inputs.push_back(spikes);
    SampleData shortMax;
    shortMax.numFrames = 1000;
    for (int i = 0; i < 1000; ++i)
        shortMax.left.push_back(i % 3 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max());
    inputs.push_back(shortMax);

    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        const auto t = wavetableFromAudio("Bad", inputs[i], 2048);
        ASSERT_NE(t, nullptr);
        ASSERT_GE(t->frameCount, 1);
        ASSERT_LE(t->frameCount, 256);
        for (const auto& level : t->levels) {
            ASSERT_EQ(level.size(), size_t(t->frameCount) * N);
            for (float v : level)
                ASSERT_TRUE(std::isfinite(v));
        }
        for (float v : t->harmonicAmp)
            ASSERT_TRUE(std::isfinite(v));
        for (float v : t->harmonicPhase)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(WavetableImportTest, LevelOfTheSampleDoesNotMatter)
{
    // The table is peak-normalised: a tone at 1e30 gives the table of the same
    // tone at 0.5.
    const SampleData tone = periodic(220.0, 48000.0, 0.5, {0.5, 0.2});
    SampleData loud = tone;
    for (float& v : loud.left)
        v *= 2e30f;
    const auto a = wavetableFromAudio("A", tone, 1024);
    const auto b = wavetableFromAudio("B", loud, 1024);
    ASSERT_EQ(a->frameCount, b->frameCount);
    for (size_t i = 0; i < a->levels[0].size(); ++i)
        ASSERT_NEAR(a->levels[0][i], b->levels[0][i], 1e-4f) << i;
}

TEST(WavetableImportTest, StereoIsMixedToMono)
{
    // Opposite channels cancel; equal ones keep their level.
    SampleData s = periodic(440.0, 48000.0, 0.5, {0.5});
    s.numChannels = 2;
    s.right = s.left;
    for (float& v : s.right)
        v = -v;
    const auto cancelled = wavetableFromAudio("S", s, 256);
    EXPECT_EQ(test::peakAbs(cancelled->levels[0].data(), int(cancelled->levels[0].size())), 0.0f);
}

} // namespace
} // namespace vtl
