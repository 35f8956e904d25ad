#include "osc/Unison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using vtl::osc::FrameParams;
using vtl::osc::UnisonCopy;
using vtl::osc::unisonLayout;

namespace {

std::vector<UnisonCopy> layout(const FrameParams& f, uint32_t seed = 5)
{
    UnisonCopy out[16];
    const int n = unisonLayout(f, seed, out);
    return std::vector<UnisonCopy>(out, out + n);
}

} // namespace

// For every count the copies keep constant power (sum of gL^2 + gR^2 is 2, a
// centred single copy at 1 and 1) and mirror around the centre.
TEST(UnisonTest, LayoutIsConstantPowerAndSymmetric)
{
    struct Setting {
        float detune, range, blend, width;
    };
    const Setting settings[] = {{0.25f, 50.0f, 0.5f, 0.5f},
                                {1.0f, 1200.0f, 0.0f, 1.0f},
                                {0.6f, 4800.0f, 1.0f, -1.0f},
                                {0.1f, 5.0f, 0.8f, 0.3f}};
    for (const Setting& s : settings) {
        for (int n = 1; n <= 16; ++n) {
            SCOPED_TRACE(testing::Message() << "n " << n << " blend " << s.blend << " width " << s.width);
            FrameParams f;
            f.uniVoices = n;
            f.uniDetune = s.detune;
            f.uniRange = s.range;
            f.uniBlend = s.blend;
            f.uniWidth = s.width;
            const auto c = layout(f);
            ASSERT_EQ(int(c.size()), n);
            double power = 0.0;
            for (const UnisonCopy& u : c)
                power += double(u.gainL) * u.gainL + double(u.gainR) * u.gainR;
            EXPECT_NEAR(power, 2.0, 1e-5);
            for (int i = 0; i < n; ++i) {
                const UnisonCopy& a = c[size_t(i)];
                const UnisonCopy& b = c[size_t(n - 1 - i)];
                EXPECT_NEAR(double(a.ratio) * b.ratio, 1.0, 1e-5) << i;
                EXPECT_NEAR(a.gainL, b.gainR, 1e-5) << i;
                EXPECT_NEAR(a.gainR, b.gainL, 1e-5) << i;
                EXPECT_GE(a.phase, 0.0f);
                EXPECT_LT(a.phase, 1.0f);
            }
        }
    }
}

TEST(UnisonTest, StackSemitones)
{
    struct Case {
        int mode, n;
        std::vector<float> expect;
    };
    const Case cases[] = {
        {0, 4, {0, 0, 0, 0}},     {1, 5, {0, 12, 0, 12, 0}},
        {2, 4, {0, 12, 24, 0}},   {3, 6, {0, 12, 24, 36, 0, 12}},
        {4, 4, {0, 7, 12, 0}},    {5, 6, {0, 7, 12, 19, 24, 0}},
        {6, 4, {0, 7, 12, 19}},   {6, 8, {0, 7, 12, 19, 24, 31, 36, 0}},
        {7, 4, {0, -12, -12, 0}}, {7, 5, {0, 0, -12, 0, 0}},
        {7, 2, {-12, -12}},       {7, 1, {0}},
        {8, 3, {0, -24, 0}},      {8, 1, {0}},
        {9, 3, {0, 0, 0}},        {-1, 3, {0, 0, 0}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < c.n; ++i)
            EXPECT_EQ(vtl::osc::stackSemitones(c.mode, i, c.n), c.expect[size_t(i)])
                << "mode " << c.mode << " n " << c.n << " copy " << i;

    // The stack transposes the copies' ratios on top of the detune.
    FrameParams f;
    f.uniVoices = 4;
    f.uniDetune = 0.0f;
    f.uniStack = 7;
    const auto c = layout(f);
    EXPECT_FLOAT_EQ(c[0].ratio, 1.0f);
    EXPECT_FLOAT_EQ(c[1].ratio, 0.5f);
    EXPECT_FLOAT_EQ(c[2].ratio, 0.5f);
    EXPECT_FLOAT_EQ(c[3].ratio, 1.0f);
}

TEST(UnisonTest, LayoutEdgeCases)
{
    FrameParams f;
    f.uniVoices = 0;
    EXPECT_EQ(layout(f).size(), 1u);
    f.uniVoices = -4;
    EXPECT_EQ(layout(f).size(), 1u);
    f.uniVoices = 17;
    EXPECT_EQ(layout(f).size(), 16u);

    // One copy ignores detune, stack, blend and width.
    f = FrameParams();
    f.uniVoices = 1;
    f.uniDetune = 1.0f;
    f.uniStack = 8;
    f.uniBlend = 0.0f;
    f.uniWidth = -1.0f;
    auto c = layout(f);
    EXPECT_EQ(c[0].ratio, 1.0f);
    EXPECT_NEAR(c[0].gainL, 1.0f, 1e-6);
    EXPECT_NEAR(c[0].gainR, 1.0f, 1e-6);

    // Two copies at full detune over 50 cents: -25 and +25 cents; the range is
    // held to 5..4800.
    struct Range {
        float range, cents;
    };
    for (const Range r : {Range{50.0f, 25.0f}, Range{1.0f, 2.5f}, Range{9999.0f, 2400.0f}}) {
        f = FrameParams();
        f.uniVoices = 2;
        f.uniDetune = 1.0f;
        f.uniRange = r.range;
        c = layout(f);
        EXPECT_NEAR(c[0].ratio, std::exp2(-r.cents / 1200.0), 1e-6) << r.range;
        EXPECT_NEAR(c[1].ratio, std::exp2(r.cents / 1200.0), 1e-6) << r.range;
    }

    // Blend 0 with three copies: only the centre sounds.
    f = FrameParams();
    f.uniVoices = 3;
    f.uniBlend = 0.0f;
    c = layout(f);
    EXPECT_NEAR(c[1].gainL, 1.0f, 1e-6);
    EXPECT_NEAR(c[1].gainR, 1.0f, 1e-6);
    EXPECT_EQ(c[0].gainL, 0.0f);
    EXPECT_EQ(c[2].gainR, 0.0f);
    // Blend 1: the centre keeps weight 0.001 against 2 for the outer copies.
    f.uniBlend = 1.0f;
    c = layout(f);
    EXPECT_NEAR(c[1].gainL, 0.001 / std::sqrt(8.000001), 1e-7);
    // Two copies at blend 0 are both outermost: they sound at equal weights
    // (as just above 0) instead of falling silent.
    f.uniVoices = 2;
    f.uniBlend = 0.0f;
    f.uniWidth = 0.0f;
    c = layout(f);
    EXPECT_NEAR(c[0].gainL, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(c[1].gainR, std::sqrt(0.5f), 1e-6);

    // Width -1 mirrors the spread: the first copy goes right.
    f = FrameParams();
    f.uniVoices = 2;
    f.uniWidth = -1.0f;
    c = layout(f);
    EXPECT_NEAR(c[0].gainL, 0.0f, 1e-6);
    EXPECT_NEAR(c[0].gainR, 1.0f, 1e-6);
    EXPECT_NEAR(c[1].gainL, 1.0f, 1e-6);

    // Start phases: Phase 90 with no randomness is a quarter cycle; 360 is 0.
    f = FrameParams();
    f.uniVoices = 4;
    f.phase = 90.0f;
    for (const UnisonCopy& u : layout(f))
        EXPECT_FLOAT_EQ(u.phase, 0.25f);
    f.phase = 360.0f;
    for (const UnisonCopy& u : layout(f))
        EXPECT_FLOAT_EQ(u.phase, 0.0f);
}

TEST(UnisonTest, RandomPhasesAreReproduciblePerSeed)
{
    FrameParams f;
    f.uniVoices = 8;
    f.rand = 1.0f;
    const auto a = layout(f, 42);
    const auto b = layout(f, 42);
    const auto other = layout(f, 43);
    int differ = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].phase, b[i].phase);
        differ += a[i].phase != other[i].phase;
        if (i > 0) {
            EXPECT_NE(a[i].phase, a[0].phase); // each copy draws its own phase
        }
    }
    EXPECT_GT(differ, 6);
    // Only the randomness depends on the seed.
    f.rand = 0.0f;
    EXPECT_EQ(layout(f, 1)[3].phase, layout(f, 2)[3].phase);
}

TEST(UnisonTest, CutHarmonics)
{
    struct Case {
        float x, low, high;
    };
    const Case cases[] = {
        {-1.0f, 0.0f, 1.0f},
        {0.0f, 0.0f, 1.0f},
        {0.001f, 0.0f, std::exp2(0.009f)},
        {0.5f, 16.0f, std::exp2(4.5f)},
        {0.999f, std::exp2(7.992f), 0.0f},
        {1.0f, 256.0f, 0.0f},
        {3.0f, 256.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(vtl::osc::lowCutHarmonic(c.x), c.low) << c.x;
        EXPECT_FLOAT_EQ(vtl::osc::highCutHarmonic(c.x), c.high) << c.x;
    }
}
