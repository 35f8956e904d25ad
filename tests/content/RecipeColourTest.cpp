/*
 * Tests the recipes of categories 5, 10, 11 and 14 and the sound blocks under them, from plucked
 * strings to noise filters. Many tests work by replay: a second Rng with the recipe's seed repeats
 * its opening draws and so predicts the note, the length or the number of draws. That ties them to
 * the order of draws, so a draw added to or moved in a recipe needs the same change in the replay
 * here. The blocks get plain inputs such as a constant, an impulse or noise, whose output can be
 * worked out by hand. Spectra are judged with welchPower, whose results are compared only with one
 * another.
 */
#include "factory/RecipeColour.h"
#include "factory/RecipeBlocks.h"
#include "factory/RecipeKit.h"

#include "RecipeTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vtl::content {
namespace {

using test::monoBuf;
using test::sameRecipe;
using test::stepsTaken;

using kit::Buf;

// Calls recipeColour directly with a fresh generator instead of going through renderRecipe, so
// that the generator is still at hand afterwards and its steps can be counted into draws.
RecipeOut colour(int category, int subtype, uint64_t seed, double rate, int* draws = nullptr)
{
    RecipeOut out;
    Rng rng(seed);
    kit::recipeColour(category, subtype, rng, rate, out);
    if (draws)
        *draws = stepsTaken(seed, rng);
    return out;
}

// What a colour sample must look like: its length in seconds, channels,
// loop and root note (worked from the generator's first draws).
struct Expect {
    double seconds;
    bool stereo;
    // Both are in seconds from the start of the sample; -1 in both means that the sample has no
    // loop.
    double loopStart, loopEnd;
    // A negative root means that the note can't be replayed from the first draws; checkShape then
    // tests only its range.
    float root;
};

// Replays the opening draws on its own generator, so the calls must come in the recipe's order,
// with the same kinds and bounds. The noise or pad draws that follow the note are not needed and
// are left out.
Expect expected(int category, int subtype, uint64_t seed)
{
    Rng r(seed);
    switch (category) {
    case 5: {
        const bool high = subtype == 1 || subtype == 7;
        const float note = high ? 55.0f + float(r.below(10)) : 40.0f + float(r.below(16));
        const double seconds[] = {2.5, 2.8, 2.8, 3.2, 2.8, 2.2, 2.5, 2.6, 3.6, 2.6};
        const bool loops = subtype == 2 || subtype == 8;
        // These subtypes sound an octave above the drawn note, so the root moves up by 12
        // semitones. For subtype 3, a drawn 45 gives a root of 57, which is the 220 Hz that
        // TapeEchoDrawsInBothBranches works out for the same note.
        const bool up = loops || subtype == 3;
        return {seconds[subtype], subtype < 5 || subtype > 7, loops ? 0.9 : -1.0, loops ? 2.2 : -1.0,
                up ? note + 12.0f : note};
    }
    case 10: {
        // The noise generator's seed is drawn before the note. Without this discarded draw, the
        // notes below would be read one step too early.
        r.next(); // noise child
        float root = 60.0f;
        if (subtype == 1 || subtype == 7)
            root = 36.0f + float(r.below(13));
        else if (subtype == 3)
            root = 60.0f + float(r.below(13));
        else if (subtype == 5)
            root = 55.0f + float(r.below(18));
        else if (subtype == 2)
            root = -1.0f; // the pad's note comes after the noise: checked by range
        return {4.0, true, 0.8, 3.6, root};
    }
    case 11: {
        r.next();
        const float note = subtype == 4 ? 36.0f + float(r.below(8)) : 48.0f + float(r.below(13));
        return {5.0, true, 1.5, 4.4, note};
    }
    default: {
        // The first draw picks the register and the second the note within it, so these two calls
        // can't be swapped.
        const bool high = r.uniform() < 0.5f;
        const float note = (high ? 57.0f : 45.0f) + float(r.below(11));
        // Only subtype 5 takes this third draw, for a length between 0.25 and 0.6 s; the others
        // last 2.2 s and draw nothing here.
        const double seconds = subtype == 5 ? double(0.25f + 0.35000002f * r.uniform()) : 2.2;
        const bool loops = subtype != 5 && subtype != 7;
        return {seconds, true, loops ? 0.7 : -1.0, loops ? 1.7 : -1.0, note};
    }
    }
}

constexpr int kColourCategories[] = {5, 10, 11, 14};

// Renders through renderRecipe, the full path, and compares the result with what expected() works
// out from the same seed. This also requires renderRecipe to hand the seed on so that the recipe
// sees the same draws.
void checkShape(int category, int subtype, uint64_t seed, double rate)
{
    RecipeOut out;
    renderRecipe(category, subtype, seed, rate, out);
    const Expect e = expected(category, subtype, seed);
    SCOPED_TRACE(::testing::Message() << recipeSubtypeNoun(category, subtype) << " rate " << rate << " seed " << seed);
    EXPECT_EQ(out.rate, rate);
    ASSERT_FALSE(out.left.empty());
    // The length in samples needn't be whole, above all where the seconds are drawn, so either way
    // of rounding is accepted.
    EXPECT_LE(std::abs(double(out.left.size()) - rate * e.seconds), 1.0);
    EXPECT_EQ(out.stereo, e.stereo);
    EXPECT_EQ(out.right.size(), e.stereo ? out.left.size() : 0u);
    EXPECT_EQ(out.loopStart, e.loopStart);
    EXPECT_EQ(out.loopEnd, e.loopEnd);
    if (e.root >= 0.0f) {
        EXPECT_EQ(out.rootNote, e.root);
    } else {
        // The note was not predicted, so it only has to be a whole number from 48 to 60.
        EXPECT_TRUE(out.rootNote >= 48.0f && out.rootNote <= 60.0f && out.rootNote == std::floor(out.rootNote));
    }
    test::expectFinishedAudio(out, 0.001f, 8.0f);
}

TEST(RecipeColourTest, EverySubtypeHasItsShape)
{
    // Seven renders per subtype: two seeds at both 8 and 48 kHz, then one each at 44.1, 96 and 384
    // kHz, so that lengths and filters are tried far from the usual rates.
    for (const int c : kColourCategories)
        for (int s = 0; s < recipeSubtypes(c); ++s) {
            for (const double rate : {8000.0, 48000.0})
                for (const uint64_t seed : {3ull, 0x5A3D1E00ull})
                    checkShape(c, s, seed, rate);
            checkShape(c, s, 7, 44100.0);
            checkShape(c, s, 8, 96000.0);
            checkShape(c, s, 11, 384000.0);
        }
}

TEST(RecipeColourTest, OtherCategoriesRenderVox)
{
    for (const int category : {0, 4, 9, 14, 15, -2})
        EXPECT_TRUE(sameRecipe(colour(category, 1, 4, 8000.0), colour(14, 1, 4, 8000.0))) << category;
    // Without this check, the loop above would also pass if the category were ignored altogether.
    EXPECT_FALSE(sameRecipe(colour(14, 1, 4, 8000.0), colour(11, 1, 4, 8000.0)));
    // Subtypes out of range take each category's last branch.
    for (const int c : kColourCategories)
        for (const int s : {-1, -9, recipeSubtypes(c), recipeSubtypes(c) + 3})
            EXPECT_TRUE(sameRecipe(colour(c, s, 4, 8000.0), colour(c, recipeSubtypes(c) - 1, 4, 8000.0)))
                << c << " " << s;
}

TEST(RecipeColourTest, PluckAndTineDraws)
{
    struct Case {
        double rate;
        float freq;
        float bright;
    };
    const Case cases[] = {{48000, 110, 0.8f}, {44100, 330, 0.3f}, {8000, 6000, 0.8f}, {96000, 41.2f, 0.6f}};
    for (const Case& c : cases) {
        Buf b = monoBuf(c.rate, 1000);
        Rng rng(9);
        pluck(b, rng, c.freq, c.bright, 1.0f);
        // The delay in samples is the period less a correction for brightness, and at least 2. For
        // 48000 Hz, 110 Hz and 0.8 it is 436.36 - 0.1 = 436.26, so 436 + 6 = 442 draws: 440 to
        // fill the line and two for the resonators. 8000 / 6000 falls below the minimum and gives
        // 2 + 6 = 8.
        const double D = std::max(c.rate / double(c.freq) - double(0.5f * (1.0f - c.bright)), 2.0);
        EXPECT_EQ(stepsTaken(9, rng), int(D) + 6) << c.rate << " " << c.freq;
    }
    // At the 2-sample minimum the line has six entries: six draws, and the resonators' two.
    Buf tiny = monoBuf(8000.0, 10);
    Rng t(2);
    pluck(tiny, t, 7000.0f, 1.0f, 1.0f);
    EXPECT_EQ(stepsTaken(2, t), 8);

    Buf b = monoBuf(48000.0, 500);
    Rng one(4);
    tineKeys(b, one, 440.0f);
    EXPECT_EQ(stepsTaken(4, one), 1);
    // Both voices add to what is there.
    Buf twice = monoBuf(48000.0, 500);
    // Equal seeds make both calls render the same voice, so adding gives exactly twice the single
    // render, while overwriting would leave it at the single level.
    Rng r1(4), r2(4);
    tineKeys(twice, r1, 440.0f);
    tineKeys(twice, r2, 440.0f);
    for (int n = 0; n < 500; n += 7)
        ASSERT_FLOAT_EQ(twice.left[size_t(n)], 2.0f * b.left[size_t(n)]);
}

// "Tape Echo": the note, the branch draw, the voice's draws, three echo and
// three tape draws.
TEST(RecipeColourTest, TapeEchoDrawsInBothBranches)
{
    // Seeds are tried until both voices have come up; the check after the loop fails if 40 seeds
    // never reached one of them.
    bool plucked = false, tine = false;
    for (uint64_t seed = 1; seed <= 40 && !(plucked && tine); ++seed)
        for (const double rate : {44100.0, 48000.0}) {
            Rng w(seed);
            const float note = 40.0f + float(w.below(16));
            const bool isPluck = w.uniform() < 0.5f;
            int voice = 1;
            if (isPluck) {
                const float f = 2.0f * 440.0f * std::exp2((note - 69.0f) / 12.0f);
                const double D = std::max(rate / double(f) - double(0.5f * (1.0f - 0.6f)), 2.0);
                // When the delay lies this close to a whole number, a tiny rounding difference
                // could make int(D) one more or less than in the recipe, so the case is skipped
                // before it counts as covered.
                if (std::abs(D - std::round(D)) < 1e-4)
                    continue;
                voice = int(D) + 6;
            }
            int draws = 0;
            colour(5, 3, seed, rate, &draws);
            // For note 45 at 44100 Hz the pluck runs at 220 Hz: D is 200.45 - 0.2 = 200.25, the
            // voice takes 206 draws and the total is 214. The tine branch takes 2 + 1 + 6 = 9.
            EXPECT_EQ(draws, 2 + voice + 6) << seed << " " << rate;
            (isPluck ? plucked : tine) = true;
        }
    EXPECT_TRUE(plucked && tine);
}

TEST(RecipeColourTest, FixedDrawCounts)
{
    // The totals, 19, 9 and 33, must hold at both rates and for all three seeds, so a draw that
    // depends on the rate or on an earlier value shows up here.
    for (const double rate : {8000.0, 48000.0})
        for (const uint64_t seed : {1ull, 2ull, 3ull}) {
            int draws = 0;
            // Space: child, note, attack, drift; 2 draws for the first ping and
            // 4 for each other, made even for a ping that would start past the
            // end; the echo time; the reverb's two.
            colour(11, 5, seed, rate, &draws);
            EXPECT_EQ(draws, 4 + 2 + 3 * 4 + 1 + 2);
            // Wind: child, note, attack, drift, the smoothers' two children,
            // the base; its smoothers draw from their children only.
            colour(11, 2, seed, rate, &draws);
            EXPECT_EQ(draws, 4 + 3 + 2);
            // Metal Air: the noise child, two draws per resonator.
            colour(10, 4, seed, rate, &draws);
            // 32 draws at two per resonator make 16 resonators.
            EXPECT_EQ(draws, 1 + 32);
        }
}

TEST(RecipeColourTest, FlangerAtZeroDepthIsAFixedComb)
{
    for (const double rate : {48000.0, 8000.0}) {
        Buf b = monoBuf(rate, 400);
        Rng r(6);
        for (float& x : b.left)
            x = r.bipolar();
        // The flanger works in place, so the input is kept for the comparison.
        const std::vector<float> dry = b.left;
        kit::flanger(b, 1.0f, 0.0f, 0.0f);
        ASSERT_TRUE(b.stereo);
        // The fixed delay is 0.5 ms: 24 samples at 48 kHz and 4 at 8 kHz. Before that many samples
        // have passed, the delayed part is zero and the output is 0.6 times the input.
        const int d = int(rate * 0.0005);
        for (int n = 0; n < 400; ++n) {
            const float delayed = n >= d ? dry[size_t(n - d)] : 0.0f;
            ASSERT_NEAR(b.left[size_t(n)], (dry[size_t(n)] + delayed) * 0.6f, 1e-6) << n;
            ASSERT_NEAR(b.right[size_t(n)], (dry[size_t(n)] + delayed) * 0.6f, 1e-6) << n;
        }
    }
    // With no samples at all, the buffer must still come back marked as stereo.
    Buf empty = monoBuf(48000.0, 0);
    kit::flanger(empty, 1, 1, 0.5f);
    EXPECT_TRUE(empty.stereo);
}

TEST(RecipeColourTest, TremoloGains)
{
    Buf b = monoBuf(1000.0, 1000);
    // With a constant input of 1, the output is the gain itself.
    std::fill(b.left.begin(), b.left.end(), 1.0f);
    Buf pan = b;
    kit::tremolo(b, 5.0f, 0.6f, false);
    kit::tremolo(pan, 5.0f, 0.6f, true);
    ASSERT_TRUE(b.stereo && pan.stereo);
    EXPECT_EQ(b.left, b.right);
    // At n = 50 the sine is 1: the left gain is 1 - 0.6 = 0.4, while the panned right channel is
    // at 1. Half a cycle later they trade places. The step of 13 samples lands on changing points
    // of the 200-sample cycle.
    for (int n = 0; n < 1000; n += 13) {
        const double m = std::sin(2.0 * std::numbers::pi * 5.0 * n / 1000.0);
        EXPECT_NEAR(b.left[size_t(n)], 1.0 - 0.6 * (0.5 + 0.5 * m), 1e-5) << n;
        EXPECT_NEAR(pan.right[size_t(n)], 1.0 - 0.6 * (0.5 - 0.5 * m), 1e-5) << n;
    }
}

// Power at f from Welch's method: Hann-windowed segments of 8192 with half
// overlap, a direct DFT at the bins around f.
double welchPower(const std::vector<float>& x, double rate, double f)
{
    const int N = 8192;
    // A bin is 5.86 Hz wide at 48 kHz, so 50 Hz falls at 8.53 and rounds to bin 9. Summing two
    // bins on either side takes in the window's main lobe even when f lies between bins.
    const int bin = int(std::round(f * N / rate));
    std::vector<double> window(N);
    for (int n = 0; n < N; ++n)
        window[size_t(n)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / N);
    // The sum is averaged over segments but not scaled for the window or the five bins, so it
    // serves only for ratios and slopes. The input needs at least 8192 samples; with fewer there
    // is no segment to divide by.
    double sum = 0.0;
    int segments = 0;
    for (size_t start = 0; start + N <= x.size(); start += N / 2, ++segments)
        for (int k = bin - 2; k <= bin + 2; ++k) {
            const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * k / N);
            std::complex<double> rot = 1.0, acc = 0.0;
            for (int n = 0; n < N; ++n) {
                acc += window[size_t(n)] * double(x[start + size_t(n)]) * rot;
                rot *= step;
            }
            sum += std::norm(acc);
        }
    return sum / segments;
}

TEST(RecipeColourTest, PinkFilterFallsThreeDecibelsPerOctave)
{
    const double rate = 48000.0;
    PinkFilter p;
    Rng r(12);
    std::vector<float> x(size_t(rate * 6));
    for (float& v : x)
        v = p.tick(r.bipolar());
    // Least-squares slope of dB against octaves, 50 Hz to 12.8 kHz.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    // Doubling is exact in floating point, so the loop reaches 12800 and gives nine points at
    // octaves 0 to 8. The sums are then sx = 36 and sxx = 204, and the slope's divisor is 9 * 204
    // - 36 * 36 = 540.
    for (double f = 50.0; f <= 12800.0; f *= 2.0, ++n) {
        const double oct = std::log2(f / 50.0);
        const double db = 10.0 * std::log10(welchPower(x, rate, f));
        sx += oct;
        sy += db;
        sxx += oct * oct;
        sxy += oct * db;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    EXPECT_NEAR(slope, -3.0, 0.5);
}

TEST(RecipeColourTest, QuantiserHoldsOnLevels)
{
    std::vector<float> x(40);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.3f * float(i)) * 0.9f;
    const std::vector<float> in = x;
    quantise(x, 8.0f, 3);
    for (size_t i = 0; i < x.size(); ++i) {
        // Each group of three takes its first sample's value: index 4 uses index 3, where 0.9 *
        // sin(0.9) is 0.705, and 5.64 eighths round to 6, or 0.75.
        const size_t held = i - i % 3;
        EXPECT_EQ(x[i], std::round(8.0f * in[held]) / 8.0f) << i;
    }
    std::vector<float> half = {0.0625f, -0.0625f};
    quantise(half, 8.0f, 1);
    EXPECT_EQ(half, (std::vector<float>{0.125f, -0.125f})); // halves away from zero
}

TEST(RecipeColourTest, ResonatorRingsAtItsFrequencyAndTime)
{
    const double rate = 48000.0;
    const float F = 1000.0f;
    // The ring time is passed in samples: 0.05 s is 2400.
    const double T = 0.05 * rate;
    Resonator r = Resonator::make(F, T, 0.5f, rate);
    std::vector<float> y;
    for (int n = 0; n < 20000; ++n)
        y.push_back(r.tick(n == 0 ? 1.0f : 0.0f));
    // Zero crossings give the frequency; the envelope falls by e over T samples.
    int crossings = 0;
    for (size_t i = 1; i < y.size(); ++i)
        crossings += (y[i - 1] < 0.0f) != (y[i] < 0.0f);
    // There are two crossings per cycle, so 1000 Hz gives about 833 in these 0.417 s. One crossing
    // is worth 1.2 Hz, which lets the count be off by about four.
    EXPECT_NEAR(crossings / 2.0 / (20000.0 / rate), 1000.0, 5.0);
    auto peak = [&](int from) {
        float p = 0.0f;
        // 96 samples are two periods, so the window is sure to hold a crest. The two windows
        // compared are 2400 samples, or 50 whole periods, apart and so meet the wave at the same
        // phase.
        for (int i = from; i < from + 96; ++i)
            p = std::max(p, std::abs(y[size_t(i)]));
        return p;
    };
    EXPECT_NEAR(std::log(peak(2000) / peak(2000 + int(T))), 1.0, 0.02);
}

TEST(RecipeColourTest, Shapers)
{
    EXPECT_NEAR(gritShape(4.0f), 1.0015037 * 172.0 / 171.0, 1e-6);
    EXPECT_NEAR(gritShape(4.0f), 1.00736, 1e-5);
    EXPECT_EQ(gritShape(4.5f), 1.0015037f);
    EXPECT_EQ(gritShape(-100.0f), -1.0015037f);
    EXPECT_EQ(gritShape(0.0f), 0.0f);
    // The curve is higher at 4 than in its flat part beyond, so the rendered samples are held to
    // 1.00736 and not to 1.0015.
    for (const uint64_t seed : {1ull, 2ull, 3ull, 4ull}) {
        const RecipeOut grit = colour(10, 1, seed, 48000.0);
        for (const auto* ch : {&grit.left, &grit.right})
            for (const float x : *ch)
                ASSERT_LE(std::abs(x), 1.00736f) << seed;
    }
    // The limits are uneven on purpose of the shape: -1.2 below and 0.8 above, at low and high
    // drive alike. Zero must stay zero, so silence gains no offset.
    for (const float drive : {5.0f, 20.0f})
        for (float x = -2.0f; x <= 2.0f; x += 0.01f) {
            const float y = fuzzShape(x, drive);
            ASSERT_GE(y, -1.2f);
            ASSERT_LE(y, 0.8f);
        }
    EXPECT_EQ(fuzzShape(0.0f, 12.0f), 0.0f);
}

TEST(RecipeColourTest, BreathVoxIsUnpitchedNoiseInFormants)
{
    const float formants[5][3] = {
        {800, 1150, 2900}, {530, 1840, 2480}, {270, 2290, 3010}, {450, 800, 2830}, {325, 700, 2530}};
    const double rate = 48000.0;
    for (const uint64_t seed : {5ull, 6ull, 7ull}) {
        Rng w(seed);
        const bool high = w.uniform() < 0.5f;
        const float note = (high ? 57.0f : 45.0f) + float(w.below(11));
        // The breath draws its vowel third, after register and note. Using that number as the
        // subtype of the sung render gives the same vowel, and the shared seed gives the same
        // pitch.
        const int vowel = int(w.below(5));
        const double f0 = 440.0 * std::exp2((note - 69.0) / 12.0);
        const double scale = high ? 1.17 : 1.0;
        const RecipeOut breath = colour(14, 6, seed, rate);
        const RecipeOut sung = colour(14, vowel, seed, rate);
        // The sung vowel has peaks at its harmonics; the breath does not.
        auto ratio = [&](const RecipeOut& o) {
            // Compares power at harmonics 2 to 12 with power halfway between them. Even at the
            // lowest note, 110 Hz, the halfway points are 55 Hz or about nine bins away, so the
            // five-bin sums don't overlap.
            double on = 0.0, off = 0.0;
            for (int k = 2; k <= 12; ++k) {
                on += welchPower(o.left, rate, k * f0);
                off += welchPower(o.left, rate, (k + 0.5) * f0);
            }
            return on / off;
        };
        EXPECT_GT(ratio(sung), 10.0) << seed;
        EXPECT_LT(ratio(breath), 2.5) << seed;
        // Each formant stands above the spectrum a quarter of the way to its neighbours.
        for (int j = 0; j < 3; ++j) {
            // The high register moves the formants up by 1.17. For vowel 0 in the low one, the
            // first formant at 800 Hz must have over twice the power found at 640 and at 1000 Hz.
            const double F = scale * formants[vowel][j];
            const double atF = welchPower(breath.left, rate, F);
            EXPECT_GT(atF, 2.0 * welchPower(breath.left, rate, F * 0.8)) << seed << " " << j;
            EXPECT_GT(atF, 2.0 * welchPower(breath.left, rate, F * 1.25)) << seed << " " << j;
        }
    }
}

TEST(RecipeColourTest, ParallelRendersAreBitIdentical)
{
    test::expectParallelRendersAgree({5, 10, 11, 14}, 500, 34);
}

TEST(RecipeColourTest, RateChangesTheSample)
{
    for (const int c : kColourCategories) {
        RecipeOut a, b;
        renderRecipe(c, 0, 5, 44100.0, a);
        renderRecipe(c, 0, 5, 48000.0, b);
        EXPECT_NE(a.left.size(), b.left.size()) << c;
        // Vectors of different lengths are unequal anyway, so equal stretches of 2000 samples are
        // compared to show that the waveform itself changes with the rate.
        EXPECT_NE(std::vector<float>(a.left.begin(), a.left.begin() + 2000),
                  std::vector<float>(b.left.begin(), b.left.begin() + 2000))
            << c;
    }
}

} // namespace
} // namespace vtl::content
