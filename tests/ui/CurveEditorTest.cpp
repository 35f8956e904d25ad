/*
 * Drives a curve editor with simulated mouse gestures and direct calls, then compares the point
 * list it leaves behind with one worked out by hand. The editor reads its points through `points`
 * and hands changes back through `store`; both lead to an Owner, which also counts the begin, end,
 * store and reset callbacks. Two tests walk through a table of cases on a single editor, so owner
 * and settings are set again for each row. Mouse positions are mostly written in curve units from
 * 0 to 1 and turned into plot pixels by px().
 */
#include "ui/cards/CurveEditor.h"

#include "core/DrawnCurve.h"
#include "ui/CardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vtl::test {
namespace {

using ui::cards::CurveEditor;
using CurvePoints = CurveEditor::Points;

// The owner of an editor: keeps the points, evaluates them as a drawn curve
// and counts every callback; a store outside begin/end is a fault.
struct Owner {
    CurvePoints stored;
    std::function<float(float)> curve; // replaces the drawn curve's value when set
    int begins = 0, ends = 0, stores = 0, resets = 0;
    // True between onBegin and onEnd, so a store at the wrong moment or a nested begin fails right
    // where it happens.
    bool open = false;

    // The callbacks capture this owner by address, so it must not move while the editor can still
    // call them. Assigning a fresh Owner to the same object clears the lists and counts but leaves
    // that address valid.
    void attach(CurveEditor& e)
    {
        e.points = [this] { return stored; };
        e.valueAt = [this](float x) {
            if (curve)
                return curve(x);
            // Built anew from the stored list on each call, so the value follows the latest store
            // without a cache to refresh.
            DrawnCurve c;
            for (const auto& p : stored)
                c.points.push_back({p.x, p.y, p.bend});
            return c.eval(x);
        };
        e.store = [this](const CurvePoints& p) {
            EXPECT_TRUE(open) << "store outside a gesture";
            ++stores;
            stored = p;
        };
        e.onBegin = [this] {
            EXPECT_FALSE(open) << "begin twice";
            open = true;
            ++begins;
        };
        e.onEnd = [this] {
            EXPECT_TRUE(open) << "end without begin";
            open = false;
            ++ends;
        };
        e.onReset = [this] {
            // Clears the list directly, so a reset does not count as a store.
            ++resets;
            stored.clear();
        };
    }
};

// The default tolerance leaves room for the rounding of positions that went from curve units to
// pixels and back.
void expectPoints(const CurvePoints& actual, const CurvePoints& expected, float tolerance = 1.0e-5f)
{
    // Stops this helper before the loop could index past the shorter list; the caller still goes
    // on with its next row.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].x, expected[i].x, tolerance);
        EXPECT_NEAR(actual[i].y, expected[i].y, tolerance);
        EXPECT_NEAR(actual[i].bend, expected[i].bend, tolerance);
    }
}

// An editor of 536 x 536 pixels on the editor's canvas: a plot of 500 x 500.
class CurveEditorTest : public CardFixture {
protected:
    void SetUp() override
    {
        // 536 pixels are the 500 of the plot plus a margin of 18 on both sides, the numbers px()
        // relies on. Another size would shift every gesture off its target.
        place(curveEditor, {100, 120, 536, 536});
        owner.attach(curveEditor);
    }

    // Turns curve units into editor pixels. Height is flipped because pixel rows count downwards:
    // px(0.3, 0.3) is (18 + 150, 18 + 350) = (168, 368).
    static juce::Point<float> px(float x, float y) { return {18.0f + 500.0f * x, 18.0f + 500.0f * (1.0f - y)}; }

    CurveEditor curveEditor;
    Owner owner;
};

// Lists of 32 points on the free-draw raster (x = i/31) at height 0.5,
// without the columns in `gaps`, with `extra` points added.
CurvePoints raster(std::vector<int> gaps = {}, CurvePoints extra = {})
{
    CurvePoints pts;
    for (int i = 0; i < 32; ++i)
        if (std::find(gaps.begin(), gaps.end(), i) == gaps.end())
            pts.push_back({float(i) / 31.0f, 0.5f, 0.0f});
    for (const auto& p : extra)
        pts.push_back(p);
    // Extra points were appended at the end and have to move to their place by x. With column 10
    // left out and 0.99 added, the list has 31 + 1 = 32 points again, and 0.99 sits between column
    // 30 (0.968) and column 31 (1).
    std::sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    return pts;
}

TEST_F(CurveEditorTest, GesturesOnStoredLists)
{
    using Editor = CurveEditor;
    const CurvePoints straight{{0.0f, 0.0f}, {1.0f, 1.0f}};
    const CurvePoints three{{0.0f, 0.0f}, {0.3f, 0.3f}, {1.0f, 1.0f}};
    const CurvePoints four{{0.0f, 0.0f}, {0.4f, 0.4f}, {0.6f, 0.6f}, {1.0f, 1.0f}};
    // Samples f at x = 0, 1/8 ... 1, so index 4 is x = 0.5. It takes a plain function pointer,
    // which only a lambda without captures converts to.
    const auto nine = [](float (*f)(float)) {
        CurvePoints pts;
        for (int i = 0; i <= 8; ++i)
            pts.push_back({float(i) / 8.0f, f(float(i) / 8.0f), 0.0f});
        return pts;
    };
    const auto square = [](float x) { return x * x; };
    const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
    const auto column = [](int i) { return float(i) / 31.0f; };
    auto rewritten = raster();
    // The click lands 0.006 right of column 16, less than a fifth of the column spacing of 1/31.
    // The expected x is still the column's own, with only the height taken from the mouse.
    rewritten[16] = {column(16), 0.9f, 0.0f};

    struct Case {
        std::string name;
        CurvePoints start;
        std::function<void(Editor&, Owner&)> setup;
        std::function<void(UiDriver&, Editor&)> act;
        CurvePoints expected;
        // Drags that move something use -1, which leaves open how often the editor stores on the
        // way. Clicks and gestures without effect give the exact number.
        int stores; // -1: any number
        // A pair may come without a store: the double click on a two-point list expects two pairs
        // and no store, while removing the middle of three points expects three pairs and one
        // store.
        int steps;  // begin/end pairs
        int resets = 0;
    };
    // Snapping works in eighths along x: 0.56 * 8 = 4.48 goes to 4, which is 0.5, and 0.57 * 8 =
    // 4.56 goes to 5, which is 0.625. A dragged inner point keeps 0.002 from its neighbours, hence
    // 0.598 below 0.6 and 0.402 above 0.4. A bend handle sits on the curve at the middle of its
    // segment; for bend 0.5 that is 0.5 to the power 1 / 2^1.5, about 0.783. Dragging it 45 px
    // changes the bend by 0.5, and 200 px ends at the limit of 1.
    const Case cases[] = {
        {"snap 0.56 lands on 0.5",
         three,
         [](Editor& e, Owner&) { e.snap = true; },
         [](UiDriver& ui, Editor& e) { ui.drag(e, px(0.3f, 0.3f), px(0.56f, 0.7f)); },
         {{0.0f, 0.0f}, {0.5f, 0.75f}, {1.0f, 1.0f}},
         -1,
         1},
        {"snap 0.57 lands on 0.625",
         three,
         [](Editor& e, Owner&) { e.snap = true; },
         [](UiDriver& ui, Editor& e) { ui.drag(e, px(0.3f, 0.3f), px(0.57f, 0.7f)); },
         {{0.0f, 0.0f}, {0.625f, 0.75f}, {1.0f, 1.0f}},
         -1,
         1},
        {"a click adds a snapped point",
         straight,
         [](Editor& e, Owner&) { e.snap = true; },
         [](UiDriver& ui, Editor& e) { ui.click(e, px(0.56f, 0.2f)); },
         {{0.0f, 0.0f}, {0.5f, 0.25f}, {1.0f, 1.0f}},
         1,
         1},
        {"stops short of the next point",
         four,
         {},
         [](UiDriver& ui, Editor& e) { ui.drag(e, px(0.4f, 0.4f), px(0.9f, 0.5f)); },
         {{0.0f, 0.0f}, {0.598f, 0.5f}, {0.6f, 0.6f}, {1.0f, 1.0f}},
         -1,
         1},
        {"stops short of the previous point",
         four,
         {},
         [](UiDriver& ui, Editor& e) { ui.drag(e, px(0.6f, 0.6f), px(0.1f, 0.5f)); },
         {{0.0f, 0.0f}, {0.4f, 0.4f}, {0.402f, 0.5f}, {1.0f, 1.0f}},
         -1,
         1},
        {"the first stays at xMin",
         {{0.25f, 0.25f}, {1.0f, 1.0f}},
         [](Editor& e, Owner&) { e.xMin = 0.25f; },
         [](UiDriver& ui, Editor& e) { ui.drag(e, px(0.25f, 0.25f), px(0.0f, 0.5f)); },
         {{0.25f, 0.5f}, {1.0f, 1.0f}},
         -1,
         1},
        {"the last stays at 1",
         {{0.0f, 0.0f}, {0.5f, 0.2f}, {1.0f, 1.0f}},
         {},
         [](UiDriver& ui, Editor& e) {
             // Column 535 is the last one of the editor and lies past the plot's right edge at
             // 518. The point keeps x = 1 and follows the mouse in height alone.
             ui.drag(e, px(1.0f, 1.0f), {535.0f, px(0.0f, 0.6f).y});
         },
         {{0.0f, 0.0f}, {0.5f, 0.2f}, {1.0f, 0.6f}},
         -1,
         1},
        {"a double click keeps a two-point list",
         straight,
         {},
         [](UiDriver& ui, Editor& e) { ui.doubleClick(e, px(1.0f, 1.0f)); },
         straight,
         0,
         2},
        {"a double click removes a point of three",
         three,
         {},
         [](UiDriver& ui, Editor& e) { ui.doubleClick(e, px(0.3f, 0.3f)); },
         straight,
         1,
         3},
        {"a double click on a bend handle straightens it",
         {{0.0f, 0.0f, 0.5f}, {1.0f, 1.0f}},
         {},
         [](UiDriver& ui, Editor& e) { ui.doubleClick(e, px(0.5f, std::pow(0.5f, 1.0f / std::exp2(1.5f)))); },
         straight,
         1,
         3},
        {"a double click on empty space resets",
         straight,
         {},
         [](UiDriver& ui, Editor& e) { ui.doubleClick(e, px(0.2f, 0.8f)); },
         {},
         1,
         2,
         1},
        {"at 32 points a click adds nothing",
         raster(),
         {},
         [](UiDriver& ui, Editor& e) { ui.click(e, px(0.5f, 0.95f)); },
         raster(),
         0,
         0},
        {"free draw rewrites the column it crosses", raster(), [](Editor& e, Owner&) { e.freeDraw = true; },
         [&](UiDriver& ui, Editor& e) { ui.click(e, px(column(16) + 0.006f, 0.9f)); }, rewritten, 1, 1},
        {"free draw at 32 points adds nothing between columns", raster({10}, {{0.99f, 0.5f}}),
         [](Editor& e, Owner&) { e.freeDraw = true; },
         [&](UiDriver& ui, Editor& e) { ui.click(e, px(column(10), 0.9f)); }, raster({10}, {{0.99f, 0.5f}}), 1, 1},
        {"the first drag on an empty curve stores the nine fallback points",
         {},
         [&](Editor&, Owner& o) { o.curve = square; },
         [](UiDriver& ui, Editor& e) { ui.drag(e, px(0.5f, 0.25f), px(0.5f, 0.6f)); },
         [&] {
             // The list starts out empty, so the drag has to grab one of the nine sampled points:
             // index 4 at x = 0.5, height 0.25. The other eight are expected as sampled from x *
             // x.
             auto pts = nine([](float x) { return x * x; });
             pts[4].y = 0.6f;
             return pts;
         }(),
         -1,
         1},
        {"a bend drag up on a rising segment bends it up",
         straight,
         {},
         [](UiDriver& ui, Editor& e) { ui.drag(e, px(0.5f, 0.5f), px(0.5f, 0.5f) - juce::Point<float>(0, 45)); },
         {{0.0f, 0.0f, 0.5f}, {1.0f, 1.0f}},
         -1,
         1},
        {"a bend drag up on a falling segment bends it down",
         {{0.0f, 1.0f}, {1.0f, 0.0f}},
         {},
         [](UiDriver& ui, Editor& e) { ui.drag(e, px(0.5f, 0.5f), px(0.5f, 0.5f) - juce::Point<float>(0, 45)); },
         {{0.0f, 1.0f, -0.5f}, {1.0f, 0.0f}},
         -1,
         1},
        {"the bend sign turns the drag around",
         straight,
         [](Editor& e, Owner&) { e.bendSign = -1.0f; },
         [](UiDriver& ui, Editor& e) { ui.drag(e, px(0.5f, 0.5f), px(0.5f, 0.5f) - juce::Point<float>(0, 200)); },
         {{0.0f, 0.0f, -1.0f}, {1.0f, 1.0f}},
         -1,
         1},
        {"a drag over empty space changes nothing",
         straight,
         {},
         [](UiDriver& ui, Editor& e) { ui.drag(e, px(0.2f, 0.8f), px(0.3f, 0.9f)); },
         straight,
         0,
         0},
        {"a popup click adds nothing",
         straight,
         {},
         [&](UiDriver& ui, Editor& e) { ui.click(e, px(0.2f, 0.8f), ctrl); },
         straight,
         0,
         0},
        {"a right-button drag moves nothing",
         three,
         {},
         [](UiDriver& ui, Editor& e) {
             // The press lands exactly on the middle point, which a left-button drag would move,
             // so the unchanged list is due to the button and not to a missed hit.
             ui.gesture(e, {px(0.3f, 0.3f), px(0.6f, 0.9f)}, 20, {}, juce::ModifierKeys::rightButtonModifier);
         },
         three,
         0,
         0},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one editor and a setup changes only what its row needs. Without these
        // four lines the snap of the first row would round the positions of later ones.
        curveEditor.snap = false;
        curveEditor.xMin = 0.0f;
        curveEditor.bendSign = 1.0f;
        curveEditor.freeDraw = false;
        // The fresh owner has to come before the starting list and the setup, since it would wipe
        // both; one setup puts its own curve into the owner.
        owner = Owner{};
        owner.attach(curveEditor);
        owner.stored = c.start;
        if (c.setup)
            c.setup(curveEditor, owner);
        c.act(ui, curveEditor);
        EXPECT_FALSE(owner.open);
        EXPECT_EQ(owner.begins, c.steps);
        EXPECT_EQ(owner.ends, c.steps);
        if (c.stores >= 0) {
            EXPECT_EQ(owner.stores, c.stores);
        }
        EXPECT_EQ(owner.resets, c.resets);
        expectPoints(owner.stored, c.expected);
    }
}

TEST_F(CurveEditorTest, FreeDrawStrokeLaysPointsOnTheColumnRaster)
{
    // The two end points leave room for six more under the limit of 8. Columns 1 to 6 fill it, x =
    // 0.125 to 0.75, and column 7 at 0.875 finds the list full.
    owner.stored = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    curveEditor.freeDraw = true;
    curveEditor.maxPoints = 8; // at most 8 points on a raster of at least 9 columns: steps of 1/8
    std::vector<juce::Point<float>> path;
    // The samples are 0.02 apart, far closer than the 0.125 between columns, so no column is
    // skipped. The path runs from 0.8 to 7.2 in column units and thus stays nearest to columns 1
    // to 7.
    for (int i = 0; i <= 40; ++i)
        path.push_back(px(0.1f + 0.8f * float(i) / 40.0f, 0.3f));
    ui.gesture(curveEditor, path, 400);
    EXPECT_EQ(owner.begins, 1);
    EXPECT_EQ(owner.ends, 1);
    ASSERT_EQ(owner.stored.size(), 8u);
    for (size_t i = 0; i < owner.stored.size(); ++i) {
        // Multiplied by 8, a point on the raster gives a whole number, for example 0.375 * 8 = 3.
        const float k = owner.stored[i].x * 8.0f;
        EXPECT_NEAR(k, std::round(k), 1.0e-4f) << i;
        if (i > 0) {
            EXPECT_LE(owner.stored[i - 1].x, owner.stored[i].x);
        }
    }
    // Columns 1..7 were crossed; the list was full before the seventh.
    EXPECT_EQ(owner.stored[6].x, 0.75f);
    // The stroke never comes nearest to column 0 or 8, so both end points keep their heights.
    EXPECT_EQ(owner.stored.front().y, 0.0f);
    EXPECT_EQ(owner.stored.back().y, 1.0f);
    for (size_t i = 1; i + 1 < owner.stored.size(); ++i)
        EXPECT_NEAR(owner.stored[i].y, 0.3f, 1.0e-5f) << i;
}

// Calls flip() and applyPreset() directly, without a mouse, and expects each call to be one
// complete edit of its own: one begin, one store, one end.
TEST_F(CurveEditorTest, FlipsAndStartingCurvesAreOneShotEdits)
{
    struct Case {
        std::string name;
        CurvePoints start;
        float xMin;
        // Multiplies the bend a preset stores: Fast start under -1 gives -0.7, the same list as
        // Slow start under 1.
        float bendSign;
        // When false, valueAt is emptied and the height at xMin is x itself, which is why Dead
        // zone from 0.4 starts at (0.4, 0.4).
        bool withValue;
        std::function<void(CurveEditor&)> act;
        CurvePoints expected;
    };
    const auto tanhPoints = [](double k, double (*shape)(double, double)) {
        CurvePoints pts;
        for (int i = 0; i <= 16; ++i) {
            const double x = i / 16.0;
            pts.push_back({float(x), float(shape(x, k)), 0.0f});
        }
        return pts;
    };
    // Dividing by tanh(k / 2) stretches the curve to run exactly from 0 to 1, because k * (x -
    // 0.5) spans -k / 2 to k / 2.
    const auto sCurve = [](double x, double k) { return 0.5 + 0.5 * std::tanh(k * (x - 0.5)) / std::tanh(k / 2.0); };
    // Here the argument spans -k to k, so the divisor is tanh(k). The S-curve with k = 4 equals
    // this form with k = 2, which makes Soft clip with 2.5 the steeper of the two.
    const auto softClip = [](double x, double k) { return 0.5 + 0.5 * std::tanh(k * (2.0 * x - 1.0)) / std::tanh(k); };
    // Flipping left to right mirrors x within xMin..1 and reverses the list. A bend belongs to the
    // segment after its point, so it moves to that segment's new left point and changes sign: with
    // xMin 0.5, the -0.4 of the second segment becomes 0.4 on the first point, 0.2 becomes -0.2 on
    // the second, and the last point gets 0. Flipping top to bottom turns y into 1 - y and negates
    // the bends where they are. The risers of Steps are 0.004 wide, from 0.246 to 0.25.
    const Case cases[] = {
        {"flip left to right",
         {{0.0f, 0.0f, 0.5f}, {1.0f, 1.0f}},
         0.0f,
         1.0f,
         true,
         [](CurveEditor& e) { e.flip(false); },
         {{0.0f, 1.0f, -0.5f}, {1.0f, 0.0f, 0.0f}}},
        {"flip left to right above xMin",
         {{0.5f, 0.5f, 0.2f}, {0.75f, 0.9f, -0.4f}, {1.0f, 0.6f, 0.1f}},
         0.5f,
         1.0f,
         true,
         [](CurveEditor& e) { e.flip(false); },
         {{0.5f, 0.6f, 0.4f}, {0.75f, 0.9f, -0.2f}, {1.0f, 0.5f, 0.0f}}},
        {"flip top to bottom",
         {{0.0f, 0.2f, 0.5f}, {0.4f, 0.9f, -0.3f}, {1.0f, 1.0f}},
         0.0f,
         1.0f,
         true,
         [](CurveEditor& e) { e.flip(true); },
         {{0.0f, 0.8f, -0.5f}, {0.4f, 0.1f, 0.3f}, {1.0f, 0.0f, 0.0f}}},
        {"Hard clip above xMin 0.5",
         {},
         0.5f,
         1.0f,
         true,
         [](CurveEditor& e) { e.applyPreset("Hard clip"); },
         {{0.5f, 0.5f}, {0.7f, 0.8f}, {1.0f, 0.8f}}},
        {"Hard clip above xMin 0.5 without a value",
         {},
         0.5f,
         1.0f,
         false,
         [](CurveEditor& e) { e.applyPreset("Hard clip"); },
         {{0.5f, 0.5f}, {0.7f, 0.8f}, {1.0f, 0.8f}}},
        {"Dead zone above xMin 0.4 without a value",
         {},
         0.4f,
         1.0f,
         false,
         [](CurveEditor& e) { e.applyPreset("Dead zone"); },
         {{0.4f, 0.4f}, {1.0f, 1.0f}}},
        {"S-curve", {}, 0.0f, 1.0f, true, [](CurveEditor& e) { e.applyPreset("S-curve"); }, tanhPoints(4.0, sCurve)},
        {"Soft clip",
         {},
         0.0f,
         1.0f,
         true,
         [](CurveEditor& e) { e.applyPreset("Soft clip"); },
         tanhPoints(2.5, softClip)},
        {"Fast start with bend sign -1",
         {},
         0.0f,
         -1.0f,
         true,
         [](CurveEditor& e) { e.applyPreset("Fast start"); },
         {{0.0f, 0.0f, -0.7f}, {1.0f, 1.0f}}},
        {"Slow start",
         {},
         0.0f,
         1.0f,
         true,
         [](CurveEditor& e) { e.applyPreset("Slow start"); },
         {{0.0f, 0.0f, -0.7f}, {1.0f, 1.0f}}},
        {"Steps",
         {},
         0.0f,
         1.0f,
         true,
         [](CurveEditor& e) { e.applyPreset("Steps"); },
         {{0.0f, 0.0f},
          {0.246f, 0.0f},
          {0.25f, 1.0f / 3.0f},
          {0.496f, 1.0f / 3.0f},
          {0.5f, 2.0f / 3.0f},
          {0.746f, 2.0f / 3.0f},
          {0.75f, 1.0f},
          {0.996f, 1.0f}}},
        {"Fold above xMin 0.5 keeps the points from 0.5",
         {},
         0.5f,
         1.0f,
         true,
         [](CurveEditor& e) { e.applyPreset("Fold"); },
         {{0.5f, 0.5f}, {0.75f, 0.0f}, {1.0f, 0.5f}}},
        {"an unknown name is straight",
         {{0.0f, 0.3f}, {1.0f, 0.3f}},
         0.0f,
         1.0f,
         true,
         [](CurveEditor& e) { e.applyPreset("Nonsense"); },
         {{0.0f, 0.0f}, {1.0f, 1.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner = Owner{};
        owner.attach(curveEditor);
        // Has to follow attach(), which fills valueAt again for each row.
        if (!c.withValue)
            curveEditor.valueAt = {};
        owner.stored = c.start;
        curveEditor.xMin = c.xMin;
        curveEditor.bendSign = c.bendSign;
        c.act(curveEditor);
        EXPECT_EQ(owner.begins, 1);
        EXPECT_EQ(owner.ends, 1);
        EXPECT_EQ(owner.stores, 1);
        EXPECT_FALSE(owner.open);
        // Tighter than the default, as no pixel positions are involved here.
        expectPoints(owner.stored, c.expected, 2.0e-6f);
    }
}

TEST_F(CurveEditorTest, FallbackPointsAndHitTests)
{
    // Fewer than two stored points: nine points on the evaluated curve from xMin.
    owner.stored = {{0.3f, 0.3f}};
    // Reaches both limits on the nine positions: x = 0.2 gives -0.1, held at 0, and x = 0.8 gives
    // 1.1, held at 1.
    owner.curve = [](float x) { return 2.0f * x - 0.5f; }; // clamped to 0..1
    curveEditor.xMin = 0.2f;
    const auto fallback = curveEditor.current();
    ASSERT_EQ(fallback.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        const float x = 0.2f + 0.8f * float(i) / 8.0f;
        EXPECT_NEAR(fallback[i].x, x, 1.0e-6f);
        EXPECT_NEAR(fallback[i].y, std::clamp(2.0f * x - 0.5f, 0.0f, 1.0f), 1.0e-6f);
    }
    curveEditor.valueAt = {};
    // Index 4 is halfway from 0.2 to 1, so x = 0.6 and the height is the same.
    EXPECT_NEAR(curveEditor.current()[4].y, 0.6f, 1.0e-6f); // the identity without a value

    // CurvePoints within 9 px, the nearest, the earlier on a tie; handles within 7 px
    // of segments at least 0.03 wide.
    const CurvePoints pts{{0.0f, 0.0f}, {0.02f, 0.5f}, {0.04f, 0.5f}, {1.0f, 1.0f}};
    EXPECT_EQ(curveEditor.hitPoint(pts, px(0.02f, 0.5f) + juce::Point<float>(0, 8.9f)), 1);
    EXPECT_EQ(curveEditor.hitPoint(pts, px(0.02f, 0.5f) + juce::Point<float>(0, 9.1f)), -1);
    EXPECT_EQ(curveEditor.hitPoint(pts, px(0.03f, 0.5f)), 1); // 5 px from both
    // 5.5 px from point 1 and 4.5 px from point 2, so the nearer one wins although it comes later.
    EXPECT_EQ(curveEditor.hitPoint(pts, px(0.031f, 0.5f)), 2);
    EXPECT_EQ(curveEditor.hitBend(pts, px(0.01f, 0.01f)), -1); // 0.02 wide: no handle
    // Segment 2 runs from 0.04 to 1 and has its middle at x = 0.52. The handle is looked for on
    // the evaluated curve, here the identity, so its height is 0.52 and not the 0.75 halfway
    // between the two listed points.
    EXPECT_EQ(curveEditor.hitBend(pts, px(0.52f, 0.52f) + juce::Point<float>(6.9f, 0)), 2);
    EXPECT_EQ(curveEditor.hitBend(pts, px(0.52f, 0.52f) + juce::Point<float>(7.1f, 0)), -1);
}

TEST_F(CurveEditorTest, PaintsTheCurveColourAndTheLiveMarker)
{
    const auto& t = ui::theme();
    // Height 0.3 maps to y = 18 + 500 * 0.7 = 368, the border between pixel rows 367 and 368, so
    // the stroke lies evenly on both.
    owner.curve = [](float) { return 0.3f; };
    owner.stored = {};
    curveEditor.liveX = [] { return 0.3f; };
    const auto image = render(curveEditor);
    const auto curveColour = t.accent.interpolatedWith(t.accentStrong, 0.35f);
    // The curve at y = 0.3 covers the pixel rows 367 and 368 fully.
    for (const int x : {40, 100, 300, 480})
        EXPECT_TRUE(near(image.getPixelAt(x, 367), curveColour)) << x;
    const float s = t.dark ? 1.55f : 1.04f;
    const auto back = juce::Colour::fromFloatRGBA(t.shade.getFloatRed() / s, t.shade.getFloatGreen() / s,
                                                  t.shade.getFloatBlue() / s, 1.0f);
    EXPECT_TRUE(near(image.getPixelAt(300, 40), back));
    // The marker's line at x = 18 + 0.3 * 500, its dot on the curve.
    EXPECT_TRUE(near(image.getPixelAt(168, 40), back.overlaidWith(t.accent.withAlpha(juce::uint8(0x66)))));
    // The dot takes its height from the evaluated curve: 0.3 gives row 368, in the same column as
    // the line.
    EXPECT_TRUE(near(image.getPixelAt(168, 368), t.accentStrong));
    // No points stored: no dots, so the curve passes x = 0.5 untouched.
    EXPECT_TRUE(near(image.getPixelAt(268, 367), curveColour));

    // A negative position means no marker: the column that held the line a moment ago shows the
    // background again.
    curveEditor.liveX = [] { return -1.0f; };
    EXPECT_TRUE(near(render(curveEditor).getPixelAt(168, 40), back));
    EXPECT_EQ(curveEditor.getComponentID(), "curve");
    EXPECT_TRUE(curveEditor.tipText().startsWith("Drag a point, click to add one (up to 32)"));
    curveEditor.tip = [] { return juce::String("Own tip"); };
    EXPECT_EQ(curveEditor.tipText(), "Own tip");
}

} // namespace
} // namespace vtl::test
