#include "factory/FactoryWavetables.h"

#include "WtTestUtil.h"
#include "common/TestConstants.h"
#include "common/TestMode.h"
#include "factory/ContentIndex.h"
#include "factory/WavetableGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace vtl {
namespace {

using test::kTwoPi;
using test::N;
constexpr float kTargetHigh = 0.39269908f; // 0.35 at +1 dB
constexpr float kTargetLow = 0.3119378f;   // 0.35 at -1 dB

// RMS of harmonics 1..128 of frame f from the table's analysis.
double harmonicRms(const WavetableData& t, int f)
{
    double sum = 0.0;
    for (int h = 0; h < 128; ++h) {
        const double a = t.harmonicAmp[size_t(f * 512 + h)];
        sum += a * a;
    }
    return std::sqrt(sum / 2.0);
}

double frameRms(const float* x)
{
    double sum = 0.0;
    for (int n = 0; n < N; ++n)
        sum += double(x[n]) * x[n];
    return std::sqrt(sum / N);
}

TEST(FactoryWavetablesTest, SineIsLevelledToRms035)
{
    const auto t = makeFactoryWavetable(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "Sine");
    EXPECT_EQ(t->category, "Basic Shapes");
    ASSERT_EQ(t->frameCount, 1);
    EXPECT_NEAR(frameRms(t->levels[0].data()), 0.35, 1e-5);
    EXPECT_NEAR(test::peakAbs(t->levels[0].data()), 0.49497f, 1e-4f);
    EXPECT_NEAR(std::remainder(double(t->harmonicPhase[0]), kTwoPi), 0.0, 1e-4);
}

TEST(FactoryWavetablesTest, IndexIsClampedAndGenerationRepeatable)
{
    EXPECT_EQ(content::factoryWavetableCount(), 500);
    const auto first = makeFactoryWavetable(0);
    const auto last = makeFactoryWavetable(499);
    EXPECT_EQ(last->name, "Ashen Dust");
    EXPECT_EQ(last->category, "Textures");
    const auto below = makeFactoryWavetable(-5);
    const auto above = makeFactoryWavetable(10000);
    EXPECT_EQ(below->name, "Sine");
    EXPECT_EQ(test::fingerprint(*below), test::fingerprint(*first));
    EXPECT_EQ(test::fingerprint(*above), test::fingerprint(*last));
    EXPECT_NE(below->id, first->id);
    // Same kind, other word: another seed and other draws.
    EXPECT_NE(test::fingerprint(*makeFactoryWavetable(30)), test::fingerprint(*makeFactoryWavetable(36)));
}

// Kinds are numbered across categories; entries cycle through their
// category's kinds.
TEST(FactoryWavetablesTest, KindsCycleWithinTheirCategory)
{
    EXPECT_EQ(content::factoryWavetableKind(0), 0);    // Sine
    EXPECT_EQ(content::factoryWavetableKind(29), 29);  // Shape Morph, the last basic shape
    EXPECT_EQ(content::factoryWavetableKind(30), 30);  // Warm Ladder Saw
    EXPECT_EQ(content::factoryWavetableKind(35), 35);  // Warm Driven Tri
    EXPECT_EQ(content::factoryWavetableKind(36), 30);  // Dusty Ladder Saw
    EXPECT_EQ(content::factoryWavetableKind(499), 85); // Ashen Dust
    EXPECT_EQ(content::factoryWavetableKind(-5), 0);
    EXPECT_EQ(content::factoryWavetableKind(10000), 85);
    std::set<int> kinds;
    for (int n = 0; n < content::factoryWavetableCount(); ++n)
        kinds.insert(content::factoryWavetableKind(n));
    EXPECT_EQ(kinds.size(), 88u);
    EXPECT_EQ(*kinds.rbegin(), 87);
}

// Three frames: a loud sine, a silent frame and a quieter sine. The silent
// frame stays silent and does not pull the mean down; the others keep 1 dB of
// their deviation from the mean.
TEST(FactoryWavetablesTest, LoudnessTargetsFollowTheMean)
{
    content::Gen g;
    std::vector<float> frames(3 * N, 0.0f);
    for (int n = 0; n < N; ++n) {
        frames[size_t(n)] = float(0.8 * std::sin(kTwoPi * n / N));
        frames[size_t(2 * N + n)] = float(0.2 * std::sin(kTwoPi * 2 * n / N) + 0.3); // with DC
    }
    content::normaliseLoudness(g, frames.data(), 3);
    EXPECT_NEAR(frameRms(frames.data()), kTargetHigh, 1e-5);
    EXPECT_EQ(test::peakAbs(frames.data() + N), 0.0f);
    EXPECT_NEAR(frameRms(frames.data() + 2 * N), kTargetLow, 1e-5); // DC removed too

    // Two equal frames sit exactly on 0.35.
    std::vector<float> pair(2 * N);
    for (int n = 0; n < 2 * N; ++n)
        pair[size_t(n)] = float(std::sin(kTwoPi * 5 * n / N));
    content::normaliseLoudness(g, pair.data(), 2);
    EXPECT_NEAR(frameRms(pair.data()), 0.35, 1e-5);
    EXPECT_NEAR(frameRms(pair.data() + N), 0.35, 1e-5);
}

// A click holds all harmonics in phase: its peak limits would cost it far
// more than 2 dB, so its phases are spread before the gain is applied.
TEST(FactoryWavetablesTest, StarvedFramesGetSpreadPhases)
{
    content::Gen g;
    std::vector<float> click(N, 0.0f);
    click[0] = 1.0f;
    const auto before = test::directDft(click.data());
    content::normaliseLoudness(g, click.data(), 1);
    const auto after = test::directDft(click.data());

    // Magnitudes are kept up to the gain; DC and Nyquist are gone.
    const double gain = std::abs(after[1]) / std::abs(before[1]);
    for (int k = 2; k < 1024; k += 31)
        EXPECT_NEAR(std::abs(after[size_t(k)]), gain * std::abs(before[size_t(k)]), 1e-3) << k;
    EXPECT_LT(std::abs(after[0]), 1e-3);
    EXPECT_LT(std::abs(after[1024]), 1e-3);

    // In phase, the peak limit of 2 would hold the gain at 2; spread, the
    // frame gets far louder and a peak limit is what stops it.
    EXPECT_GT(gain, 10.0);
    std::vector<float> low(click);
    g.lowpass(low.data(), 128);
    const float peakLow = test::peakAbs(low.data());
    const float peakFull = test::peakAbs(click.data());
    EXPECT_LE(peakLow, 1.0f + 1e-5f);
    EXPECT_LE(peakFull, 2.0f + 1e-5f);
    EXPECT_TRUE(std::fabs(peakLow - 1.0f) < 1e-4f || std::fabs(peakFull - 2.0f) < 1e-4f) << peakLow << " " << peakFull;
}

TEST(FactoryWavetablesTest, AlignmentShiftsAndFlipsPoorlyCorrelatedFrames)
{
    // An asymmetric shape: a few harmonics with unrelated phases.
    std::vector<float> shape(N);
    for (int n = 0; n < N; ++n)
        shape[size_t(n)] = float(std::sin(kTwoPi * n / N) + 0.5 * std::sin(kTwoPi * 2 * n / N + 0.7)
                                 + 0.3 * std::sin(kTwoPi * 5 * n / N + 2.1));
    auto rotated = [&](int by, float sign) {
        std::vector<float> out(N);
        for (int n = 0; n < N; ++n)
            out[size_t(n)] = sign * shape[size_t((n + N - by) % N)];
        return out;
    };
    struct Case {
        const char* what;
        int shift;
        float sign;
        bool expectAligned;
    };
    const Case cases[] = {
        {"negated", 0, -1.0f, true},
        {"half a cycle later", 1024, 1.0f, true},
        {"shifted and negated", 700, -1.0f, true},
        {"close enough", 60, 1.0f, false}, // correlation >= 0.5: left alone
    };
    content::Gen g;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> frames = shape;
        const auto second = rotated(c.shift, c.sign);
        frames.insert(frames.end(), second.begin(), second.end());
        content::alignFrames(g, frames.data(), 2);
        for (int n = 0; n < N; ++n) {
            const float expect = c.expectAligned ? shape[size_t(n)] : second[size_t(n)];
            ASSERT_NEAR(frames[size_t(N + n)], expect, 1e-6f) << n;
        }
    }
}

// The shapes the toolkit promises, checked sample by sample or by spectrum.
TEST(WavetableGenTest, BasicShapeEdgeCases)
{
    content::Gen g;
    std::vector<float> one(N), many(32 * N);

    content::gSine(g, one.data(), 1);
    for (int n = 0; n < N; ++n)
        ASSERT_NEAR(one[size_t(n)], std::sin(kTwoPi * n / N), 1e-6) << n;

    content::gSquare(g, one.data(), 1);
    for (int n = 0; n < N; ++n)
        ASSERT_EQ(one[size_t(n)], n < 1024 ? 1.0f : -1.0f) << n;

    auto countHigh = [](const float* x) {
        int c = 0;
        for (int n = 0; n < N; ++n)
            c += x[n] > 0.0f;
        return c;
    };
    content::gSquarePulse(g, many.data(), 32);
    EXPECT_EQ(countHigh(many.data()), 1024);
    EXPECT_EQ(countHigh(many.data() + 31 * N), 62); // duty 0.03
    content::gWidthSweep(g, many.data(), 32);
    EXPECT_EQ(countHigh(many.data()), 103);           // duty 0.05
    EXPECT_EQ(countHigh(many.data() + 31 * N), 1946); // duty 0.95

    // Triangle to Saw: the last frame still falls back over the last 0.1 %.
    content::gTriSaw(g, many.data(), 32);
    EXPECT_NEAR(many[size_t(31 * N + 2045)], 1.0f, 0.001f);
    EXPECT_LT(many[size_t(31 * N + 2047)], 0.0f);

    content::gSineOctaves(g, many.data(), 32);
    const auto last = test::directDft(many.data() + 31 * N);
    EXPECT_LT(std::abs(last[128]), 1e-3);
    EXPECT_LT(std::abs(last[256]), 1e-3);
    EXPECT_NEAR(std::abs(last[64]) / 1024.0, std::pow(0.7, 6), 1e-4);

    content::gShapeMorph(g, many.data(), 32);
    for (int n = 0; n < N; n += 64) {
        const double t = double(n) / N;
        const double tri = t < 0.25 ? 4 * t : (t < 0.75 ? 2 - 4 * t : 4 * t - 4);
        const double saw = t < 0.5 ? 2 * t : 2 * t - 2;
        ASSERT_NEAR(many[size_t(n)], std::sin(kTwoPi * t), 1e-6) << n;
        ASSERT_EQ(many[size_t(31 * N + n)], n < 1024 ? 1.0f : -1.0f) << n;
        ASSERT_NEAR(many[size_t(10 * N + n)], tri, 0.05) << n; // m just below 1/3
        ASSERT_NEAR(many[size_t(20 * N + n)], saw, 0.1) << n;  // m just below 2/3
    }
}

// Every 32-frame kind called with one frame gives its first frame; with no
// frames nothing is written.
TEST(WavetableGenTest, FrameCountsAreHonoured)
{
    const content::GenFn morphs[] = {
        content::gSineTri,   content::gTriSaw,       content::gSawSquare,   content::gSquarePulse, content::gWidthSweep,
        content::gSineStack, content::gTrapezoid,    content::gSineOctaves, content::gClipSweep,   content::gNarrowTri,
        content::gSawBright, content::gSquareBright, content::gShapeMorph};
    content::Gen g;
    for (size_t i = 0; i < std::size(morphs); ++i) {
        SCOPED_TRACE(i);
        std::vector<float> many(32 * N), one(N);
        morphs[i](g, many.data(), 32);
        morphs[i](g, one.data(), 1);
        for (int n = 0; n < N; ++n)
            ASSERT_EQ(one[size_t(n)], many[size_t(n)]) << n;
        float untouched = 42.0f;
        morphs[i](g, &untouched, 0);
        EXPECT_EQ(untouched, 42.0f);
    }
}

TEST(WavetableGenTest, AdditiveMatchesDirectSum)
{
    content::Gen g;
    std::vector<float> out(N);
    g.clearHarmonics();
    const int harmonics[] = {1, 2, 7, 100, 511, 1023};
    for (int k : harmonics) {
        g.amp[size_t(k)] = 1.0f / float(k) + 0.1f;
        g.phase[size_t(k)] = 0.37f * float(k);
    }
    g.additive(out.data());
    for (int n = 0; n < N; ++n) {
        double ref = 0.0;
        for (int k : harmonics)
            ref += g.amp[size_t(k)] * std::sin(kTwoPi * k * n / N + g.phase[size_t(k)]);
        ASSERT_NEAR(out[size_t(n)], ref, 2e-5) << n;
    }
    // Entries 0 and 1024 are ignored.
    g.clearHarmonics();
    g.amp[0] = 1.0f;
    g.amp[1024] = 1.0f;
    g.additive(out.data());
    EXPECT_EQ(test::peakAbs(out.data()), 0.0f);
}

TEST(WavetableGenTest, LowpassKeepsHarmonicsUpToTheLimit)
{
    content::Gen g;
    std::vector<float> x(N);
    auto fill = [&] {
        for (int n = 0; n < N; ++n)
            x[size_t(n)] = float(0.5 + std::sin(kTwoPi * 3 * n / N) + 0.5 * std::sin(kTwoPi * 40 * n / N));
    };
    struct Case {
        int limit;
        double h3, h40;
    };
    const Case cases[] = {{0, 0.0, 0.0},    {3, 1.0, 0.0},    {39, 1.0, 0.0}, {40, 1.0, 0.5},
                          {1024, 1.0, 0.5}, {5000, 1.0, 0.5}, {-3, 0.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        fill();
        g.lowpass(x.data(), c.limit);
        const auto spec = test::directDft(x.data());
        EXPECT_LT(std::abs(spec[0]), 1e-2);
        EXPECT_NEAR(std::abs(spec[3]) / 1024.0, c.h3, 1e-5);
        EXPECT_NEAR(std::abs(spec[40]) / 1024.0, c.h40, 1e-5);
    }
}

TEST(WavetableGenTest, EndMatchingClosesTheCycle)
{
    std::vector<float> x(N);
    for (int n = 0; n < N; ++n)
        x[size_t(n)] = 0.001f * float(n) + 0.2f;
    content::endMatch(x.data());
    EXPECT_FLOAT_EQ(x[0], x[N - 1]);
    EXPECT_NEAR(x[1000], 0.2f, 1e-5f);
}

// Every index from 0 to count-1 in steps of step.
std::vector<int> strided(int count, int step)
{
    std::vector<int> out;
    for (int n = 0; n < count; n += step)
        out.push_back(n);
    return out;
}

// The tables, built and freed one at a time: finite, repeatable, never silent,
// and every frame obeys the loudness rule (its harmonics 1..128 sit on target,
// or a peak sits at its limit). Level 3 holds exactly harmonics 1..128. All 500
// with VTL_FULL=1, else one table of each kind.
TEST(FactoryWavetablesSweepTest, EveryTableIsSoundAndRepeatable)
{
    const auto& index = contentIndex();
    const auto tables = test::sweepIndices(strided(int(index.wavetables.size()), 1), 0x5EEDu,
                                           [](int n) { return content::factoryWavetableKind(n); });
    std::vector<uint64_t> prints;
    int silentFrames = 0;
    for (int n : tables) {
        SCOPED_TRACE(testing::Message() << n << " " << index.wavetables[size_t(n)].name);
        const auto t = makeFactoryWavetable(n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, index.wavetables[size_t(n)].name);
        EXPECT_EQ(t->category, index.wavetables[size_t(n)].category);
        ASSERT_TRUE(t->frameCount == 1 || t->frameCount == 32);
        for (const auto& level : t->levels)
            for (float v : level)
                ASSERT_TRUE(std::isfinite(v));
        int loud = 0;
        for (int f = 0; f < t->frameCount; ++f) {
            SCOPED_TRACE(f);
            const double rms = harmonicRms(*t, f);
            const float peakFull = test::peakAbs(t->levels[0].data() + f * N);
            const float peakLow = test::peakAbs(t->levels[3].data() + f * N);
            if (rms <= 1e-7) {
                ++silentFrames;
                EXPECT_LT(peakFull, 1e-6f);
                continue;
            }
            ++loud;
            EXPECT_LE(rms, kTargetHigh * (1 + 1e-4));
            EXPECT_LE(peakLow, 1.0f + 1e-4f);
            EXPECT_LE(peakFull, 2.0f + 1e-4f);
            EXPECT_TRUE(rms >= kTargetLow * (1 - 1e-4) || peakLow >= 1.0f - 1e-4f || peakFull >= 2.0f - 1e-4f)
                << "rms " << rms << " peaks " << peakLow << " " << peakFull;
        }
        EXPECT_GT(loud, 0) << "silent table";
        prints.push_back(test::fingerprint(*t));
    }
    EXPECT_EQ(silentFrames, 0);

    for (size_t i = 0; i < prints.size(); i += 3)
        ASSERT_EQ(test::fingerprint(*makeFactoryWavetable(tables[i])), prints[i]) << tables[i];
}

// The same indices generated on two threads at once equal a one-thread run:
// every 11th table with VTL_FULL=1, else one of those per category.
TEST(FactoryWavetablesSweepTest, ParallelGenerationIsBitIdentical)
{
    const auto& index = contentIndex();
    const auto indices =
        test::sweepIndices(strided(500, 11), 0x7EADu, [&](int n) { return index.wavetables[size_t(n)].category; });
    std::vector<uint64_t> serial;
    for (int n : indices)
        serial.push_back(test::fingerprint(*makeFactoryWavetable(n)));

    std::vector<uint64_t> a(indices.size()), b(indices.size());
    std::thread ta([&] {
        for (size_t i = 0; i < indices.size(); ++i)
            a[i] = test::fingerprint(*makeFactoryWavetable(indices[i]));
    });
    std::thread tb([&] {
        for (size_t i = indices.size(); i-- > 0;)
            b[i] = test::fingerprint(*makeFactoryWavetable(indices[i]));
    });
    ta.join();
    tb.join();
    EXPECT_EQ(a, serial);
    EXPECT_EQ(b, serial);
}

} // namespace
} // namespace vtl
