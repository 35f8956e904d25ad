/*
 * Checks the edits that change a lane's shape in place, from stamping and drawing to flipping,
 * cleaning up points and importing a wave. A typical case packs points into a lane, applies one
 * edit and compares the unpacked list; where the curve matters more than its points, evalShape
 * heights are compared instead. The name and on flag are watched too: drawing and stamping rename
 * the shape to Custom, while flips keep its name.
 */
#include "flow/ShapeTools.h"
#include "flow/ShapeLibrary.h"
#include "flow/ShapePoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace vtl::flow;

namespace {

ShaperLane laneOf(const std::vector<Pt>& pts, const char* shape = "Saw")
{
    ShaperLane l;
    l.points = pack(pts);
    l.shape = shape;
    l.on = true;
    return l;
}

void expectLanePoints(const ShaperLane& lane, const std::vector<Pt>& want, const std::string& what)
{
    const std::vector<Pt> got = unpack(lane.points);
    ASSERT_EQ(got.size(), want.size()) << what;
    EXPECT_EQ(lane.points.size() % 3, 0u) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-6) << what << " point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-6) << what << " point " << i;
        EXPECT_NEAR(got[i].bend, want[i].bend, 1e-6) << what << " point " << i;
    }
}

// Height equals x on this line, so the value at which a stamp must join the old curve can be read
// from its range.
const std::vector<Pt> kSaw{{0, 0, 0}, {1, 1, 0}};

} // namespace

TEST(ShapeToolsTest, BrushNames)
{
    const char* names[] = {"Point", "Line", "Ramp up", "Ramp down", "Square", "Triangle", "Sine", "Free draw"};
    for (int b = 0; b < 8; ++b)
        EXPECT_STREQ(brushName(Brush(b)), names[b]);
    EXPECT_STREQ(brushName(Brush(9)), "Free draw");
    EXPECT_STREQ(brushName(Brush(-2)), "Point");
}

TEST(ShapeToolsTest, StampLine)
{
    ShaperLane l = laneOf(kSaw);
    // The range arrives reversed and is put in order. The drawn part is inset by 0.0005 of the
    // width, here 0.000125, leaving room for join points that keep the old heights at 0.25 and
    // 0.5.
    stampBrush(l, Brush::Line, 0.5f, 0.25f, 0.8f);
    expectLanePoints(
        l, {{0, 0, 0}, {0.25f, 0.25f, 0}, {0.250125f, 0.8f, 0}, {0.499875f, 0.8f, 0}, {0.5f, 0.5f, 0}, {1, 1, 0}},
        "Line");
    EXPECT_EQ(l.shape, "Custom");
    EXPECT_TRUE(l.on);
}

TEST(ShapeToolsTest, StampBrushShapesAndRanges)
{
    // Each brush's points inside 0.2 .. 0.6 at height 1.7 (drawn at 1), between
    // the joins at the saw's values.
    struct Case {
        Brush brush;
        std::vector<Pt> inside;
    };
    const float lo = 0.2f;
    const float w = 0.4f;
    std::vector<Pt> sine;
    // One full sine cycle in 13 points over the inset range, starting at 0.5 and peaking at 1 for
    // i = 3.
    for (int i = 0; i <= 12; ++i)
        sine.push_back(
            {lo + w * (0.0005f + 0.999f * i / 12.0f), float(0.5 + 0.5 * std::sin(std::numbers::pi * i / 6)), 0});
    const Case cases[] = {
        {Brush::Line, {{0.2002f, 1, 0}, {0.5998f, 1, 0}}},
        {Brush::RampUp, {{0.2002f, 0, 0}, {0.5998f, 1, 0}}},
        {Brush::RampDown, {{0.2002f, 1, 0}, {0.5998f, 0, 0}}},
        {Brush::Square, {{0.2002f, 1, 0}, {0.4f, 1, 0}, {0.4002f, 0, 0}, {0.5998f, 0, 0}}},
        {Brush::Triangle, {{0.2002f, 0, 0}, {0.4f, 1, 0}, {0.5998f, 0, 0}}},
        {Brush::Sine, sine},
    };
    for (const Case& c : cases) {
        ShaperLane l = laneOf(kSaw);
        stampBrush(l, c.brush, 0.2f, 0.6f, 1.7f);
        std::vector<Pt> want{{0, 0, 0}, {0.2f, 0.2f, 0}};
        want.insert(want.end(), c.inside.begin(), c.inside.end());
        want.insert(want.end(), {{0.6f, 0.6f, 0}, {1, 1, 0}});
        expectLanePoints(l, want, brushName(c.brush));
    }

    // Stamps that change nothing, name included.
    for (Brush b : {Brush::Point, Brush::FreeDraw, Brush::Line, Brush::Sine}) {
        ShaperLane l = laneOf(kSaw);
        const ShaperLane before = l;
        // The range is only 0.00005 wide, too narrow for Line or Sine to draw in. Point and
        // FreeDraw don't stamp at any width, as the wide range below shows.
        stampBrush(l, b, 0.3f, 0.30005f, 0.5f);
        EXPECT_EQ(l, before) << brushName(b);
        if (b == Brush::Point || b == Brush::FreeDraw) {
            stampBrush(l, b, 0.1f, 0.9f, 0.5f);
            EXPECT_EQ(l, before) << brushName(b);
        }
    }

    // A range beyond the cycle is clamped; NaN reads as 0.
    ShaperLane l = laneOf(kSaw);
    stampBrush(l, Brush::Line, -0.5f, 0.2f, std::numeric_limits<float>::quiet_NaN());
    expectLanePoints(l, {{0, 0, 0}, {0.0001f, 0, 0}, {0.1999f, 0, 0}, {0.2f, 0.2f, 0}, {1, 1, 0}}, "clamped range");
}

TEST(ShapeToolsTest, StampOnEmptyLaneUsesTheVolDefault)
{
    ShaperLane l;
    // The stamp covers the first half of the first eighth. The probes from 0.07 on must match the
    // default exactly, which shows that an empty lane takes on that shape before it is stamped.
    stampBrush(l, Brush::Line, 0.0f, 0.0625f, 0.3f);
    const std::vector<float> def = defaultShape(LaneKind::Vol);
    EXPECT_NEAR(evalShape(l.points, 0.03f, 0.5f), 0.3f, 1e-6);
    for (float x : {0.07f, 0.1f, 0.3f, 0.55f, 0.9f})
        EXPECT_EQ(evalShape(l.points, x, 0.5f), evalShape(def, x, 0.5f)) << x;
}

TEST(ShapeToolsTest, FreeDraw)
{
    struct Case {
        std::vector<Pt> in;
        float x;
        float y;
        float grid;
        std::vector<Pt> out;
    };
    // A point close to the drawn x takes the new height and keeps its own x and bend; otherwise a
    // point is inserted. With grid 0.25, x = 0.3 snaps to 0.25 and the point at 0.24 is close
    // enough. Without a grid the reach is smaller: 0.002 away is taken, 0.005 is not. A negative
    // or NaN grid counts as none.
    const Case cases[] = {
        {{{0, 0, 0}, {0.24f, 0.1f, 0.3f}, {1, 1, 0}}, 0.3f, 0.9f, 0.25f, {{0, 0, 0}, {0.24f, 0.9f, 0.3f}, {1, 1, 0}}},
        {kSaw, 0.3f, 0.9f, 0.25f, {{0, 0, 0}, {0.25f, 0.9f, 0}, {1, 1, 0}}},
        {{{0, 0, 0}, {0.502f, 0.1f, 0}, {1, 1, 0}}, 0.5f, 0.7f, 0.0f, {{0, 0, 0}, {0.502f, 0.7f, 0}, {1, 1, 0}}},
        {{{0, 0, 0}, {0.505f, 0.1f, 0}, {1, 1, 0}},
         0.5f,
         0.7f,
         0.0f,
         {{0, 0, 0}, {0.5f, 0.7f, 0}, {0.505f, 0.1f, 0}, {1, 1, 0}}},
        // The first close point in list order takes the value; the ends count too.
        {kSaw, 0.002f, 0.6f, -1.0f, {{0, 0.6f, 0}, {1, 1, 0}}},
        {kSaw, 1.4f, -2.0f, 0.0f, {{0, 0, 0}, {1, 0, 0}}},
        {kSaw, 0.6f, 0.3f, std::numeric_limits<float>::quiet_NaN(), {{0, 0, 0}, {0.6f, 0.3f, 0}, {1, 1, 0}}},
    };
    for (const Case& c : cases) {
        ShaperLane l = laneOf(c.in);
        freeDraw(l, c.x, c.y, c.grid);
        expectLanePoints(l, c.out, "at " + std::to_string(c.x) + " grid " + std::to_string(c.grid));
        EXPECT_EQ(l.shape, "Custom");
    }
}

TEST(ShapeToolsTest, FlipVertical)
{
    // The bend changes sign along with the height: a positive bend bows above its chord whether
    // the segment rises or falls, so its mirror image has to bow below.
    ShaperLane l = laneOf({{0, 0.25f, 0.5f}, {1, 1, 0}});
    flipVertical(l);
    expectLanePoints(l, {{0, 0.75f, -0.5f}, {1, 0, 0}}, "once");
    EXPECT_EQ(l.shape, "Saw");
    flipVertical(l);
    expectLanePoints(l, {{0, 0.25f, 0.5f}, {1, 1, 0}}, "twice");

    // A mirrored curve is the exact mirror image.
    const ShaperLane start = laneOf({{0, 0.1f, 0.6f}, {0.4f, 0.9f, -0.3f}, {0.4f, 0.2f, 0}, {1, 0.7f, 0.8f}});
    ShaperLane flipped = start;
    flipVertical(flipped);
    for (float x = 0.0f; x <= 1.0f; x += 0.01f)
        EXPECT_NEAR(evalShape(flipped.points, x, 0.5f), 1.0f - evalShape(start.points, x, 0.5f), 1e-6) << x;
}

TEST(ShapeToolsTest, FlipHorizontal)
{
    ShaperLane l = laneOf(kSaw);
    flipHorizontal(l);
    expectLanePoints(l, {{0, 1, 0}, {1, 0, 0}}, "saw");

    // Reversing this segment gives (1 - x)^p, which the falling form 1 - x^q can't express, so the
    // flip replaces it with 16 straight pieces whose points lie on the reversed curve.
    const ShaperLane bent = laneOf({{0, 0, -0.8f}, {1, 1, 0}});
    l = bent;
    flipHorizontal(l);
    const std::vector<Pt> pts = unpack(l.points);
    ASSERT_EQ(pts.size(), 17u);
    for (const Pt& p : pts) {
        EXPECT_EQ(p.bend, 0.0f);
        EXPECT_NEAR(p.y, evalShape(bent.points, 1.0f - p.x, 0.5f), 1e-6) << p.x;
    }
    EXPECT_EQ(l.shape, "Saw");
}

TEST(ShapeToolsTest, ClearRemoveStraightenSnap)
{
    ShaperLane l = laneOf(kSaw);
    clearShape(l, false);
    expectLanePoints(l, {{0, 0.5f, 0}, {1, 0.5f, 0}}, "flat");
    EXPECT_EQ(l.shape, "Flat");
    clearShape(l, true);
    expectLanePoints(l, {{0, 1, 0}, {1, 1, 0}}, "unity");
    EXPECT_EQ(l.shape, "Unity");
    EXPECT_TRUE(l.on);

    const std::vector<Pt> hump{{0, 0, 0.3f}, {0.5f, 1, -0.4f}, {1, 0, 0}};
    // End points can't be removed, and indices outside the list are ignored.
    for (const std::vector<int>& none : {std::vector<int>{0, 2}, std::vector<int>{-1, 99}, std::vector<int>{}}) {
        l = laneOf(hump);
        removePoints(l, none);
        expectLanePoints(l, hump, "remove nothing");
    }
    l = laneOf(hump);
    // The repeated index removes one point, not two. The point before it keeps its bend, which now
    // shapes the longer segment.
    removePoints(l, {1, 1});
    expectLanePoints(l, {{0, 0, 0.3f}, {1, 0, 0}}, "remove middle");

    l = laneOf(hump);
    straightenPoints(l, {1, 7, -1});
    expectLanePoints(l, {{0, 0, 0.3f}, {0.5f, 1, 0}, {1, 0, 0}}, "straighten");

    l = laneOf({{0, 0, 0}, {0.3f, 0.2f, 0}, {0.4f, 0.8f, 0}, {1, 1, 0}});
    const ShaperLane before = l;
    snapPoints(l, 0);
    EXPECT_EQ(l, before);
    // Each x goes to the nearest quarter: 0.3 * 4 = 1.2 rounds to 1 and gives 0.25, while 1.6
    // rounds to 2 and gives 0.5.
    snapPoints(l, 4);
    expectLanePoints(l, {{0, 0, 0}, {0.25f, 0.2f, 0}, {0.5f, 0.8f, 0}, {1, 1, 0}}, "snap 4");
    // Points that meet keep their order as a vertical step.
    l = laneOf({{0, 0, 0}, {0.45f, 0.2f, 0}, {0.55f, 0.8f, 0}, {1, 1, 0}});
    snapPoints(l, 2);
    expectLanePoints(l, {{0, 0, 0}, {0.5f, 0.2f, 0}, {0.5f, 0.8f, 0}, {1, 1, 0}}, "snap 2");
}

TEST(ShapeToolsTest, ShapeFromWave)
{
    const float tri[] = {-1, 1, -1};
    ShaperLane l = laneOf(kSaw);
    // Four steps make five points, interpolated between samples: x = 0.25 falls midway between -1
    // and 1, and that 0 scales to 0.5.
    shapeFromWave(l, tri, 3, 4);
    expectLanePoints(l, {{0, 0, 0}, {0.25f, 0.5f, 0}, {0.5f, 1, 0}, {0.75f, 0.5f, 0}, {1, 0, 0}}, "triangle");
    EXPECT_EQ(l.shape, "Wave");
    EXPECT_TRUE(l.on);

    const float flat[] = {0.3f, 0.3f, 0.3f, 0.3f};
    // With no spread between the lowest and highest sample there is nothing to scale by, and the
    // result is 0. The step count of 1 is raised to 2.
    shapeFromWave(l, flat, 4, 1);
    expectLanePoints(l, {{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}}, "constant, 2 points");

    std::vector<float> sine(1000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2 * std::numbers::pi * double(i) / 999.0));
    // The step count is capped at 256, which makes 257 points.
    shapeFromWave(l, sine.data(), int(sine.size()), 1000);
    EXPECT_EQ(unpack(l.points).size(), 257u);

    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), 2, std::numeric_limits<float>::infinity(), -2};
    // Non-finite samples count as 0, and the range from -2 to 2 is then scaled to 0 to 1, so 0, 2,
    // 0, -2 become 0.5, 1, 0.5, 0.
    shapeFromWave(l, bad, 4, 3);
    expectLanePoints(l, {{0, 0.5f, 0}, {1.0f / 3, 1, 0}, {2.0f / 3, 0.5f, 0}, {1, 0, 0}}, "non-finite samples");

    const ShaperLane before = l;
    // A null buffer or fewer than two samples leaves the lane as it was, name included.
    shapeFromWave(l, nullptr, 10, 4);
    shapeFromWave(l, tri, 1, 4);
    EXPECT_EQ(l, before);
}
