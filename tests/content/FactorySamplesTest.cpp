/*
 * Checks the sample library from its names down to the finished audio. A number selects a
 * category, a subtype and a seed; renderRecipe makes raw audio from these, and conditionRecipe
 * cleans, levels and loops it into a SampleData. The conditioning tests feed hand-made signals
 * whose right result is known, the transform tests edit a finished sample and expect a new record
 * with the source left as it was, and the sweeps render the library in two halves. Most audio
 * checks share kPeak as the target level.
 */
#include "factory/FactorySamples.h"
#include "factory/ContentIndex.h"
#include "factory/RecipeKit.h"


#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vtl::content {
namespace {

// -1 dB as a factor: 10 to the power of -1/20.
constexpr float kPeak = 0.891251f;

// Returns 0 for empty channels. std::max keeps m when x is not a number, so such samples pass
// unnoticed and the tests check for finite values separately.
float largestAbs(const SampleData& s)
{
    float m = 0.0f;
    for (float x : s.left)
        m = std::max(m, std::fabs(x));
    for (float x : s.right)
        m = std::max(m, std::fabs(x));
    return m;
}

// q is the first sample above zero after one at or below it. Frame 0 has no predecessor and never
// counts.
bool risingZero(const std::vector<float>& x, int q)
{
    return q >= 1 && q < int(x.size()) && x[size_t(q - 1)] <= 0.0f && x[size_t(q)] > 0.0f;
}

std::vector<float> sine(double freq, double rate, int frames, float amp, double phase = 0.0)
{
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[size_t(i)] = amp * float(std::sin(2.0 * std::numbers::pi * freq * i / rate + phase));
    return out;
}

// The channels differ in pitch, level and phase, so a swap or a copy from the wrong side shows up.
// The peak field and the loop keep their defaults, which tests set as needed.
SampleData plainSample(int frames, double rate = 48000.0)
{
    SampleData s;
    s.sampleRate = rate;
    s.numFrames = frames;
    s.left = sine(441.0, rate, frames, 0.5f, 0.3);
    s.right = sine(300.0, rate, frames, 0.25f, 0.1);
    s.numChannels = 2;
    return s;
}

TEST(FactorySampleLibraryTest, NamesCategoriesAndPositions)
{
    struct Case {
        int index;
        const char* name;
        int category;
    };
    // The last two cases lie just outside the valid range 0 to 2176 and must give an empty name
    // and category -1.
    const Case cases[] = {
        {0, "Cedar Brass", 0},       {220, "Rusty Lead", 1}, {680, "Paper Kick", 4}, {1850, "Rusty Kick", 12},
        {2176, "Willow Vox Ah", 14}, {-1, "", -1},           {2177, "", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(factorySampleName(c.index), c.name) << c.index;
        EXPECT_EQ(factorySampleCategory(c.index), c.category) << c.index;
    }
    EXPECT_EQ(makeFactorySample(-1, 48000.0), nullptr);
    EXPECT_EQ(makeFactorySample(2177, 48000.0), nullptr);

    // 1999 closes "Drums" at position 149 (subtype 5); 2000 opens "808s".
    EXPECT_EQ(factorySampleCategory(1999), 12);
    const std::string last = factorySampleName(1999);
    const std::string noun = recipeSubtypeNoun(12, 5);
    EXPECT_EQ(last.substr(last.size() - noun.size()), noun);
    EXPECT_EQ(factorySampleCategory(2000), 13);
    EXPECT_EQ(factorySampleName(2000).substr(factorySampleName(2000).find(' ') + 1), "808");

    EXPECT_EQ(numSampleCategories(), 15);
    // Unlike the look-ups by sample number, a category number out of range is clamped: -3 gives
    // the first category and 99 the last.
    EXPECT_STREQ(sampleCategory(-3).name, "Poly Synth");
    EXPECT_EQ(sampleCategory(-3).count, 220);
    EXPECT_STREQ(sampleCategory(99).name, "Vox Chops");
    EXPECT_EQ(sampleCategory(99).count, 97);

    // Contiguous ranges in table order; unique names of one word and the
    // subtype's noun, never numbered.
    int first = 0;
    std::set<std::string> names;
    for (int c = 0; c < numSampleCategories(); ++c) {
        const int count = sampleCategory(c).count;
        for (int p = 0; p < count; ++p) {
            // first is the sum of the counts before this category, so the library number is that
            // sum plus the position.
            const int n = first + p;
            ASSERT_EQ(factorySampleCategory(n), c) << n;
            const std::string& name = factorySampleName(n);
            const std::string nounOf = std::string(" ") + recipeSubtypeNoun(c, p % recipeSubtypes(c));
            // Guards the subtraction below, which would wrap around on a name shorter than its
            // noun, and demands at least one character in front of it.
            ASSERT_GT(name.size(), nounOf.size()) << n;
            EXPECT_EQ(name.substr(name.size() - nounOf.size()), nounOf) << name;
            EXPECT_EQ(name.substr(0, name.size() - nounOf.size()).find(' '), std::string::npos) << name;
            // insert reports false in second when the name was there already.
            EXPECT_TRUE(names.insert(name).second) << name;
        }
        first += count;
    }
    // The counts must add up to the library's size, so no number is left without a category.
    EXPECT_EQ(first, kFactorySampleCount);
}

TEST(FactorySampleLibraryTest, ContentIndexListsEverySample)
{
    const ContentIndex& index = contentIndex();
    ASSERT_EQ(index.sampleCategories.size(), 15u);
    ASSERT_EQ(index.samples.size(), size_t(kFactorySampleCount));
    EXPECT_EQ(index.sampleCategories[4], "Drum Machine");
    // The first and last numbers, and both sides of the border between categories 12 and 13.
    for (int n : {0, 680, 1999, 2000, 2176}) {
        EXPECT_EQ(index.samples[size_t(n)].name, factorySampleName(n));
        EXPECT_EQ(index.samples[size_t(n)].category, sampleCategory(factorySampleCategory(n)).name);
    }
}

TEST(FactorySampleLibraryTest, SampleIsTheConditionedRecipeOfItsSeed)
{
    // The first SplitMix64 output for the state 0x5A3D1E00.
    EXPECT_EQ(splitMix64First(0x5A3D1E00ull), 0x4879E7896B0D194Aull);

    auto s = makeFactorySample(0, 16000.0);
    ASSERT_TRUE(s);
    RecipeOut out;
    // Rebuilds sample 0 by hand: category 0, subtype 0 and the seed checked above. Equal audio
    // shows that makeFactorySample adds nothing to these two steps.
    renderRecipe(0, 0, 0x4879E7896B0D194Aull, 16000.0, out);
    auto ref = conditionRecipe(std::move(out), 16000.0);
    EXPECT_EQ(s->left, ref->left);
    EXPECT_EQ(s->right, ref->right);
    EXPECT_EQ(s->name, "Cedar Brass");
    EXPECT_EQ(s->category, "Poly Synth");
    EXPECT_EQ(s->sampleRate, 16000.0);

    // A second render is bit-identical and a new record.
    auto again = makeFactorySample(0, 16000.0);
    EXPECT_EQ(again->left, s->left);
    EXPECT_NE(again->id, s->id);

    // Rates that are too low, not a number or too high fall back to 48000 Hz here, where the
    // factory noises return null.
    for (double rate : {1000.0, std::nan(""), 400000.0})
        EXPECT_EQ(makeFactorySample(5, rate)->sampleRate, 48000.0) << rate;
    EXPECT_EQ(makeFactorySample(5, 44100.0)->sampleRate, 44100.0);
}

TEST(FactorySampleConditionTest, PeakDcNonFiniteAndChannels)
{
    const double rate = 48000.0;
    RecipeOut out;
    out.stereo = true;
    out.left = sine(1000.0, rate, 48000, 0.9f);
    out.right = sine(700.0, rate, 48000, 0.4f);
    for (float& x : out.left)
        x += 0.3f; // DC
    // One bad value in each channel. It has to be removed before any recursive filter, which would
    // otherwise carry it into the samples that follow.
    out.left[100] = std::nanf("");
    out.right[200] = INFINITY;
    auto s = conditionRecipe(std::move(out), rate);
    ASSERT_EQ(s->numChannels, 2);
    ASSERT_EQ(s->right.size(), s->left.size());
    EXPECT_NEAR(largestAbs(*s), kPeak, 1e-6f);
    EXPECT_EQ(s->peak, kPeak);
    double mean = 0.0;
    // The second half leaves the high-pass half a second to settle. Its 24000 samples hold 500
    // whole cycles of 1000 Hz, so the sine adds nothing to the mean and only remaining DC would
    // show.
    for (size_t i = 24000; i < 48000; ++i) {
        ASSERT_TRUE(std::isfinite(s->left[i]));
        mean += s->left[i];
    }
    EXPECT_NEAR(mean / 24000.0, 0.0, 1e-3);
    EXPECT_TRUE(std::isfinite(s->left[100]) && std::isfinite(s->right[200]));

    // Stereo with an empty right is mono; silence keeps peak 0 and its data.
    RecipeOut flagged;
    // The flag alone is not enough: the channel count follows the data, so a missing right channel
    // gives a mono record.
    flagged.stereo = true;
    flagged.left.assign(1000, 0.0f);
    auto quiet = conditionRecipe(std::move(flagged), rate);
    EXPECT_EQ(quiet->numChannels, 1);
    EXPECT_TRUE(quiet->right.empty());
    // Silence has no peak to scale to kPeak, so it passes through without a division by zero.
    EXPECT_EQ(quiet->peak, 0.0f);
    EXPECT_EQ(largestAbs(*quiet), 0.0f);
}

TEST(FactorySampleConditionTest, QuietOnsetIsLiftedBeforeThePeakOnly)
{
    const double rate = 48000.0;
    const int frames = 96000;
    const int peakAt = 60000;
    // A sine at 0.01 up to frame 60000, then a decaying burst. 4000 Hz takes 12 samples per cycle,
    // so the sine is at zero on frame 60000, and the burst's largest later value, about 0.999
    // three frames on, stays below the 1.0 placed there.
    std::vector<float> x = sine(4000.0, rate, frames, 0.01f);
    for (int i = peakAt; i < frames; ++i)
        x[size_t(i)] = float(std::exp(-(i - peakAt) / 4800.0)) * std::sin(2.0 * std::numbers::pi * 4000.0 * i / rate);
    x[size_t(peakAt)] = 1.0f; // the strict maximum
    RecipeOut out;
    out.left = x;
    auto s = conditionRecipe(std::move(out), rate);
    EXPECT_NEAR(largestAbs(*s), kPeak, 1e-6f);
    float head = 0.0f;
    for (int i = 0; i < 48000; ++i)
        head = std::max(head, std::fabs(s->left[size_t(i)]));
    // At the plain scale the first second would reach only 0.01 * 0.891, about 0.009, so passing
    // 0.2 takes a lift of more than 22 times. It must still not rise above the peak.
    EXPECT_GT(head, 0.2f);
    EXPECT_LE(head, kPeak);
    // From the peak on the audio is the input at the plain scale (the 8 Hz
    // high-pass leaves 4 kHz within 0.2 % of the peak).
    const float g = s->left[size_t(peakAt)] / x[size_t(peakAt)];
    EXPECT_NEAR(g, kPeak, 3e-3f);
    // A step of 97 is one more than eight cycles of 12 samples, so the checks move through the
    // phases of the wave.
    for (int i = peakAt + 1; i < frames; i += 97)
        EXPECT_NEAR(s->left[size_t(i)], g * x[size_t(i)], 5e-3f) << i;

    // A loud first second is not lifted: the head keeps its plain scale.
    std::vector<float> loud = sine(4000.0, rate, frames, 0.5f);
    loud[size_t(peakAt)] = 1.0f;
    RecipeOut out2;
    out2.left = loud;
    auto t = conditionRecipe(std::move(out2), rate);
    for (int i = 1000; i < 48000; i += 101)
        EXPECT_NEAR(t->left[size_t(i)], kPeak * loud[size_t(i)], 3e-3f) << i;
}

TEST(FactorySampleConditionTest, LoopsSnapOrDropAndMarkersAreClamped)
{
    const double rate = 48000.0;
    RecipeOut out;
    out.left = sine(437.0, rate, 240000, 0.7f, 1.0);
    // Recipe loop points are in seconds: 1.5 and 4.4 become frames 72000 and 211200 before they
    // are moved to a crossing.
    out.loopStart = 1.5;
    out.loopEnd = 4.4;
    out.markers = {0, 100, 1000000};
    auto s = conditionRecipe(std::move(out), rate);
    ASSERT_TRUE(s->hasLoop());
    // Each end may move by at most 2400 frames, which is 50 ms. A cycle of 437 Hz takes about 110
    // frames, so a crossing is well within reach.
    EXPECT_LE(std::abs(s->loopStart - 72000), 2400);
    EXPECT_LE(std::abs(s->loopEnd - 211200), 2400);
    EXPECT_TRUE(risingZero(s->left, s->loopStart));
    EXPECT_TRUE(risingZero(s->left, s->loopEnd));
    // The crossing taken is the nearest one.
    const int d = std::abs(s->loopStart - 72000);
    for (int q = 72000 - d + 1; q < 72000 + d; ++q)
        EXPECT_FALSE(risingZero(s->left, q)) << q;
    // A marker past the end moves to the last frame, 240000 - 1, and is not dropped.
    EXPECT_EQ(s->markers, (std::vector<int32_t>{0, 100, 239999}));

    RecipeOut shortLoop;
    shortLoop.left = sine(437.0, rate, 96000, 0.7f);
    shortLoop.loopStart = 1.0;
    // Only 3 ms, or 144 frames, which is below the 256 that the sweep requires of a loop. Both
    // ends go back to -1 together, so no half-set loop remains.
    shortLoop.loopEnd = 1.003;
    auto t = conditionRecipe(std::move(shortLoop), rate);
    EXPECT_EQ(t->loopStart, -1);
    EXPECT_EQ(t->loopEnd, -1);
}

TEST(FactorySampleTransformTest, TrimNormalizeFadeAndSnap)
{
    SampleData s = plainSample(2000);
    s.loopStart = 100;
    s.loopEnd = 1100;
    s.markers = {5, 500};
    // Keeps the audio for the last check. Only the loop end of s changes on the way.
    const SampleData before = s;

    auto trimmed = trimToLoop(s);
    // The loop end is exclusive: 1100 - 100 gives 1000 frames, and the new loop spans the whole
    // sample. Markers are removed.
    EXPECT_EQ(trimmed->numFrames, 1000);
    EXPECT_EQ(trimmed->loopStart, 0);
    EXPECT_EQ(trimmed->loopEnd, 1000);
    EXPECT_TRUE(trimmed->markers.empty());
    EXPECT_EQ(trimmed->left, std::vector<float>(s.left.begin() + 100, s.left.begin() + 1100));
    EXPECT_EQ(trimmed->right, std::vector<float>(s.right.begin() + 100, s.right.begin() + 1100));
    // One past the 2000 frames, so the loop cannot be cut out. The result is then a plain copy,
    // with the unusable loop end kept and a fresh id.
    s.loopEnd = 2001;
    auto unchanged = trimToLoop(s);
    EXPECT_EQ(unchanged->left, s.left);
    EXPECT_EQ(unchanged->loopEnd, 2001);
    EXPECT_NE(unchanged->id, s.id);

    auto half = normalizeSample(s, 0.5f);
    EXPECT_NEAR(largestAbs(*half), 0.5f, 1e-6f);
    EXPECT_EQ(half->peak, 0.5f);
    SampleData zero = plainSample(100);
    std::fill(zero.left.begin(), zero.left.end(), 0.0f);
    std::fill(zero.right.begin(), zero.right.end(), 0.0f);
    zero.peak = 0.25f;
    // Silence cannot be scaled to a peak, so the stored value stays, although it does not match
    // the audio.
    EXPECT_EQ(normalizeSample(zero, 0.5f)->peak, 0.25f);

    struct FadeCase {
        int frames;
        int n;
    };
    // 10 ms is 480 frames at 48000 Hz. A sample of 200 frames is too short for two such fades, so
    // each is cut to half of it, 100 frames.
    for (FadeCase c : {FadeCase{200, 100}, FadeCase{48000, 480}}) {
        SampleData f = plainSample(c.frames);
        auto faded = withEdgeFades(f, 10.0);
        // The first frame after the fade is unchanged. With 200 frames the two fades meet, so
        // there is no such frame to check.
        if (c.frames > 2 * c.n) {
            EXPECT_EQ(faded->left[size_t(c.n)], f.left[size_t(c.n)]);
        }
        for (int i : {0, c.n / 2, c.n - 1}) {
            // A straight ramp that starts at exactly 0: frame 240 of 480 gets 0.5. The end mirrors
            // it, so the last frame is silent too.
            const float g = float(i) / float(c.n);
            EXPECT_FLOAT_EQ(faded->left[size_t(i)], f.left[size_t(i)] * g) << c.frames << " " << i;
            EXPECT_FLOAT_EQ(faded->right[size_t(c.frames - 1 - i)], f.right[size_t(c.frames - 1 - i)] * g);
        }
    }
    // A fade length that is not a number must not reach the frame arithmetic; the sample keeps its
    // length.
    EXPECT_EQ(withEdgeFades(s, std::nan(""))->left.size(), s.left.size());

    SampleData l = plainSample(48000);
    l.loopStart = 10000;
    l.loopEnd = 30000;
    auto snapped = withLoopSnappedToZero(l);
    EXPECT_TRUE(risingZero(snapped->left, snapped->loopStart));
    EXPECT_TRUE(risingZero(snapped->left, snapped->loopEnd));
    // Here an end may move by up to 960 frames, or 20 ms, against 50 ms when a recipe is
    // conditioned.
    EXPECT_LE(std::abs(snapped->loopStart - 10000), 960);
    EXPECT_LE(std::abs(snapped->loopEnd - 30000), 960);
    EXPECT_EQ(l.loopStart, 10000);

    EXPECT_EQ(s.left, before.left); // the given sample stays
}

// Every sample of one half of the library: finite, -1 dB peak, consistent
// channels.
void sweepHalf(int half)
{
    // Twice 1089 is 2178, one more than the library holds, so the second half is cut to 1089 to
    // 2176.
    const int begin = half * 1089, end = std::min(kFactorySampleCount, (half + 1) * 1089);
    for (int n = begin; n < end; ++n) {
        auto s = makeFactorySample(n, 48000.0);
        ASSERT_TRUE(s) << n;
        ASSERT_EQ(s->left.size(), size_t(s->numFrames)) << n;
        ASSERT_EQ(s->right.size(), s->numChannels == 2 ? s->left.size() : 0u) << n;
        // Gathers the result in one flag, so a bad sample gives one message and not one per frame.
        bool finite = true;
        for (float x : s->left)
            finite = finite && std::isfinite(x);
        for (float x : s->right)
            finite = finite && std::isfinite(x);
        EXPECT_TRUE(finite) << n;
        // An empty sample has no peak to compare, so these two checks are skipped for it.
        if (s->numFrames > 0) {
            EXPECT_NEAR(largestAbs(*s), kPeak, 1e-5f) << n;
            EXPECT_EQ(s->peak, kPeak) << n;
        }
        if (s->hasLoop()) {
            EXPECT_LT(s->loopEnd, s->numFrames) << n;
            EXPECT_GE(s->loopEnd - s->loopStart, 256) << n;
        }
        // A sample without frames may still have a marker at 0, which is why the bound is at least
        // 1.
        for (int32_t m : s->markers)
            EXPECT_TRUE(m >= 0 && m < std::max(s->numFrames, 1)) << n;
    }
}

TEST(FactorySampleSweepTest, FirstHalf)
{
    sweepHalf(0);
}

TEST(FactorySampleSweepTest, SecondHalf)
{
    sweepHalf(1);
}

TEST(FactorySampleSweepTest, SameBitsOnTwoThreads)
{
    const int picks[] = {3, 230, 410, 1010, 1475, 2001};
    std::vector<std::shared_ptr<const SampleData>> a(6), b(6);
    std::thread t1([&] {
        for (size_t i = 0; i < 6; ++i)
            a[i] = makeFactorySample(picks[i], 22050.0);
    });
    // Runs through the same numbers backwards, so the threads meet the samples in a different
    // order. A result that depended on earlier renders or on shared state would differ. Each
    // thread writes to its own vector, which is read only after both joins.
    std::thread t2([&] {
        for (size_t i = 0; i < 6; ++i)
            b[5 - i] = makeFactorySample(picks[5 - i], 22050.0);
    });
    t1.join();
    t2.join();
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(a[i]->left, b[i]->left) << picks[i];
        EXPECT_EQ(a[i]->right, b[i]->right) << picks[i];
        EXPECT_EQ(a[i]->loopStart, b[i]->loopStart) << picks[i];
    }
}

} // namespace
} // namespace vtl::content
