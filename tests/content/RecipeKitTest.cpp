/*
 * Tests the parts that recipe rendering is built from: the category table, the render entry point,
 * one voice, the state-variable filter, the effects, the tone generators and the small shared
 * helpers. Expected values come mostly from closed formulas computed in double precision, with
 * tolerances that leave room for the float recurrences under test. Determinism and channel layout
 * are compared exactly instead. Several tests also count how far an Rng has advanced, because one
 * draw more or less in a block would shift the values later blocks get from the same seed.
 */
#include "factory/RecipeKit.h"
#include "factory/RecipeBlocks.h"

#include "RecipeTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace vtl::content {
namespace {

using test::monoBuf;
using test::sameRecipe;
using test::stepsTaken;

using kit::Buf;

TEST(RecipeKitTest, CategoryTableCountsAndNouns)
{
    EXPECT_STREQ(recipeSubtypeNoun(0, 99), "Swell");
    EXPECT_STREQ(recipeSubtypeNoun(0, -3), "Brass");
    EXPECT_STREQ(recipeSubtypeNoun(15, 0), "Sound");
    EXPECT_STREQ(recipeSubtypeNoun(-1, 2), "Sound");
    EXPECT_STREQ(recipeSubtypeNoun(14, 7), "Vox Slide");
    EXPECT_STREQ(recipeSubtypeNoun(12, 11), "Brush");
    EXPECT_EQ(recipeSubtypes(-1), 1);
    EXPECT_EQ(recipeSubtypes(15), 1);
    // One entry per category, indexed by the loop up to kRecipeCategories, so a new category needs
    // a new count here or the loop reads past the array.
    const int counts[] = {10, 8, 6, 6, 10, 10, 8, 7, 8, 8, 8, 8, 12, 5, 8};
    int melodic = 0;
    for (int c = 0; c < kRecipeCategories; ++c) {
        EXPECT_EQ(recipeSubtypes(c), counts[c]) << c;
        for (int s = 0; s < counts[c]; ++s)
            EXPECT_GT(std::string(recipeSubtypeNoun(c, s)).size(), 0u) << c << "/" << s;
        // Categories 0-3 give 10 + 8 + 6 + 6 = 30 and 6-9 give 8 + 7 + 8 + 8 = 31, together the 61
        // expected below.
        if (c <= 3 || (c >= 6 && c <= 9))
            melodic += counts[c];
    }
    EXPECT_EQ(melodic, 61);
}

TEST(RecipeKitTest, SubtypeWrapsAndSameArgumentsGiveSameBits)
{
    RecipeOut a, b, c;
    // Category 0 has 10 subtypes, so subtype 10 wraps to 0 and must match render b sample for
    // sample. Render c changes the seed alone, which shows that the seed reaches the audio.
    renderRecipe(0, 10, 77, 48000.0, a);
    renderRecipe(0, 0, 77, 48000.0, b);
    renderRecipe(0, 0, 78, 48000.0, c);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.rootNote, b.rootNote);
    EXPECT_EQ(a.loopStart, b.loopStart);
    EXPECT_NE(b.left, c.left);

    // A record handed in full is reset first.
    RecipeOut d;
    d.markers = {1, 2};
    d.rootNote = 10;
    renderRecipe(9, 0, 1, 44100.0, d);
    EXPECT_TRUE(d.markers.empty());
    EXPECT_EQ(d.rate, 44100.0);
    // A loop start of -1 means the sound has no loop.
    EXPECT_EQ(d.loopStart, -1.0);
}

// Frequency from the interpolated positive-going zero crossings.
double zeroCrossingHz(const std::vector<float>& x, double rate, size_t from)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // The crossing is placed by a straight line between the two samples: -0.25 followed by
            // 0.75 lands a quarter of a sample after i - 1. The condition above makes the divisor
            // strictly positive.
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    // N crossings enclose N - 1 periods: crossings at 100, 200 and 300 at 48 kHz give 48000 * 2 /
    // 200 = 480 Hz. With fewer than two there is no period, and the 0 returned becomes an infinite
    // cent error in the caller, which fails its check.
    return count > 1 ? rate * (count - 1) / (last - first) : 0.0;
}

TEST(RecipeKitTest, SineVoiceSoundsAtItsNote)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        kit::SubVoice v;
        v.note = 69;
        v.saw = 0;
        v.sine = 1;
        v.unison = 1;
        v.detune = 0;
        v.cutoff = 20000;
        v.length = 2;
        // The gate outlasts the 2 s render, so the release cannot disturb the measured stretch.
        v.gate = 3;
        Buf b;
        kit::renderSubVoice(v, b, 5, rate);
        ASSERT_EQ(b.length, int(rate * 2));
        // The first 0.1 s is skipped to keep the note's onset out of the pitch estimate.
        const double hz = zeroCrossingHz(b.left, rate, size_t(rate * 0.1));
        // The error is in cents, 1200 to the octave, so the bound means the same at each rate; one
        // cent at 440 Hz is about 0.25 Hz.
        EXPECT_LT(std::abs(1200.0 * std::log2(hz / 440.0)), 1.0) << rate << " " << hz;
    }
}

TEST(RecipeKitTest, VoiceWidthAndGate)
{
    kit::SubVoice v;
    v.sine = 1;
    v.saw = 0;
    v.length = 1.0f;
    v.release = 0.05f;
    Buf mono, wide;
    kit::renderSubVoice(v, mono, 9, 48000.0);
    EXPECT_FALSE(mono.stereo);
    EXPECT_TRUE(mono.right.empty());
    v.width = 0.8f;
    kit::renderSubVoice(v, wide, 9, 48000.0);
    ASSERT_TRUE(wide.stereo);
    ASSERT_EQ(wide.right.size(), wide.left.size());
    EXPECT_NE(wide.left, wide.right);

    // Reads the left channel over the half-open range [from, to), which must lie inside the
    // buffer. The 1 s renders here have 48000 frames, so 46000 to 48000 is the very end.
    auto peak = [](const Buf& b, int from, int to) {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max(p, std::abs(b.left[size_t(i)]));
        return p;
    };
    // The gate lies past the end: the note holds to the last sample.
    v.width = 0;
    v.gate = 5.0f;
    Buf held;
    kit::renderSubVoice(v, held, 9, 48000.0);
    const float middle = peak(held, 20000, 22000);
    EXPECT_GT(middle, 0.3f);
    EXPECT_GT(peak(held, 46000, 48000), 0.9f * middle);
    // A gate inside the render releases within the buffer.
    v.gate = 0.3f;
    Buf released;
    kit::renderSubVoice(v, released, 9, 48000.0);
    // The gate closes at frame 14400 and the release is 2400 frames, so this window starts about
    // thirteen release times later.
    EXPECT_LT(peak(released, 46000, 48000), 1e-4f);
}

// The analogue prototypes of the filter outputs, mapped through the bilinear
// transform: the analogue frequency for w is tan(w / 2) / g.
std::complex<double> analogue(int mode, double w, double g, double damping)
{
    // At the cutoff tan(w / 2) equals g, so s is exactly j, the denominator shrinks to j *
    // damping, and the low-pass gain is 1 / damping, which is q.
    const std::complex<double> s(0.0, std::tan(w / 2.0) / g);
    const std::complex<double> den = s * s + damping * s + 1.0;
    switch (mode) {
    case 0: return 1.0 / den;
    case 2: return s / den;
    case 3: return s * s / den;
    // Mode 1 is the low-pass followed by a second low-pass with a fixed q of 0.55, the same
    // cascade the test builds from s and s2.
    default: {
        const std::complex<double> den2 = s * s + (1.0 / 0.55) * s + 1.0;
        return 1.0 / (den * den2);
    }
    }
}

TEST(RecipeKitTest, FilterMatchesItsBilinearResponse)
{
    struct Case {
        double rate;
        float fc;
        float q;
    };
    const Case cases[] = {{48000, 1000, 0.7f}, {44100, 250, 3},  {96000, 8000, 1},
                          {8000, 3000, 2},     {48000, 5, 0.7f}, {22050, 20000, 0.7f}};
    for (const Case& c : cases) {
        // Mirrors the cutoff limits expected of svfTan. Two cases hit them: 5 Hz is raised to 10,
        // and 20000 Hz at a rate of 22050 is lowered to 9922.5.
        const double fc = std::clamp(double(c.fc), 10.0, 0.45 * c.rate);
        const double g = std::tan(std::numbers::pi * fc / c.rate);
        const float h = svfTan(c.fc, c.rate);
        EXPECT_NEAR(h, g, 1e-5 * g);
        const float damping = 1.0f / c.q;
        const SvfCoefs k1 = SvfCoefs::make(h, damping);
        const SvfCoefs k2 = SvfCoefs::make(h, 1.0f / 0.55f);
        // The sum below equals the frequency response only if the impulse response has died out by
        // N. The slowest case, 10 Hz at 48 kHz, gets 131072 samples, about 2.7 s.
        const int N = 1 << 17;
        std::vector<float> ir[4];
        Svf s, s2;
        for (int n = 0; n < N; ++n) {
            const float x = n == 0 ? 1.0f : 0.0f;
            s.tick(k1, x);
            // The second stage must tick after the first so that it takes the low-pass output of
            // the same sample; swapping them would add a sample of delay.
            s2.tick(k2, s.lp);
            ir[0].push_back(s.lp);
            ir[2].push_back(s.bp);
            ir[3].push_back(s.hp(k1, x));
            ir[1].push_back(s2.lp);
        }
        for (const double f : {50.0, 400.0, 0.5 * fc, fc, 2.0 * fc, 0.4 * c.rate}) {
            // Frequencies from half the rate upward are skipped: with fc 3000 at 8000 Hz, 2 * fc
            // is 6000, beyond the 4000 limit.
            if (f >= 0.5 * c.rate)
                continue;
            const double w = 2.0 * std::numbers::pi * f / c.rate;
            for (int mode = 0; mode < 4; ++mode) {
                std::complex<double> dft = 0.0;
                for (int n = 0; n < N; ++n)
                    dft += double(ir[mode][size_t(n)]) * std::polar(1.0, -w * n);
                const double want = std::abs(analogue(mode, w, g, damping));
                EXPECT_NEAR(std::abs(dft), want, 2e-4 + 2e-3 * want)
                    << "rate " << c.rate << " fc " << c.fc << " f " << f << " mode " << mode;
            }
        }
    }
}

TEST(RecipeKitTest, EchoImpulseRepeats)
{
    const int L = 480;
    const float fb = 0.5f, mix = 0.4f, tone = 0.3f;
    for (const bool ping : {false, true}) {
        Buf b = monoBuf(48000.0, 3 * L + 10);
        b.left[0] = 1.0f;
        // The extra microsecond is about 0.05 frames, enough to keep float rounding from turning
        // the 480-frame delay into 479.
        kit::echo(b, float(L) / 48000.0f + 1e-6f, fb, mix, ping, tone);
        ASSERT_TRUE(b.stereo);
        EXPECT_FLOAT_EQ(b.left[0], 1.0f);
        EXPECT_FLOAT_EQ(b.left[L], mix);
        for (int n = 1; n < L; ++n)
            ASSERT_EQ(b.left[size_t(n)], 0.0f) << n;
        if (ping) {
            // The first repeat goes left, the second right.
            EXPECT_EQ(b.right[L], 0.0f);
            // The first repeat carries mix alone; going round the feedback path once more
            // multiplies its first sample by fb and tone, 0.4 * 0.5 * 0.3 = 0.06.
            EXPECT_NEAR(b.right[2 * L], mix * fb * tone, 1e-7);
        } else {
            EXPECT_FLOAT_EQ(b.right[L], mix);
            EXPECT_NEAR(b.left[2 * L], mix * fb * tone, 1e-7);
        }
    }
}

TEST(RecipeKitTest, EffectsMakeMonoStereoButTapeKeepsMono)
{
    // The generator is seeded anew on each call, so repeated calls return identical noise and
    // serve as the untouched reference.
    auto source = [] {
        Buf b = monoBuf(44100.0, 4000);
        Rng r(3);
        for (float& x : b.left)
            x = 0.5f * r.bipolar();
        return b;
    };
    // The unary plus turns each captureless lambda into a plain function pointer; without it the
    // lambdas have different types and the list's element type cannot be deduced.
    const auto effects = {+[](Buf& b) { kit::chorus(b, 0.5f, 3, 0.5f, 1); },
                          +[](Buf& b) { kit::reverb(b, 0.5f, 0.4f, 0.3f); },
                          +[](Buf& b) { kit::echo(b, 0.01f, 0.3f, 0.3f, false, 0.5f); },
                          +[](Buf& b) { kit::phaser(b, 0.5f, 0.8f, 0.4f); }};
    for (auto fx : effects) {
        Buf b = source();
        fx(b);
        EXPECT_TRUE(b.stereo);
        ASSERT_EQ(b.right.size(), b.left.size());
        // The same as the input given on both channels.
        Buf both = source();
        both.right = both.left;
        both.stereo = true;
        fx(both);
        EXPECT_EQ(b.left, both.left);
        EXPECT_EQ(b.right, both.right);
        EXPECT_NE(b.left, source().left);
        Buf empty = monoBuf(44100.0, 0);
        fx(empty);
        EXPECT_TRUE(empty.stereo);
        EXPECT_TRUE(empty.left.empty() && empty.right.empty());
    }
    Buf t = source();
    const std::vector<float> dry = t.left;
    kit::tape(t, 0.5f, 0.3f, 0.1f, 4);
    EXPECT_FALSE(t.stereo);
    EXPECT_TRUE(t.right.empty());
    EXPECT_NE(t.left, dry);
}

TEST(RecipeKitTest, AdditiveRotorsFollowTheSine)
{
    const double rate = 48000.0;
    Buf b = monoBuf(rate, 48000);
    const kit::Partial p{1000.0f, 0.5f, 1e6f, 0.0f, 0.0f};
    Rng rng(11);
    kit::additive(b, {p}, rng);
    Rng fresh(11);
    // The start phase is one uniform draw scaled to a full turn. Repeating it on a fresh generator
    // recovers the phase, and the equal states show that nothing else was drawn.
    const double theta = 2.0 * std::numbers::pi * double(fresh.uniform());
    EXPECT_EQ(rng.state(), fresh.state());
    const double gain = std::sqrt(0.5);
    const double decay = std::exp(-1.0 / (1e6 * rate));
    // At 1000 Hz a cycle is 48 samples, and 97 is two cycles plus one sample, so successive checks
    // step through the phases of the sine.
    for (int n = 0; n < 48000; n += 97) {
        const double want = gain * 0.5 * std::pow(decay, n)
            * std::sin(theta + 2.0 * std::numbers::pi * double(p.freq) * (n + 1) / rate);
        ASSERT_NEAR(b.left[size_t(n)], want, 2e-4) << n;
    }
}

TEST(RecipeKitTest, DroppedPartialsDrawNothing)
{
    const double rate = 8000.0;
    Buf b = monoBuf(rate, 100);
    // The limit is 0.45 * 8000 = 3600 Hz. A partial at 3600 is dropped and one at 3599 kept; zero
    // amplitude and zero or negative frequency are dropped too. That leaves 3599 and 200, hence
    // two draws.
    const std::vector<kit::Partial> list = {{3600.0f, 0.3f, 1, 0, 0}, {3599.0f, 0.3f, 1, 0, 0},
                                            {100.0f, 0.0f, 1, 0, 0},  {0.0f, 0.3f, 1, 0, 0},
                                            {-5.0f, 0.3f, 1, 0, 0},   {200.0f, 0.1f, 1, 0, 0}};
    Rng rng(21);
    kit::additive(b, list, rng);
    EXPECT_EQ(stepsTaken(21, rng), 2);

    // No accepted partial: nothing drawn, nothing changed.
    Buf quiet = monoBuf(rate, 100);
    Rng none(21);
    kit::additive(quiet, {list[0], list[2]}, none);
    EXPECT_EQ(stepsTaken(21, none), 0);
    EXPECT_EQ(quiet.left, std::vector<float>(100, 0.0f));
}

TEST(RecipeKitTest, BellPartialsDrawTwoForTheFundamentalAndThreeOtherwise)
{
    struct Case {
        std::vector<float> ratios;
        int draws;
    };
    // A ratio of 1 costs two draws and other ratios three, so {1, 0.5, 2} takes 2 + 3 + 3 = 8 and
    // {0.5, 1} takes 3 + 2 = 5.
    const Case cases[] = {{{1}, 2}, {{2}, 3}, {{1, 0.5f, 2}, 8}, {{0.5f, 1}, 5}, {{}, 0}};
    for (const Case& c : cases) {
        std::vector<kit::Partial> list;
        Rng rng(5);
        kit::addBellPartials(list, 200.0f, rng, c.ratios, 2.0f, 0.5f);
        EXPECT_EQ(stepsTaken(5, rng), c.draws);
        ASSERT_EQ(list.size(), c.ratios.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_NEAR(list[i].freq / (200.0f * c.ratios[i]), 1.0f, 0.0031f);
            EXPECT_FLOAT_EQ(list[i].amp, 0.3f / std::pow(float(i + 1), 0.5f));
            // Decay shrinks with the position in the list, not with the ratio, and is then scaled
            // by 0.7 to 1.2. The third partial has 2 / 1.6 = 1.25 s, so it falls between 0.875 and
            // 1.5 s.
            EXPECT_GE(list[i].decay, 2.0f * 0.7f / (1.0f + 0.3f * float(i)));
            EXPECT_LT(list[i].decay, 2.0f * 1.2f / (1.0f + 0.3f * float(i)) + 1e-6f);
            EXPECT_GE(list[i].pan, -0.5f);
            EXPECT_LT(list[i].pan, 0.5f);
        }
        // A leading ratio of 1 is not detuned, so its frequency must be exact.
        if (!c.ratios.empty() && c.ratios[0] == 1.0f) {
            EXPECT_EQ(list[0].freq, 200.0f);
        }
    }
}

TEST(RecipeKitTest, FmWithoutIndexIsADecayingSine)
{
    const double rate = 44100.0;
    Buf b = monoBuf(rate, 20000);
    b.stereo = true;
    b.right.assign(20000, 0.0f);
    kit::Fm2 fm;
    // A zero index removes the modulation and leaves a plain sine to compare with.
    fm.index = 0;
    fm.decay = 0.5f;
    fm.attack = 0;
    kit::renderFm(b, 330.0f, fm, 0.8f, 0.5f);
    EXPECT_EQ(b.left[0], 0.0f); // the attack ramp starts at 0
    const double v = std::exp(-1.0 / (0.5 * rate));
    for (int n = 1; n < 20000; n += 37) {
        const double s = 0.8 * std::pow(v, n) * std::sin(2.0 * std::numbers::pi * 330.0 * n / rate);
        // Pan 0.5 follows an equal-power law: the channel powers are (1 - 0.5) / 2 = 0.25 and (1 +
        // 0.5) / 2 = 0.75, which sum to 1.
        ASSERT_NEAR(b.left[size_t(n)], s * std::sqrt(0.25), 2e-4) << n;
        ASSERT_NEAR(b.right[size_t(n)], s * std::sqrt(0.75), 2e-4) << n;
    }
}

TEST(RecipeKitTest, SharedBlocks)
{
    // The soft clipper meets +-1 at +-3 and is flat beyond 4.
    EXPECT_FLOAT_EQ(softClip(3.0f), 1.0f);
    EXPECT_FLOAT_EQ(softClip(-3.0f), -1.0f);
    EXPECT_EQ(softClip(9.0f), 1.0f);
    EXPECT_EQ(softClip(-9.0f), -1.0f);
    EXPECT_FLOAT_EQ(softClip(0.5f), 0.5f * (0.25f + 27.0f) / (9.0f * 0.25f + 27.0f));
    // Table sine against the library within the table's interpolation error.
    for (float p = -2.0f; p < 2.0f; p += 0.0137f)
        ASSERT_NEAR(tableSin(p), std::sin(2.0 * std::numbers::pi * double(p)), 2e-6) << p;
    // NaN has no place in the table, so the lookup must give silence instead of an index made from
    // it.
    EXPECT_EQ(tableSin(std::nanf("")), 0.0f);
    // Range draws take one step.
    Rng r(4), fresh(4);
    const float x = rangeDraw(r, 2.0f, 7.0f);
    EXPECT_EQ(x, 2.0f + 5.0f * fresh.uniform());
    // A length of zero still yields one frame.
    EXPECT_EQ(lengthFrames(48000.0, 0.0), 1);
    EXPECT_EQ(lengthFrames(44100.0, 2.5), 110250);
    std::vector<float> ones(10, 1.0f);
    // 4 ms at 1000 Hz is four frames, which take the gains 3/4, 2/4, 1/4 and 0, so the last sample
    // is exactly silent.
    fadeTail(ones, 1000.0, 0.004);
    const std::vector<float> faded = {1, 1, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0};
    EXPECT_EQ(ones, faded);
    std::vector<float> two(2, 1.0f);
    // A 1000-frame fade on two samples is shortened to the buffer, giving 1/2 and 0.
    fadeTail(two, 1000.0, 1.0);
    EXPECT_EQ(two, (std::vector<float>{0.5f, 0.0f}));
}

} // namespace
} // namespace vtl::content
