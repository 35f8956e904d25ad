#include "factory/RecipeKit.h"

#include "RecipeTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace vtl::content {
namespace {

using test::monoBuf;
using test::sameRecipe;
using test::stepsTaken;

RecipeOut melodic(int category, int subtype, uint64_t seed, double rate, int* draws = nullptr)
{
    RecipeOut out;
    Rng rng(seed);
    kit::recipeMelodic(category, subtype, rng, rate, out);
    if (draws)
        *draws = stepsTaken(seed, rng);
    return out;
}

enum class Channels { Stereo, Mono, Either };

struct Shape {
    int category;
    int subtype;
    double seconds;
    Channels channels;
    double loopStart; // -1: no loop
    double loopEnd;
};

// Poly Synth loops run from max(0.45 gate, 0.5) to 0.92 gate.
Shape poly(int subtype, double seconds, double gate)
{
    return {0,
            subtype,
            seconds,
            Channels::Stereo,
            gate > 0 ? std::max(0.45 * gate, 0.5) : -1.0,
            gate > 0 ? 0.92 * gate : -1.0};
}

std::vector<Shape> shapes()
{
    std::vector<Shape> s = {poly(0, 2.6, 2), poly(1, 1.3, 0), poly(2, 3, 2.6), poly(3, 3.6, 3),   poly(4, 1.6, 0),
                            poly(5, 3.5, 3), poly(6, 3, 2.4), poly(7, 3, 2.4), poly(8, 2.8, 2.2), poly(9, 3.8, 3.2)};
    const double mono[] = {2.6, 1.1, 2.4, 0.7, 2.2, 1.2, 2.6, 2.6};
    const bool monoLoops[] = {true, false, true, false, true, false, true, true};
    for (int i = 0; i < 8; ++i)
        s.push_back({1, i, mono[i], i == 7 ? Channels::Stereo : Channels::Either, monoLoops[i] ? 0.9 : -1.0,
                     monoLoops[i] ? 1.9 : -1.0});
    for (int i = 0; i < 6; ++i)
        s.push_back({2, i, 3.0, Channels::Stereo, -1, -1});
    for (int i = 0; i < 6; ++i)
        s.push_back({3, i, 2.8, Channels::Stereo, i == 2 ? 0.8 : -1.0, i == 2 ? 2.4 : -1.0});
    for (int i = 0; i < 8; ++i)
        s.push_back({6, i, 4.6, Channels::Stereo, 1.8, 4.0});
    for (int i = 0; i < 7; ++i)
        s.push_back({7, i, i == 3 ? 3.0 : 3.2, Channels::Stereo, i == 3 ? 0.8 : -1.0, i == 3 ? 2.6 : -1.0});
    for (int i = 0; i < 8; ++i) {
        const bool plucked = i == 4 || i == 5;
        s.push_back(
            {8, i, 2.0, i == 3 ? Channels::Stereo : Channels::Mono, plucked ? -1.0 : 0.6, plucked ? -1.0 : 1.5});
    }
    for (int i = 0; i < 8; ++i)
        s.push_back({9, i, 3.5, Channels::Stereo, -1, -1});
    return s;
}

TEST(RecipeMelodicTest, EverySubtypeHasItsShape)
{
    const auto table = shapes();
    ASSERT_EQ(table.size(), 61u);
    for (const Shape& sh : table)
        for (const double rate : {8000.0, 44100.0, 48000.0})
            for (const uint64_t seed : {1ull, 0xDEADBEEFull}) {
                RecipeOut out;
                renderRecipe(sh.category, sh.subtype, seed, rate, out);
                SCOPED_TRACE(::testing::Message()
                             << recipeSubtypeNoun(sh.category, sh.subtype) << " rate " << rate << " seed " << seed);
                EXPECT_EQ(out.rate, rate);
                ASSERT_FALSE(out.left.empty());
                EXPECT_LE(std::abs(double(out.left.size()) - rate * sh.seconds), 1.0);
                if (sh.channels != Channels::Either) {
                    EXPECT_EQ(out.stereo, sh.channels == Channels::Stereo);
                }
                EXPECT_EQ(out.right.size(), out.stereo ? out.left.size() : 0u);
                EXPECT_NEAR(out.loopStart, sh.loopStart, 1e-6);
                EXPECT_NEAR(out.loopEnd, sh.loopEnd, 1e-6);
                test::expectFinishedAudio(out, 0.01f, 4.0f);
            }
}

TEST(RecipeMelodicTest, RootNotes)
{
    const float polyRoots[] = {48, 53, 55, 57, 60, 60, 60};
    const float monoRoots[] = {48, 55, 60, 60};
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        Rng r(seed);
        // "Whistle" sounds an octave above its drawn note.
        EXPECT_EQ(melodic(1, 6, seed, 48000.0).rootNote, monoRoots[r.below(4)] + 12.0f) << seed;
        Rng p(seed);
        EXPECT_EQ(melodic(0, 3, seed, 48000.0).rootNote, polyRoots[p.below(7)]) << seed;
        const float acid = melodic(1, 1, seed, 48000.0).rootNote;
        EXPECT_TRUE(acid == 36 || acid == 41 || acid == 43 || acid == 48) << acid;
        const float glock = melodic(9, 1, seed, 48000.0).rootNote;
        EXPECT_TRUE(glock == 79 || glock == 84) << glock;
    }
}

TEST(RecipeMelodicTest, SyncIsMonoUnlessItsEchoFires)
{
    bool sawMono = false, sawEcho = false;
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        // Root, drift, the two ratios, the sweep time and the drift seed come first.
        Rng r(seed);
        for (int i = 0; i < 6; ++i)
            r.next();
        const bool echo = r.uniform() < 0.4f;
        const RecipeOut out = melodic(1, 2, seed, 44100.0);
        EXPECT_EQ(out.stereo, echo) << seed;
        (echo ? sawEcho : sawMono) = true;
    }
    EXPECT_TRUE(sawMono && sawEcho);
}

TEST(RecipeMelodicTest, NegativeSubtypesTakeTheLastBranch)
{
    struct Case {
        int category;
        int same;
    };
    const Case cases[] = {{0, 9}, {1, 7}, {2, 0}, {3, 5}, {6, 7}, {7, 5}, {8, 7}, {9, 7}};
    for (const Case& c : cases)
        for (const int neg : {-1, -6})
            EXPECT_TRUE(sameRecipe(melodic(c.category, neg, 3, 8000.0), melodic(c.category, c.same, 3, 8000.0)))
                << c.category << " " << neg;
    // Categories the family does not name render Bells.
    for (const int category : {4, 5, 10, 14, 15, -1})
        EXPECT_TRUE(sameRecipe(melodic(category, 2, 8, 8000.0), melodic(9, 2, 8, 8000.0))) << category;
    EXPECT_FALSE(sameRecipe(melodic(9, 2, 8, 8000.0), melodic(9, 0, 8, 8000.0)));
}

// Draws of "Pluck": root, drift, five parameters, the voice seed (8); the
// chorus gate; the chorus' rate, depth, mix and seed unless the gate skips it;
// the tape gate and, when it applies, wow, age, hiss and seed; the reverb's
// size and mix.
TEST(RecipeMelodicTest, PluckDrawsWithAndWithoutItsChorus)
{
    bool skipped = false, chorused = false;
    for (uint64_t seed = 1; seed <= 30 && !(skipped && chorused); ++seed) {
        Rng w(seed);
        for (int i = 0; i < 8; ++i)
            w.next();
        const bool chorus = w.uniform() < 0.5f;
        if (chorus)
            for (int i = 0; i < 4; ++i)
                w.next();
        const bool tape = w.uniform() < 0.35f;
        int draws = 0;
        melodic(0, 4, seed, 48000.0, &draws);
        EXPECT_EQ(draws, 8 + 1 + (chorus ? 4 : 0) + 1 + (tape ? 4 : 0) + 2) << seed;
        (chorus ? chorused : skipped) = true;
    }
    EXPECT_TRUE(skipped && chorused);
}

// Draws of "Acid": root, drift, its own root, the wave, four filter values (8);
// the slide gate and, with a slide, its direction; the voice seed; the drive;
// the echo gate (+ time, feedback, mix, ping-pong); the tape gate (+ wow, age, seed).
TEST(RecipeMelodicTest, AcidDrawsWithAndWithoutItsSlide)
{
    bool slid = false, plain = false;
    for (uint64_t seed = 1; seed <= 30 && !(slid && plain); ++seed) {
        Rng w(seed);
        for (int i = 0; i < 8; ++i)
            w.next();
        const bool slide = w.uniform() < 0.4f;
        if (slide)
            w.next();
        w.next(); // voice seed
        w.next(); // drive
        const bool echo = w.uniform() < 0.4f;
        if (echo)
            for (int i = 0; i < 4; ++i)
                w.next();
        const bool tape = w.uniform() < 0.3f;
        int draws = 0;
        melodic(1, 1, seed, 48000.0, &draws);
        EXPECT_EQ(draws, 8 + 1 + (slide ? 1 : 0) + 2 + 1 + (echo ? 4 : 0) + 1 + (tape ? 3 : 0)) << seed;
        (slide ? slid : plain) = true;
    }
    EXPECT_TRUE(slid && plain);
}

// At 8000 Hz the piano's partials at or above 3600 Hz are dropped without a
// phase draw, so fewer draws precede the hammer's seed than at 48 kHz.
TEST(RecipeMelodicTest, PianoDropsPartialsAboveItsRate)
{
    const float roots[] = {48, 55, 60, 60, 67};
    int tested = 0;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        Rng w(seed);
        const float f = 440.0f * std::exp2((roots[w.below(5)] - 69.0f) / 12.0f);
        const double B = 0.0002 + 0.0004 * double(w.uniform());
        int kept = 0;
        bool near = false; // a detuned string might fall either side
        for (int k = 1; k <= 28; ++k) {
            const double F = f * k * std::sqrt(1.0 + B * k * k);
            near = near || std::abs(F / 3600.0 - 1.0) < 0.002;
            if (F < 3600.0)
                kept += 3;
        }
        if (near)
            continue;
        ++tested;
        ASSERT_LT(kept, 84);
        int low = 0, high = 0;
        melodic(7, 0, seed, 8000.0, &low);
        melodic(7, 0, seed, 48000.0, &high);
        // Root, B, two draws for each of 84 strings, the phases, the hammer seed.
        EXPECT_EQ(high, 2 + 168 + 84 + 1);
        EXPECT_EQ(low, 2 + 168 + kept + 1) << seed;
    }
    EXPECT_GE(tested, 5);
}

TEST(RecipeMelodicTest, ParallelRendersAreBitIdentical)
{
    test::expectParallelRendersAgree({0, 1, 2, 3, 6, 7, 8, 9}, 1000, 61);
}

TEST(RecipeMelodicTest, RateChangesTheSample)
{
    RecipeOut a, b;
    renderRecipe(6, 0, 5, 44100.0, a);
    renderRecipe(6, 0, 5, 48000.0, b);
    EXPECT_NE(a.left.size(), b.left.size());
    EXPECT_EQ(a.rootNote, b.rootNote);
    EXPECT_NE(std::vector<float>(a.left.begin(), a.left.begin() + 1000),
              std::vector<float>(b.left.begin(), b.left.begin() + 1000));
}

} // namespace
} // namespace vtl::content
