/*
 * Checks percussion rendering at two levels: the modal and cluster building blocks run on bare
 * buffers, and whole recipes run through renderRecipe. The block tests compare sound and generator
 * state with values worked out here. The recipe tests first replay a seed's draws through
 * DrumDraws, which must follow the recipe's own draw order, then use the replayed values to
 * predict the audio. Seeds whose replay shows a coloured finish are skipped there, since the
 * predictions hold for plain sound only, and counters make sure that enough seeds remain.
 */
#include "RecipeTestUtil.h"

#include "factory/RecipeBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace vtl::content {
namespace {

using test::monoBuf;
using test::stepsTaken;

// Counts steps from zero or below to above zero at samples from..to-1. Each step looks one sample
// back, so the start is raised to at least 1; `to` must not exceed the size of x.
int risingCrossings(const std::vector<float>& x, int from, int to)
{
    int n = 0;
    for (int i = std::max(from, 1); i < to; ++i)
        n += x[size_t(i - 1)] <= 0.0f && x[size_t(i)] > 0.0f;
    return n;
}

TEST(RecipePercussionTest, ModalSingleRatioIsOneDecayingSine)
{
    const double rate = 48000.0;
    const float f = 440.0f, decay = 0.1f;
    for (uint64_t seed : {1u, 77u}) {
        kit::Buf buf = monoBuf(rate, 9600);
        Rng rng(seed);
        // A second generator with the same seed gives the starting phase that modal draws first,
        // without moving rng, whose steps are counted below.
        const float phase = Rng(seed).uniform();
        modal(buf, rng, f, {1.0f}, decay, 0.0f, 0.0f);
        EXPECT_EQ(stepsTaken(seed, rng), 3);
        for (int i = 0; i < 9600; i += 37) {
            // The product f * i is formed in float, which stays exact here: at most 440 * 9600 =
            // 4224000, below 2^24.
            const double want =
                0.5 * std::sin(2.0 * std::numbers::pi * (f * i / rate + phase)) * std::exp(-i / (double(decay) * rate));
            EXPECT_NEAR(buf.left[size_t(i)], want, 1e-3) << i;
        }
    }
    // n + 2 draws for n ratios.
    kit::Buf buf = monoBuf(rate, 100);
    Rng rng(5);
    modal(buf, rng, 200.0f, {1.0f, 1.5f, 2.0f, 2.5f}, 0.2f, 100.0f, 0.5f);
    EXPECT_EQ(stepsTaken(5, rng), 6);
}

TEST(RecipePercussionTest, ModalBendStartsAnOctaveUp)
{
    const double rate = 48000.0;
    // Both renders use seed 3, so they start at the same phase and differ only in the bend of 1200
    // cents.
    kit::Buf flat = monoBuf(rate, 14400), bent = monoBuf(rate, 14400);
    Rng a(3), b(3);
    modal(flat, a, 1000.0f, {1.0f}, 1.0f, 0.0f, 0.0f);
    modal(bent, b, 1000.0f, {1.0f}, 1.0f, 1200.0f, 0.0f);
    // The first 2 ms: 2 cycles flat, close to 4 bent.
    EXPECT_NEAR(risingCrossings(flat.left, 0, 96), 2, 1);
    // At 48 samples per cycle, 96 samples hold 2 flat cycles. The random starting phase can add or
    // lose a crossing, hence the tolerance of 1.
    EXPECT_NEAR(risingCrossings(bent.left, 0, 96), 4, 1);
    // After 0.25 s (six time constants) the bend is gone.
    EXPECT_NEAR(risingCrossings(bent.left, 12000, 14400), risingCrossings(flat.left, 12000, 14400), 1);
}

TEST(RecipePercussionTest, ClusterDrawsAndLevels)
{
    kit::Buf buf = monoBuf(48000.0, 4800);
    Rng rng(11);
    cluster(buf, rng, 18, 3000.0f, 14000.0f, 0.05f, 0.5f, 7000.0f);
    // stepsTaken replays seed 11 until the states match, so a changed number of draws fails here
    // even when the levels still fit.
    EXPECT_EQ(stepsTaken(11, rng), 73);
    float peak = 0.0f;
    for (float x : buf.left) {
        // Needed before the peak: std::max(peak, NaN) returns peak, so a NaN would otherwise go
        // unnoticed.
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 5.0f);
    EXPECT_NEAR(softClip(4.0f), 1.0058479f, 1e-6f);
}

TEST(RecipePercussionTest, SubtypeShapes)
{
    // Allowed length and channel layout of one recipe. Equal minSeconds and maxSeconds mean a
    // fixed length, and a stereo value of -1 skips the layout check.
    struct Case {
        int category;
        int subtype;
        double minSeconds;
        double maxSeconds;
        int stereo; // 0 mono, 1 stereo, -1 either
    };
    const Case cases[] = {
        {4, 0, 0.5, 1.1, 0},   {4, 1, 0.6, 0.6, 0},     {4, 2, 0.7, 0.7, 1},    {4, 3, 0.2, 0.45, 0},
        {4, 4, 1.3, 2.5, 0},   {4, 5, 0.9, 0.9, 0},     {4, 6, 0.25, 0.25, 0},  {4, 7, 0.6, 0.6, 0},
        {4, 8, 0.25, 0.25, 0}, {4, 9, 2.5, 2.5, 0},     {12, 0, 0.9, 0.9, -1},  {12, 4, 3.0, 3.0, -1},
        {12, 5, 3.0, 3.0, -1}, {12, 6, 0.35, 0.35, -1}, {12, 11, 0.7, 0.7, -1}, {13, 0, 1.2, 2.2, 0},
        {13, 1, 2.5, 3.5, 0},  {13, 2, 1.2, 2.2, 0},    {13, 3, 1.2, 2.2, 0},   {13, 4, 1.2, 2.2, 0},
    };
    const double rate = 16000.0;
    for (const Case& c : cases) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            RecipeOut out;
            renderRecipe(c.category, c.subtype, seed * 7919, rate, out);
            SCOPED_TRACE(testing::Message() << c.category << "/" << c.subtype << " seed " << seed);
            const double seconds = double(out.left.size()) / rate;
            // One sample of slack on either side absorbs the rounding of seconds to whole frames.
            EXPECT_GE(seconds, c.minSeconds - 1.0 / rate);
            EXPECT_LE(seconds, c.maxSeconds + 1.0 / rate);
            if (c.stereo >= 0) {
                EXPECT_EQ(out.stereo, c.stereo == 1);
            }
            EXPECT_EQ(out.right.size(), out.stereo ? out.left.size() : 0u);
            EXPECT_EQ(out.markers, std::vector<int32_t>{0});
            EXPECT_EQ(out.loopStart, -1.0);
            EXPECT_EQ(out.left.back(), 0.0f);
            // Category 13 must report a whole-numbered root note from 24 to 41; the other
            // categories listed keep 60.
            if (c.category == 13) {
                EXPECT_EQ(out.rootNote, std::floor(out.rootNote));
                EXPECT_GE(out.rootNote, 24.0f);
                EXPECT_LE(out.rootNote, 41.0f);
            } else {
                EXPECT_EQ(out.rootNote, 60.0f);
            }
            float peak = 0.0f;
            // A sample that is not finite counts as 1e9, so it breaks the upper bound below
            // instead of being dropped by std::max.
            for (float x : out.left)
                peak = std::max(peak, std::isfinite(x) ? std::fabs(x) : 1e9f);
            EXPECT_GT(peak, 0.01f);
            EXPECT_LT(peak, 10.0f);
        }
    }

    // A Drums hat is open (0.9 s) or closed (0.3 s); over many seeds both occur.
    int open = 0, closed = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        RecipeOut out;
        renderRecipe(12, 3, seed, 8000.0, out);
        // At 8000 Hz, 0.9 s is 7200 samples and 0.3 s is 2400. The match is exact, so the sum of
        // 40 below rules out other lengths.
        open += out.left.size() == 7200;
        closed += out.left.size() == 2400;
    }
    EXPECT_EQ(open + closed, 40);
    EXPECT_GT(open, 5);
    EXPECT_GT(closed, 5);
}

// The Drum Machine recipes draw the noise child first, then their own values,
// then the finish: a last draw of 0.45 or more leaves the sound uncoloured.
struct DrumDraws {
    // Shared by all the calls, so even a value the test does not use must be drawn, in its place,
    // to keep the later ones aligned.
    Rng r;
    explicit DrumDraws(uint64_t seed) : r(seed) { r.next(); }
    float range(float lo, float hi) { return rangeDraw(r, lo, hi); }
    bool plainFinish() { return r.uniform() >= 0.45f; }
};

TEST(RecipePercussionTest, KickClickLastsFourMilliseconds)
{
    for (const auto& [rate, clickLength] : {std::pair{48000.0, 192}, std::pair{8000.0, 32}}) {
        int checked = 0;
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            DrumDraws draws(seed);
            draws.range(0.5f, 1.1f);
            // The two initialisers run left to right, so f0 is drawn before f1. As arguments of
            // one function call their order would not be fixed.
            const double f0 = draws.range(42.0f, 62.0f), f1 = draws.range(140.0f, 360.0f);
            const double tp = draws.range(0.015f, 0.06f), ta = draws.range(0.15f, 0.55f);
            draws.range(0.1f, 0.5f);
            if (!draws.plainFinish())
                continue;
            ++checked;
            RecipeOut out;
            renderRecipe(4, 0, seed, rate, out);
            // Take away the falling sine, computed in double: the click is what remains.
            double phase = 0.0, lastClick = 0.0, after = 0.0;
            for (int i = 0; i < clickLength + 200; ++i) {
                // The pitch falls from f1 towards f0 with time constant tp; at i = 0 it is exactly
                // f1.
                const double f = f0 + (f1 - f0) * std::exp(-i / (tp * rate));
                const double sine = std::sin(2.0 * std::numbers::pi * phase) * std::exp(-i / (ta * rate));
                // Advanced after the sine is taken, so sample 0 has phase 0; the wrap keeps the
                // phase in 0..1.
                phase += f / rate;
                phase -= std::floor(phase);
                const double rest = std::fabs(double(out.left[size_t(i)]) - sine);
                // The last 8 click samples (184..191 at 48000 Hz) must still show a remainder, and
                // the 200 after them almost none. Together these pin the click's end from both
                // sides.
                if (i >= clickLength - 8 && i < clickLength)
                    lastClick = std::max(lastClick, rest);
                if (i >= clickLength)
                    after = std::max(after, rest);
            }
            SCOPED_TRACE(testing::Message() << "rate " << rate << " seed " << seed);
            EXPECT_GT(lastClick, 1e-4);
            EXPECT_LT(after, 1e-5);
        }
        // Guards against a pass in which nearly every seed was skipped.
        EXPECT_GE(checked, 5);
    }
}

TEST(RecipePercussionTest, RimIsStruckByEightSamples)
{
    // After the strike the two resonators ring freely: a fourth-order
    // recurrence, fitted by least squares on the ring, holds exactly. With an
    // input that ends at sample 7 it fails up to sample 9 (two delayed input
    // terms) and holds from sample 10 on.
    for (const double rate : {48000.0, 16000.0}) {
        double strike = 0.0;
        int checked = 0;
        for (uint64_t seed = 1; seed <= 30; ++seed) {
            DrumDraws draws(seed);
            draws.range(1600.0f, 1900.0f);
            draws.range(420.0f, 520.0f);
            if (!draws.plainFinish())
                continue;
            ++checked;
            RecipeOut out;
            renderRecipe(4, 6, seed, rate, out);
            std::vector<double> y(out.left.begin(), out.left.begin() + 1200);
            // Normal equations of the fit: four columns of products between delayed samples, then
            // the right-hand side. Starting at i = 20 keeps the strike out of the fit.
            double m[4][5] = {};
            for (size_t i = 20; i < y.size(); ++i)
                for (int j = 0; j < 4; ++j) {
                    for (int k = 0; k < 4; ++k)
                        m[j][k] += y[i - 1 - size_t(j)] * y[i - 1 - size_t(k)];
                    m[j][4] += y[i - 1 - size_t(j)] * y[i];
                }
            for (int c = 0; c < 4; ++c) // Gauss-Jordan on the normal equations
                for (int r = 0; r < 4; ++r)
                    if (r != c) {
                        const double k = m[r][c] / m[c][c];
                        // Starts at column c because the earlier columns of row c are already
                        // zero. The matrix ends up diagonal, so coefficient j is m[j][4] /
                        // m[j][j].
                        for (int j = c; j < 5; ++j)
                            m[r][j] -= k * m[c][j];
                    }
            double peak = 0.0;
            for (double v : y)
                peak = std::max(peak, std::fabs(v));
            // Prediction error at sample i relative to the peak, so one limit suits every
            // loudness. It reads y[i - 4], so i must be at least 4.
            auto residual = [&](size_t i) {
                double e = y[i];
                for (int j = 0; j < 4; ++j)
                    e -= m[j][4] / m[j][j] * y[i - 1 - size_t(j)];
                return std::fabs(e) / peak;
            };
            SCOPED_TRACE(testing::Message() << "rate " << rate << " seed " << seed);
            for (size_t i = 10; i < y.size(); ++i)
                ASSERT_LT(residual(i), 2e-5) << i;
            // Kept as the largest over the seeds: one clear strike at sample 7 is enough to prove
            // its length.
            strike = std::max(strike, residual(9));
        }
        EXPECT_GE(checked, 5);
        EXPECT_GT(strike, 1e-3) << "the strike reaches sample 7";
    }
}

TEST(RecipePercussionTest, ClapBurstCountFollowsTheDrawsParity)
{
    const double rate = 48000.0;
    int threes = 0, fours = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        DrumDraws draws(seed);
        draws.range(900.0f, 1600.0f);
        // The raw draw decides the count: even gives 3 bursts, odd gives 4.
        const int bursts = 3 + int(draws.r.next() % 2);
        const double d = draws.range(0.007f, 0.013f);
        draws.range(0.1f, 0.25f);
        if (!draws.plainFinish())
            continue;
        RecipeOut out;
        renderRecipe(4, 2, seed, rate, out);
        const int w = int(0.0015 * rate);
        auto rms = [&](int from) {
            double e = 0.0;
            for (int i = from; i < from + w; ++i)
                e += double(out.left[size_t(i)]) * out.left[size_t(i)];
            return std::sqrt(e / w);
        };
        // Each burst, and the tail after the last, restarts the envelope.
        auto jump = [&](int k) {
            // First sample safely past restart k. With d = 0.01 and k = 1, at is 481, and with w =
            // 72 samples 481..552 are compared with 409..480.
            const int at = int(std::ceil(k * d * rate)) + 1;
            return rms(at) / rms(at - w);
        };
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << bursts << " bursts");
        for (int k = 1; k <= bursts; ++k)
            EXPECT_GT(jump(k), 2.2) << k;
        // No restart may follow the tail's. A wrong parity would show up here or in the loop
        // above.
        EXPECT_LT(jump(bursts + 1), 2.0);
        (bursts == 3 ? threes : fours)++;
    }
    // Both burst counts must really have been tested.
    EXPECT_GE(threes, 3);
    EXPECT_GE(fours, 3);
}

} // namespace
} // namespace vtl::content
