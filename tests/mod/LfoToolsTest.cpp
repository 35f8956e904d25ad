/*
 * Checks the functions that edit lists of curve points and those that build new curves from random
 * numbers or a wave. The editing functions change the list in place, so a case usually begins with
 * a fresh list, applies one stroke or edit, and compares the result point by point with values
 * worked out beforehand. Points run in order of x from 0 to 1, and two points at the same x form a
 * jump.
 */
#include "mod/LfoTools.h"
#include "LfoTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace vtl::mod;

namespace {

using Points = std::vector<LfoPoint>;

using vtl::test::expectPoints;

// The base list of the editing examples.
Points base()
{
    // The left half is straight and the right half bent, since a point's bend shapes the segment
    // after it. Cutting at 0.25 therefore gives 0.5, while cutting at 0.6 gives 0.577884 instead
    // of the straight 0.8.
    return {plainPoint(0, 0), plainPoint(0.5f, 1, 0.3f), plainPoint(1, 0)};
}

Points brushed(LfoBrush brush, float x0, float y0, float x1, float y1, int steps)
{
    Points p = base();
    lfoApplyBrush(p, brush, x0, y0, x1, y1, steps);
    return p;
}

// Needs a count of at least 2, as the spacing is 1 / (count - 1). Counts above 128 start a test
// over the point limit.
Points alternating(int count)
{
    Points p;
    for (int i = 0; i < count; ++i)
        p.push_back(plainPoint(float(i) / float(count - 1), float(i % 2)));
    return p;
}

// The float draws of the reproducible generator, written out from its
// definition: xorshift64*, seeded state 0x632be59bd9b4e019 + v * golden ratio.
class Draws {
public:
    explicit Draws(uint64_t v) : s_(0x632be59bd9b4e019ull + v * 0x9e3779b97f4a7c15ull)
    {
        // Xorshift cannot leave a zero state: shifting and xoring zero gives zero again.
        if (s_ == 0)
            s_ = 1;
        step();
    }
    float next()
    {
        step();
        // The top 24 bits divided by 2^24 fit a float exactly and give a value from 0 up to but
        // not including 1.
        return float((s_ * 0x2545F4914F6CDD1Dull) >> 40) / 16777216.0f;
    }

private:
    void step()
    {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
    }
    uint64_t s_;
};

} // namespace

TEST(LfoToolsTest, ReplaceRangeKeepsBoundaryValues)
{
    // The curve arrives at 0.5 with height 1 and leaves it with 0.2. Replacing up to 0.5 must keep
    // the leaving value, and replacing from 0.5 the arriving one.
    const Points jump{plainPoint(0, 0), plainPoint(0.5f, 1), plainPoint(0.5f, 0.2f), plainPoint(1, 0)};
    Points p = jump;
    replaceRange(p, 0.25f, 0.5f, {plainPoint(0.3f, 0.9f)});
    // The value leaving 0.5 is the later point of the jump.
    expectPoints(
        p,
        {plainPoint(0, 0), plainPoint(0.25f, 0.5f), plainPoint(0.3f, 0.9f), plainPoint(0.5f, 0.2f), plainPoint(1, 0)});
    p = jump;
    replaceRange(p, 0.5f, 0.75f, {plainPoint(0.6f, 0.9f)});
    expectPoints(
        p, {plainPoint(0, 0), plainPoint(0.5f, 1), plainPoint(0.6f, 0.9f), plainPoint(0.75f, 0.1f), plainPoint(1, 0)});

    // An empty list counts as the stock sine, so the part outside the range comes from there.
    Points empty;
    replaceRange(empty, 0.0f, 0.5f, {plainPoint(0, 0.3f), plainPoint(0.5f, 0.3f)});
    const Points sine = lfoStockPoints(LfoShape::Sine);
    // The two new points, an unbent boundary point at 0.5 and the rest of the sine.
    ASSERT_EQ(empty.size(), 7u);
    EXPECT_EQ(empty[1], plainPoint(0.5f, 0.3f));
    EXPECT_EQ(empty[2], plainPoint(0.5f, 1.0f));
    EXPECT_EQ(Points(empty.begin() + 3, empty.end()), Points(sine.begin() + 5, sine.end()));
}

TEST(LfoToolsTest, LineBrush)
{
    // Old and new heights meet in a jump at each end of the stroke: at 0.3 the base curve reaches
    // 0.6 and the line starts at 0.2.
    const Points want{plainPoint(0, 0),       plainPoint(0.3f, 0.6f),      plainPoint(0.3f, 0.2f),
                      plainPoint(0.6f, 0.9f), plainPoint(0.6f, 0.577884f), plainPoint(1, 0)};
    for (int steps : {0, 4, 32})
        expectPoints(brushed(LfoBrush::Line, 0.3f, 0.2f, 0.6f, 0.9f, steps), want);
    expectPoints(brushed(LfoBrush::Line, 0.6f, 0.9f, 0.3f, 0.2f, 4), want);

    // A stroke only 0.00005 wide, the Point brush and an unknown brush number leave the list as it
    // was.
    EXPECT_EQ(brushed(LfoBrush::Line, 0.3f, 0.2f, 0.30005f, 0.9f, 4), base());
    EXPECT_EQ(brushed(LfoBrush::Point, 0.3f, 0.2f, 0.6f, 0.9f, 4), base());
    EXPECT_EQ(brushed(LfoBrush(7), 0.3f, 0.2f, 0.6f, 0.9f, 4), base());
}

TEST(LfoToolsTest, GridBrushes)
{
    // The stroke is widened to whole cells. With four steps, 0.3 to 0.6 touches the cells
    // 0.25..0.5 and 0.5..0.75, and each gets its own ramp from 0.2 to 0.9.
    const Points ramp{
        plainPoint(0, 0),       plainPoint(0.25f, 0.5f), plainPoint(0.25f, 0.2f),      plainPoint(0.5f, 0.9f),
        plainPoint(0.5f, 0.2f), plainPoint(0.75f, 0.9f), plainPoint(0.75f, 0.310265f), plainPoint(1, 0)};
    expectPoints(brushed(LfoBrush::RampUp, 0.3f, 0.2f, 0.6f, 0.9f, 4), ramp);
    expectPoints(brushed(LfoBrush::RampUp, 0.6f, 0.9f, 0.3f, 0.2f, 4), ramp);

    expectPoints(brushed(LfoBrush::RampDown, 0.3f, 0.2f, 0.6f, 0.9f, 4),
                 {plainPoint(0, 0), plainPoint(0.25f, 0.5f), plainPoint(0.25f, 0.9f), plainPoint(0.5f, 0.2f),
                  plainPoint(0.5f, 0.9f), plainPoint(0.75f, 0.2f), plainPoint(0.75f, 0.310265f), plainPoint(1, 0)});

    expectPoints(brushed(LfoBrush::Square, 0.3f, 0.2f, 0.6f, 0.9f, 4),
                 {plainPoint(0, 0), plainPoint(0.25f, 0.5f), plainPoint(0.25f, 0.9f), plainPoint(0.375f, 0.9f),
                  plainPoint(0.375f, 0.2f), plainPoint(0.5f, 0.2f), plainPoint(0.5f, 0.9f), plainPoint(0.625f, 0.9f),
                  plainPoint(0.625f, 0.2f), plainPoint(0.75f, 0.2f), plainPoint(0.75f, 0.310265f), plainPoint(1, 0)});

    expectPoints(brushed(LfoBrush::Triangle, 0.3f, 0.2f, 0.6f, 0.9f, 4),
                 {plainPoint(0, 0), plainPoint(0.25f, 0.5f), plainPoint(0.25f, 0.2f), plainPoint(0.375f, 0.9f),
                  plainPoint(0.5f, 0.2f), plainPoint(0.5f, 0.2f), plainPoint(0.625f, 0.9f), plainPoint(0.75f, 0.2f),
                  plainPoint(0.75f, 0.310265f), plainPoint(1, 0)});

    // Equal heights ramp half a unit up, at most to 1.
    const Points up = brushed(LfoBrush::RampUp, 0.3f, 0.4f, 0.6f, 0.4f, 4);
    EXPECT_NEAR(up[2].y, 0.4f, 1e-6f);
    EXPECT_NEAR(up[3].y, 0.9f, 1e-6f);
    const Points top = brushed(LfoBrush::RampUp, 0.3f, 0.8f, 0.6f, 0.8f, 4);
    EXPECT_NEAR(top[2].y, 0.8f, 1e-6f);
    EXPECT_EQ(top[3].y, 1.0f);

    const Points whole{plainPoint(0, 0.9f), plainPoint(0.5f, 0.9f), plainPoint(0.5f, 0.2f), plainPoint(1, 0.2f)};
    expectPoints(brushed(LfoBrush::Square, 0.3f, 0.2f, 0.6f, 0.9f, 0), whole);
    expectPoints(brushed(LfoBrush::Square, 0.3f, 0.2f, 0.6f, 0.9f, 1), whole);

    // The step count is held to 32, so asking for 40 gives cells 1/32 wide and the second one
    // starts at index 4.
    const Points fine = brushed(LfoBrush::Square, 0.0f, 0.2f, 1.0f, 0.9f, 40);
    ASSERT_EQ(fine.size(), 128u); // 32 cells of 4 points
    EXPECT_NEAR(fine[4].x, 1.0f / 32.0f, 1e-7f);
    EXPECT_EQ(fine.back().x, 1.0f);
}

TEST(LfoToolsTest, SineBrushFollowsRaisedCosine)
{
    // One cell over the whole range reproduces the stock points.
    EXPECT_EQ(brushed(LfoBrush::Sine, 0.0f, 0.0f, 1.0f, 1.0f, 1), lfoStockPoints(LfoShape::Sine));

    // Two cells between 0.2 and 0.6: a scaled raised cosine in each.
    const Points p = brushed(LfoBrush::Sine, 0.0f, 0.6f, 1.0f, 0.2f, 2);
    ASSERT_EQ(p.size(), 18u);
    for (int i = 0; i <= 200; ++i) {
        const double x = i / 200.0;
        const double phase = std::fmod(x * 2.0, 1.0);
        const double want = 0.2 + 0.4 * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * phase));
        // Bent segments only approximate a cosine, so the tolerance is 1.5 percent of the 0.4
        // height range.
        EXPECT_NEAR(lfoPointsEval(p.data(), int(p.size()), float(x)), want, 0.4 * 0.015) << x;
    }
}

TEST(LfoToolsTest, PointLimitCutsGridBrushesOnly)
{
    Points grid = alternating(201);
    EXPECT_FALSE(lfoApplyBrush(grid, LfoBrush::RampUp, 0.1f, 0.2f, 0.2f, 0.9f, 4));
    ASSERT_EQ(grid.size(), 128u);
    EXPECT_LT(grid.back().x, 1.0f); // the tail is cut, not pinned again
    EXPECT_EQ(grid[0], plainPoint(0, 0.2f));

    // A line over the limit also returns false, but its points are kept up to x = 1.
    Points line = alternating(201);
    EXPECT_FALSE(lfoApplyBrush(line, LfoBrush::Line, 0.1f, 0.2f, 0.2f, 0.9f, 4));
    EXPECT_GT(line.size(), 128u);
    EXPECT_EQ(line.back().x, 1.0f);

    // Strokes that end at 128 points or fewer report that they fit.
    Points fits = alternating(100);
    EXPECT_TRUE(lfoApplyBrush(fits, LfoBrush::Square, 0.1f, 0.2f, 0.6f, 0.9f, 4));
    EXPECT_LE(fits.size(), 128u);
    Points point = base();
    EXPECT_TRUE(lfoApplyBrush(point, LfoBrush::Point, 0.1f, 0.2f, 0.6f, 0.9f, 4));
}

TEST(LfoToolsTest, DrawSteps)
{
    Points p = base();
    // With eight steps, 0.3 lies in the cell starting at 0.25 and 0.55 in the one ending at 0.625,
    // so a single flat piece spans three cells.
    lfoDrawSteps(p, 0.3f, 0.55f, 0.7f, 8);
    expectPoints(p,
                 {plainPoint(0, 0), plainPoint(0.25f, 0.5f), plainPoint(0.25f, 0.7f), plainPoint(0.625f, 0.7f),
                  plainPoint(0.625f, 0.524266f), plainPoint(1, 0)});
    Points reversed = base();
    lfoDrawSteps(reversed, 0.55f, 0.3f, 0.7f, 8);
    EXPECT_EQ(reversed, p);

    p = base();
    lfoDrawSteps(p, 0.3f, 0.55f, 1.7f, 8);
    EXPECT_EQ(p[2].y, 1.0f);
    EXPECT_EQ(p[3].y, 1.0f);

    p = base();
    lfoDrawSteps(p, 0.3f, 0.55f, 0.7f, 1);
    expectPoints(p, {plainPoint(0, 0.7f), plainPoint(1, 0.7f)});

    Points many = alternating(201);
    lfoDrawSteps(many, 0.1f, 0.2f, 0.5f, 32);
    EXPECT_GT(many.size(), 128u);
}

TEST(LfoToolsTest, SnapToGrid)
{
    LfoPoint modulated = plainPoint(0.93f, 0.66f, 0.5f);
    modulated.ySource = 3;
    modulated.yAmount = 0.4f;
    Points p{plainPoint(0.1f, 0.33f, 0.2f), plainPoint(0.37f, 0.81f, -0.4f), plainPoint(0.37f, 0.2f), modulated};
    // Both axes round to quarters: x = 0.37 * 4 = 1.48 becomes 1, or 0.25. Bend and modulation
    // settings stay untouched.
    lfoSnapToGrid(p, 4, 4);
    expectPoints(p,
                 {plainPoint(0, 0.25f, 0.2f), plainPoint(0.25f, 0.75f, -0.4f), plainPoint(0.25f, 0.25f),
                  plainPoint(1, 0.75f, 0.5f)});
    EXPECT_EQ(p[3].ySource, 3);
    EXPECT_EQ(p[3].yAmount, 0.4f);

    // Counts clamp to 2..32: x to halves, y to 32nds.
    Points q{plainPoint(0.3f, 0.52f)};
    // y = 0.52 * 32 = 16.64 rounds to 17, or 0.53125, and the lone point then gains end points of
    // the same height.
    lfoSnapToGrid(q, 1, 100);
    expectPoints(q, {plainPoint(0, 0.53125f), plainPoint(0.5f, 0.53125f), plainPoint(1, 0.53125f)});

    // Halves round away from zero.
    Points r{plainPoint(0, 0.5f), plainPoint(1, 0.5f)};
    lfoSnapToGrid(r, 2, 3);
    EXPECT_NEAR(r[0].y, 0.666667f, 1e-6f);
}

TEST(LfoToolsTest, RandomShapes)
{
    expectPoints(lfoRandomShape(LfoRandomKind::Flat, 7, 1, 1),
                 {plainPoint(0, 0), plainPoint(0.5f, 0), plainPoint(0.5f, 1), plainPoint(1, 1)});

    for (uint32_t seed : {1u, 7u, 123456u}) {
        const Points curve = lfoRandomShape(LfoRandomKind::Curve, seed, 40, 8);
        // 40 steps are limited to 32, and one closing point at x = 1 repeats the first height so
        // the curve loops without a jump.
        ASSERT_EQ(curve.size(), 33u);
        EXPECT_EQ(curve.back().x, 1.0f);
        EXPECT_EQ(curve.back().y, curve.front().y);
        for (size_t i = 0; i + 1 < curve.size(); ++i) {
            EXPECT_NEAR(curve[i].x, float(i) / 32.0f, 1e-7f);
            EXPECT_LE(std::abs(curve[i].bend), 0.8f);
        }
        EXPECT_EQ(lfoRandomShape(LfoRandomKind(9), seed, 40, 8), curve);

        for (LfoRandomKind kind : {LfoRandomKind::Flat, LfoRandomKind::Curve, LfoRandomKind::Both}) {
            const Points a = lfoRandomShape(kind, seed, 16, 5);
            EXPECT_EQ(a, lfoRandomShape(kind, seed, 16, 5));
            EXPECT_NE(a, lfoRandomShape(kind, seed + 1, 16, 5));
            EXPECT_EQ(a.front().x, 0.0f);
            EXPECT_EQ(a.back().x, 1.0f);
            for (const LfoPoint& pt : a) {
                EXPECT_GE(pt.y, 0.0f);
                EXPECT_LE(pt.y, 1.0f);
            }
        }
        // "Both": a first draw per step picks a flat step (below 0.5) or a bent point.
        Draws d(seed);
        Points want;
        for (int i = 0; i < 6; ++i) {
            const float x = float(i) / 6.0f;
            if (d.next() < 0.5f) {
                const float y = std::round(3.0f * d.next()) / 3.0f;
                want.insert(want.end(), {plainPoint(x, y), plainPoint(float(i + 1) / 6.0f, y)});
            } else {
                // The height is drawn in its own statement because C++ leaves the evaluation order
                // of function arguments open, and the bend has to take the draw after it.
                const float y = d.next();
                want.push_back(plainPoint(x, y, (2.0f * d.next() - 1.0f) * 0.8f));
            }
        }
        // A flat last step already ends at x = 1; a bent one needs a closing point.
        if (want.back().x < 1.0f)
            want.push_back(plainPoint(1.0f, want.front().y));
        compact(want);
        pinEnds(want);
        expectPoints(lfoRandomShape(LfoRandomKind::Both, seed, 6, 3), want);

        // Flat steps sit on the level grid.
        for (const LfoPoint& pt : lfoRandomShape(LfoRandomKind::Flat, seed, 16, 5))
            EXPECT_NEAR(pt.y * 5.0f, std::round(pt.y * 5.0f), 1e-5f);
    }
}

TEST(LfoToolsTest, PatternFromWave)
{
    float cycle[16];
    for (int k = 0; k < 16; ++k)
        cycle[k] = float(std::sin(2.0 * std::numbers::pi * k / 16.0));
    // The result is stretched to fill 0..1 and its last point repeats the first, so four of the
    // five heights are independent.
    const LfoPattern p = lfoPatternFromWave(cycle, 16, 5);
    EXPECT_EQ(p.shape, int(LfoShape::Custom));
    EXPECT_EQ(p.name, "Wave");
    EXPECT_EQ(p.loopback, -1.0f);
    EXPECT_EQ(p.bits, 0);
    EXPECT_TRUE(p.path.empty());
    expectPoints(p.points,
                 {plainPoint(0, 0.400544f), plainPoint(0.25f, 1), plainPoint(0.5f, 0.599456f), plainPoint(0.75f, 0),
                  plainPoint(1, 0.400544f)});

    expectPoints(lfoPatternFromWave(cycle, 16, 1).points, {plainPoint(0, 0.5f), plainPoint(1, 0.5f)});
    const LfoPattern dense = lfoPatternFromWave(cycle, 16, 500);
    ASSERT_EQ(dense.points.size(), 128u);
    EXPECT_EQ(dense.points.back().x, 1.0f);

    // A constant wave has no range to stretch, so its points land on 0.5.
    const float flat[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    for (const LfoPoint& pt : lfoPatternFromWave(flat, 4, 8).points)
        EXPECT_EQ(pt.y, 0.5f);
    const Points sine = lfoStockPoints(LfoShape::Sine);
    EXPECT_EQ(lfoPatternFromWave(nullptr, 16, 5).points, sine);
    EXPECT_EQ(lfoPatternFromWave(cycle, 0, 5).points, sine);

    // A non-finite sample counts as silence instead of spreading through the averages.
    float broken[16];
    std::copy(std::begin(cycle), std::end(cycle), broken);
    broken[3] = std::nanf("");
    for (const LfoPoint& pt : lfoPatternFromWave(broken, 16, 9).points) {
        EXPECT_GE(pt.y, 0.0f);
        EXPECT_LE(pt.y, 1.0f);
    }
}
