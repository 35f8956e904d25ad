/*
 * Compares the modal mode ratios, base amplitudes, lookup functions and decay curve with formulas
 * and literal table values. The tests call free functions directly: modalModeRatios fills an array
 * owned by the caller and returns how many ratios it wrote, so a test checks the count first and
 * then reads entries below it. The jitter table is the one object shared between tests; the
 * stretch test needs it to predict scattered partials, and another test pins its first values.
 */
#include "osc/ModalTables.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace vtl::osc;

TEST(ModalTables, StiffStringRatiosFollowTheFormulaUpToTheModelLimit)
{
    float r[48];
    // The array has room for 48, yet 40 come back: the model sets its own limit below the given
    // capacity.
    ASSERT_EQ(modalModeRatios(0, 0, 0.0f, r, 48), 40);
    const double b = 0.0004;
    // Dividing by sqrt(1 + b) makes the first ratio exactly 1. At n = 40 the stiffness term b n^2
    // is 0.64, so the ratio is about 51.21 instead of 40. The tolerance grows with n because float
    // error grows with the value.
    for (int n = 1; n <= 40; ++n)
        EXPECT_NEAR(r[n - 1], n * std::sqrt(1.0 + b * n * n) / std::sqrt(1.0 + b), 2e-6 * n) << n;
    float first[12];
    // A smaller capacity cuts the list short without changing the values that remain.
    ASSERT_EQ(modalModeRatios(0, 0, 0.0f, first, 12), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(first[i], r[i]);
}

TEST(ModalTables, StretchBendsThenScattersTheTableRatios)
{
    float r[48];
    ASSERT_EQ(modalModeRatios(6, 0, 0.0f, r, 3), 3); // "Rosewood"
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[1], 3.99f);
    EXPECT_EQ(r[2], 10.65f);

    // Every model's table exactly as listed at stretch 0.
    ASSERT_EQ(modalModeRatios(7, 0, 0.0f, r, 48), 12); // "Carillon"
    // A partial may lie below ratio 1, so code using the table must not take 1 as the lowest
    // ratio.
    EXPECT_EQ(r[1], 0.5f);
    EXPECT_EQ(r[11], 8.215f);
    ASSERT_EQ(modalModeRatios(3, 2, 0.0f, r, 48), 24); // "Stopped": odd harmonics
    // The 24th odd harmonic is 2 * 24 - 1 = 47.
    EXPECT_EQ(r[23], 47.0f);
    EXPECT_EQ(modalModeRatios(8, 0, 0.0f, r, 48), 10); // "Kettle"
    EXPECT_EQ(r[9], 3.5f);

    // Stretch s: r sqrt(1 + B r^2) / sqrt(1 + B), B = 0.03 s^3, then above 0.5
    // the partials scatter by 1 + (s - 0.5) 0.16 jitter[i].
    const float bars[6] = {1, 3.99f, 10.65f, 20.02f, 31.6f, 45.2f};
    const auto& jit = modal::jitter();
    // One stretch lies below the scatter threshold of 0.5 and one above. At 0.3 only the bend
    // acts, with B = 0.00081. At 1.0 B is 0.03 and the scatter depth 0.08, so 3.99 bends to about
    // 4.779 and jitter 0.656862 then moves it to about 5.030.
    for (float s : {0.3f, 1.0f}) {
        ASSERT_EQ(modalModeRatios(6, 0, s, r, 48), 6);
        const double bb = 0.03 * double(s) * s * s, j = std::max(double(s) - 0.5, 0.0) * 0.16;
        for (int i = 0; i < 6; ++i) {
            double want = bars[i] * std::sqrt(1.0 + bb * bars[i] * bars[i]) / std::sqrt(1.0 + bb);
            // The first partial is left out of the scatter, which keeps the fundamental at exactly
            // 1 and the note in tune.
            if (i > 0)
                want *= 1.0 + j * jit[size_t(i)];
            EXPECT_NEAR(r[i], want, 1e-5 * want) << s << " " << i;
        }
        EXPECT_EQ(r[0], 1.0f);
    }
    float stretchedNaN[48];
    modalModeRatios(6, 0, std::numeric_limits<float>::quiet_NaN(), stretchedNaN, 48);
    EXPECT_EQ(stretchedNaN[1], 3.99f); // a NaN stretch acts as 0
}

TEST(ModalTables, JitterIsTheFixedGeneratorSequence)
{
    const auto& j = modal::jitter();
    // These literals pin the sequence. Another seed or generator would move the partials of any
    // sound stretched beyond 0.5.
    EXPECT_NEAR(j[0], 0.526393f, 1e-6f);
    EXPECT_NEAR(j[1], 0.656862f, 1e-6f);
    EXPECT_NEAR(j[2], 0.247785f, 1e-6f);
    EXPECT_NEAR(j[3], -0.850086f, 1e-6f);
    for (float v : j) {
        EXPECT_GE(v, -1.0f);
        EXPECT_LT(v, 1.0f);
    }
    // Both calls must return the same object, so a caller may hold on to the reference.
    EXPECT_EQ(&modal::jitter(), &j);
}

TEST(ModalTables, WeightsOfTheModels)
{
    struct Case {
        int model, i;
        float r;
        double want;
    };
    // Each row gives model, partial index, ratio and expected weight. Some models weigh by index
    // and others by ratio: model 2 at index 2 with ratio 5 expects 3^-0.75, from i + 1, while
    // model 4 at index 2 expects 1 / sqrt(5.404). For ratio 0.5 model 4 expects 1, not 1.414.
    const Case cases[] = {
        {0, 0, 1, 1},
        {0, 3, 4, std::pow(4.0, -0.55)},
        {1, 1, 2, std::pow(2.0, -0.9)},
        {2, 2, 5, std::pow(3.0, -0.75)},
        {3, 4, 5, std::pow(5.0, -0.35)},
        {4, 0, 0.5f, 1},
        {4, 2, 5.404f, 1 / std::sqrt(5.404)},
        {5, 1, 3.99f, 0.45 / 2},
        {8, 3, 34.39f, 0.35 / 4},
        {9, 4, 2, 0.85},
        {9, 11, 8.215f, 0.08},
        {9, 12, 9, 0.05},
        {12, 0, 1, 0.9},
        {12, 8, 4.91f, 0.9 / 3},
        {13, 1, 2.71f, 1 / std::sqrt(2.71)},
        {14, 4, 2.653f, 0.5},
        {15, 0, 1, 1},
        {16, 0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(modal::baseAmp(c.model, c.i, c.r), c.want, 1e-6) << c.model << " " << c.i;
}

TEST(ModalTables, LookupsClampOrNameNothing)
{
    float a[48], b[48];
    // Numeric lookups clamp both indices: family 12 acts as 8, and family -3 with form 9 acts as
    // family 0 with form 4. The name lookups below return an empty string instead, so a wrong
    // index shows no misleading label.
    EXPECT_EQ(modalModeRatios(12, 0, 0.0f, a, 48), modalModeRatios(8, 0, 0.0f, b, 48));
    EXPECT_EQ(a[5], b[5]);
    EXPECT_EQ(modalModeRatios(-3, 9, 0.0f, a, 48), modalModeRatios(0, 4, 0.0f, b, 48));
    EXPECT_EQ(a[5], b[5]);
    EXPECT_EQ(modalFamilyExciter(12), modalFamilyExciter(8));
    EXPECT_EQ(modalFamilyExciter(-3), 0);
    EXPECT_EQ(modalFamilyExciter(2), 2);
    EXPECT_EQ(modalResonatorModel(12, 0), 5);
    EXPECT_EQ(modalResonatorModel(-3, -1), 0);
    EXPECT_STREQ(modalFamilyName(12), "");
    EXPECT_STREQ(modalFamilyName(-3), "");
    EXPECT_STREQ(modalFamilyTip(9), "");
    EXPECT_STREQ(modalFormName(8, 5), "");
    EXPECT_STREQ(modalFormName(-1, 0), "");
    EXPECT_STREQ(modalResonatorName(7), "");
    EXPECT_STREQ(modalStrikeModeName(5), "");
    EXPECT_STREQ(modalStrikeModeName(-1), "");

    EXPECT_STREQ(modalFamilyName(4), "Reed");
    EXPECT_STREQ(modalFamilyTip(6), "Struck bars: marimba, vibes, xylophone, kalimba");
    EXPECT_STREQ(modalFormName(8, 2), "Snare");
    EXPECT_EQ(modalResonatorModel(3, 2), 2); // "Stopped"
    EXPECT_STREQ(modalResonatorName(modalResonatorModel(3, 2)), "closed pipe");
    EXPECT_EQ(modalResonatorModel(8, 0), 5); // "Kettle"
    EXPECT_STREQ(modalResonatorName(5), "drum");
    EXPECT_STREQ(modalStrikeModeName(3), "Ping-Pong");

    // Every form has a model and a ratio list.
    for (int f = 0; f < modal::kNumFamilies; ++f)
        for (int k = 0; k < modal::kNumForms; ++k) {
            // Stretch 0.5 is the largest value that still adds no scatter.
            EXPECT_GT(modalModeRatios(f, k, 0.5f, a, 48), 4) << f << " " << k;
            EXPECT_NE(std::string(modalFormName(f, k)), "");
        }
}

TEST(ModalTables, DecayKnobToSeconds)
{
    EXPECT_FLOAT_EQ(modalDecaySeconds(0.0f), 0.03f);
    // The curve is exponential, 0.03 * 2000^k, since 60 / 0.03 = 2000. The knob's centre is
    // therefore the geometric mean of the two ends, about 1.342 s.
    EXPECT_NEAR(modalDecaySeconds(0.5f), 0.03 * std::sqrt(2000.0), 1e-5);
    EXPECT_NEAR(modalDecaySeconds(0.5f), 1.342f, 0.001f);
    EXPECT_FLOAT_EQ(modalDecaySeconds(1.0f), 60.0f);
    // Knob values outside 0 to 1 are held at the ends instead of extending the curve.
    EXPECT_FLOAT_EQ(modalDecaySeconds(2.0f), 60.0f);
    EXPECT_FLOAT_EQ(modalDecaySeconds(-1.0f), 0.03f);
}
