/*
 * Checks the LFO curve functions against hand-worked numbers. Stock shapes are read both as
 * formulas over one cycle and as lists of points, and the point evaluator links the two: the
 * fitted sine must follow the raised cosine when evaluated. The remaining tests cover functions
 * that rewrite point lists by pinning the ends, dropping redundant points, converting flat triples
 * and mirroring. A point's bend belongs to the segment that starts at it, which the flips have to
 * respect.
 */
#include "mod/LfoCurves.h"
#include "LfoTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace vtl::mod;

namespace {

using vtl::test::pt;

using vtl::test::expectPoints;

using vtl::test::raised;

} // namespace

TEST(LfoCurvesTest, StockValues)
{
    for (float x : {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f}) {
        EXPECT_NEAR(lfoStockValue(LfoShape::Sine, x), raised(x), 1e-6);
        EXPECT_FLOAT_EQ(lfoStockValue(LfoShape::Tri, x), x < 0.5f ? 2 * x : 2 - 2 * x);
        EXPECT_FLOAT_EQ(lfoStockValue(LfoShape::Saw, x), x);
        EXPECT_FLOAT_EQ(lfoStockValue(LfoShape::SawDown, x), 1 - x);
        EXPECT_EQ(lfoStockValue(LfoShape::Rand, x), 0.5f);
    }
    // The high half excludes 0.5 itself. Below, x outside 0 to 1 is clamped, not wrapped: a
    // wrapped 3.0 would read 0 on the saw.
    EXPECT_EQ(lfoStockValue(LfoShape::Square, 0.4999f), 1.0f);
    EXPECT_EQ(lfoStockValue(LfoShape::Square, 0.5f), 0.0f);
    EXPECT_EQ(lfoStockValue(LfoShape::Saw, 3.0f), 1.0f);
    EXPECT_EQ(lfoStockValue(LfoShape::Saw, -3.0f), 0.0f);
}

TEST(LfoCurvesTest, PointEvaluation)
{
    EXPECT_NEAR(lfoPointsEval(nullptr, 0, 0.25f), 0.5f, 1e-6f);
    EXPECT_EQ(lfoPointsEval(nullptr, 0, -1.0f), 0.0f);
    EXPECT_NEAR(lfoPointsEval(nullptr, 0, 2.0f), 0.0f, 1e-6f);

    const LfoPoint single[] = {pt(0.3f, 0.7f)};
    for (float x : {-1.0f, 0.0f, 0.5f, 2.0f})
        EXPECT_EQ(lfoPointsEval(single, 1, x), 0.7f);

    const std::vector<LfoPoint> sq = lfoStockPoints(LfoShape::Square);
    // Where two points share an x, the earlier one wins at exactly that x, so this gives 1 at 0.5
    // where lfoStockValue gives 0.
    EXPECT_EQ(lfoPointsEval(sq.data(), 4, 0.5f), 1.0f);
    EXPECT_EQ(lfoPointsEval(sq.data(), 4, 0.5001f), 0.0f);

    // Bent segments: y0 + dy * t^(2^(-3 b)).
    const LfoPoint bent[] = {pt(0.0f, 0.0f, 0.5f), pt(0.5f, 1.0f, -0.5f), pt(1.0f, 0.0f)};
    // Bend 0.5 gives the exponent 2^-1.5 = 0.354, and 0.5^0.354 = 0.783. On the way down bend -0.5
    // gives 2.83, and 1 - 0.5^2.83 = 0.859.
    EXPECT_NEAR(lfoPointsEval(bent, 3, 0.25f), std::pow(0.5, std::pow(2.0, -1.5)), 1e-5);
    EXPECT_NEAR(lfoPointsEval(bent, 3, 0.25f), 0.7826f, 1e-4f);
    EXPECT_NEAR(lfoPointsEval(bent, 3, 0.75f), 0.8592f, 1e-4f);

    // Bend 0 is exactly linear.
    const LfoPoint lin[] = {pt(0.0f, 0.2f), pt(1.0f, 0.9f)};
    for (float x : {0.1f, 0.37f, 0.93f})
        EXPECT_EQ(lfoPointsEval(lin, 2, x), 0.2f + (0.9f - 0.2f) * ((x - 0.0f) / 1.0f));
}

TEST(LfoCurvesTest, StockPointsAndSineFit)
{
    expectPoints(lfoStockPoints(LfoShape::Tri), {pt(0, 0), pt(0.5f, 1), pt(1, 0)});
    expectPoints(lfoStockPoints(LfoShape::SawDown), {pt(0, 1), pt(1, 0)});
    EXPECT_TRUE(lfoStockPoints(LfoShape::Rand).empty());

    const std::vector<LfoPoint> sine = lfoStockPoints(LfoShape::Sine);
    ASSERT_EQ(sine.size(), 9u);
    const float bends[] = {-0.32f, -0.05f, 0.05f, 0.27f};
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(sine[size_t(k)].x, k / 8.0, 1e-7);
        EXPECT_NEAR(sine[size_t(k)].bend, bends[k % 4], 1e-6f) << k;
    }
    EXPECT_EQ(sine[8].bend, 0.0f);
    // The fitted curve stays close to the raised cosine everywhere.
    for (int j = 0; j <= 256; ++j) {
        const float x = j / 256.0f;
        ASSERT_NEAR(lfoPointsEval(sine.data(), 9, x), raised(x), 0.02) << x;
    }
}

TEST(LfoCurvesTest, NormalFormAndCompact)
{
    // Points with equal x keep their given order (0.2 before 0.7 at x 0.5), and each added end
    // copies the y of its nearest point.
    std::vector<LfoPoint> a = {pt(0.5f, 0.2f), pt(0.2f, 0.9f), pt(0.5f, 0.7f), pt(0.3f, 0.1f)};
    pinEnds(a);
    expectPoints(a, {pt(0, 0.9f), pt(0.2f, 0.9f), pt(0.3f, 0.1f), pt(0.5f, 0.2f), pt(0.5f, 0.7f), pt(1, 0.7f)});

    std::vector<LfoPoint> b = {pt(0.4f, 0.3f, 0.5f)};
    pinEnds(b);
    expectPoints(b, {pt(0, 0.3f), pt(0.4f, 0.3f, 0.5f), pt(1, 0.3f)});

    std::vector<LfoPoint> empty;
    pinEnds(empty);
    expectPoints(empty, {pt(0, 0.5f), pt(1, 0.5f)});

    // The points at 0.2 and 0.4 add nothing to a straight flat run and go. The bent point at 0.6
    // stays, as does the one ending its segment, and 0.9 stays for its source alone.
    std::vector<LfoPoint> c = {pt(0, 0.5f),    pt(0.2f, 0.5f), pt(0.4f, 0.5f), pt(0.6f, 0.5f, 0.3f),
                               pt(0.8f, 0.5f), pt(0.9f, 0.5f), pt(1, 0.5f)};
    c[5].xSource = 3;
    compact(c);
    expectPoints(c, {pt(0, 0.5f), pt(0.6f, 0.5f, 0.3f), pt(0.8f, 0.5f), pt(0.9f, 0.5f), pt(1, 0.5f)});
    EXPECT_EQ(c[3].xSource, 3);
}

TEST(LfoCurvesTest, Triples)
{
    // Two whole triples are read and the two leftover numbers ignored. Values are clamped, then
    // sorted, so (-0.2, 0.3, -3) becomes the start point (0, 0.3, -1) and only the end at 1 must
    // be added.
    expectPoints(lfoPointsFromTriples({0.5f, 1.5f, 2.0f, -0.2f, 0.3f, -3.0f, 0.9f, 0.1f}),
                 {pt(0, 0.3f, -1), pt(0.5f, 1, 1), pt(1, 1)});
    expectPoints(lfoPointsFromTriples({0.5f, 0.2f}), {pt(0, 0.5f), pt(1, 0.5f)});
    EXPECT_EQ(lfoPointsToTriples({pt(0, 0.5f, 0.1f), pt(1, 0.2f, -0.3f)}),
              (std::vector<float>{0, 0.5f, 0.1f, 1, 0.2f, -0.3f}));

    std::vector<float> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back(0.1f + 0.8f * i / 199.0f);
        many.insert(many.end(), {0.5f, 0.0f});
    }
    EXPECT_EQ(lfoPointsFromTriples(many).size(), 130u); // 128 read, two ends pinned
}

TEST(LfoCurvesTest, Flips)
{
    std::vector<LfoPoint> pts = {pt(0.1f, 0.33f, 0.2f), pt(0.37f, 0.81f, -0.4f), pt(0.37f, 0.2f),
                                 pt(0.93f, 0.66f, 0.5f)};
    pts[1].ySource = 7;
    std::vector<LfoPoint> h = pts;
    lfoFlipHorizontal(h);
    // Reversing the order makes each segment start at its former end, so its bend moves to that
    // point and changes sign. The last point's bend of 0.5 shapes no segment and is lost, which is
    // why it is 0 after two flips. Sources travel with their point.
    expectPoints(h, {pt(0.07f, 0.66f), pt(0.63f, 0.2f, 0.4f), pt(0.63f, 0.81f, -0.2f), pt(0.9f, 0.33f)});
    EXPECT_EQ(h[2].ySource, 7);

    std::vector<LfoPoint> v = pts;
    lfoFlipVertical(v);
    expectPoints(v, {pt(0.1f, 0.67f, 0.2f), pt(0.37f, 0.19f, -0.4f), pt(0.37f, 0.8f), pt(0.93f, 0.34f, 0.5f)});

    // Mirroring twice restores the curve's values.
    std::vector<LfoPoint> twice = pts;
    lfoFlipHorizontal(twice);
    lfoFlipHorizontal(twice);
    expectPoints(twice, {pt(0.1f, 0.33f, 0.2f), pt(0.37f, 0.81f, -0.4f), pt(0.37f, 0.2f), pt(0.93f, 0.66f)});

    std::vector<LfoPoint> none;
    lfoFlipHorizontal(none);
    lfoFlipVertical(none);
    EXPECT_TRUE(none.empty());
}

TEST(LfoCurvesTest, DefaultPath)
{
    const std::vector<float> p = lfoDefaultPath();
    ASSERT_EQ(p.size(), 64u);
    EXPECT_FLOAT_EQ(p[0], 0.5f);
    EXPECT_FLOAT_EQ(p[1], 0.6f);
    for (float v : p) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}
