#include "ui/Pixels.h"
#include "ui/ShaperFixture.h"

#include "engine/SynthEngine.h"
#include "flow/ShapeTools.h"
#include "plugin/VantileProcessor.h"
#include "ui/Theme.h"

namespace vtl::test {
namespace {

using ui::cards::ShaperCard;
using ui::cards::ShaperScreen;

// Five points with distinct heights; no bend.
const std::vector<float> kFive = {0.0f, 0.5f,  0.0f, 0.25f, 0.2f, 0.0f, 0.5f, 0.8f,
                                  0.0f, 0.75f, 0.3f, 0.0f,  1.0f, 0.5f, 0.0f};

class ShaperScreenTest : public ShaperFixture {
protected:
    // The card of instance 0 on lane 0, its lane holding `points`.
    ShaperCard& cardWith(const std::vector<float>& points)
    {
        auto& c = openCard(0);
        EXPECT_EQ(c.lane, 0);
        setPoints(0, 0, points);
        model().clearHistory();
        return c;
    }
    std::vector<float> points() { return lane(0, 0).points; }
    juce::Point<float> at(ShaperCard& c, float u, float v) { return c.screen.toScreen(u, v); }

    static void expectPoints(const std::vector<float>& got, const std::vector<float>& want, float tolerance,
                             const char* what)
    {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], tolerance) << what << " number " << i;
    }
};

TEST_F(ShaperScreenTest, StepsAreTheRateOverTheGridAtAFixedTempo)
{
    struct Case {
        int rate, grid, steps, unclamped;
    };
    // Rates 1/16, 1/8, 1/4, 1/2 note, then 1, 2, 4, 8 bars of 4/4; grids 1/2 .. 1/32.
    const Case cases[] = {
        {4, 6, 16, 16},  // 1 bar of 1/16
        {4, 8, 32, 32},  // 1 bar of 1/32
        {7, 8, 64, 256}, // 8 bars of 1/32 clamp to 64
        {0, 0, 1, 0},    // a 1/2 grid over a 1/16 cycle
        {3, 2, 2, 2},    // a half note of quarters
        {4, 1, 3, 3},    // 1 bar of 1/3 notes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShaperScreen::steps(c.rate, c.grid), c.steps) << c.rate << "/" << c.grid;
        EXPECT_EQ(ShaperScreen::unclampedSteps(c.rate, c.grid), c.unclamped) << c.rate << "/" << c.grid;
    }
}

TEST_F(ShaperScreenTest, GridLinesFollowTheCellsAndVanishForOneCell)
{
    auto& c = cardWith({0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}); // along the bottom: no curve above it
    const auto plot = c.screen.plotRect();
    const int line = int(plot.getWidth() / 2.0f + 2.0f); // the middle line of two cells
    const int y = 20;
    const auto pixelAt = [&](int x) { return render(c.screen).getPixelAt(x, y); };

    set(laneParam(0, 0, 16), 4); // 1 bar
    set(laneParam(0, 0, 17), 0); // 1/2: two cells
    EXPECT_FALSE(near(pixelAt(line), pixelAt(line - 20), 0));
    set(laneParam(0, 0, 16), 0); // 1/16 note: one cell, no line
    EXPECT_TRUE(near(pixelAt(line), pixelAt(line - 20), 0));
}

TEST_F(ShaperScreenTest, ASelectionMovesTogetherWithinItsNeighboursPressPositions)
{
    auto& c = cardWith(kFive);
    // A box from empty space around points 1 and 2 selects them.
    ui.drag(c.screen, at(c, 0.2f, 0.9f), at(c, 0.6f, 0.1f));
    EXPECT_EQ(c.selection, (std::set<int>{1, 2}));
    EXPECT_FALSE(model().canUndo());

    // Far to the right and a little up: each stops short of its right neighbour's press position.
    ui.drag(c.screen, at(c, 0.25f, 0.2f), at(c, 0.85f, 0.3f));
    auto want = kFive;
    want[3] = 0.5f - 0.0005f, want[4] = 0.3f;
    want[6] = 0.75f - 0.0005f, want[7] = 0.9f;
    expectPoints(points(), want, 1e-3f, "moved right");
    EXPECT_EQ(points()[3], 0.5f - 0.0005f); // clamped, so exact
    EXPECT_EQ(points()[6], 0.75f - 0.0005f);
    EXPECT_EQ(lane(0, 0).shape, "Custom");
    EXPECT_EQ(model().undoName(), "Edit shape");
    model().undo();
    expectPoints(points(), kFive, 0.0f, "undone");
    EXPECT_FALSE(model().canUndo());

    // The first point keeps x = 0 and the last x = 1; a press on an
    // unselected point selects it alone.
    ui.drag(c.screen, at(c, 0.0f, 0.5f), at(c, 0.3f, 0.7f));
    EXPECT_EQ(c.selection, (std::set<int>{0}));
    ui.drag(c.screen, at(c, 1.0f, 0.5f), at(c, 0.6f, 0.1f));
    want = kFive;
    want[1] = 0.7f, want[13] = 0.1f;
    expectPoints(points(), want, 1e-3f, "ends");
    EXPECT_EQ(points()[0], 0.0f);
    EXPECT_EQ(points()[12], 1.0f);
}

TEST_F(ShaperScreenTest, SnappingPutsMovedAndAddedPointsOnTheGrid)
{
    auto& c = cardWith(kFive);
    c.snap = true; // 1 bar of 1/16: 16 cells, heights in eighths
    ui.drag(c.screen, at(c, 0.5f, 0.8f), at(c, 0.58f, 0.57f));
    auto want = kFive;
    want[6] = 9.0f / 16.0f, want[7] = 5.0f / 8.0f;
    expectPoints(points(), want, 1e-6f, "moved");

    ui.click(c.screen, at(c, 0.4f, 0.1f));
    want.insert(want.begin() + 6, {6.0f / 16.0f, 1.0f / 8.0f, 0.0f});
    expectPoints(points(), want, 1e-6f, "added");
    EXPECT_TRUE(c.selection.empty());
}

TEST_F(ShaperScreenTest, BendsFollowTheDragUpwardAndPointsWinOverHandles)
{
    struct Case {
        std::vector<float> points;
        juce::Point<float> press; // shape position
        float bend0;              // the first segment's bend after a 40 px drag up
    };
    const Case cases[] = {
        // A flat segment has no handle drawn but bends at its middle.
        {{0.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f}, {0.25f, 0.5f}, 0.5f},
        // Falling: dragging up bulges upward, so the bend goes negative.
        {{0.0f, 0.8f, 0.0f, 1.0f, 0.2f, 0.0f}, {0.5f, 0.5f}, -0.5f},
    };
    for (const auto& k : cases) {
        auto& c = cardWith(k.points);
        const auto from = at(c, k.press.x, k.press.y);
        ui.drag(c.screen, from, from.translated(0.0f, -40.0f));
        EXPECT_NEAR(points()[2], k.bend0, 1e-3f);
        EXPECT_EQ(lane(0, 0).shape, "Custom");
        EXPECT_EQ(model().undoName(), "Edit shape");
    }

    // Points 1 and 2 are 7.6 px apart on one flat 0.03-wide segment: a press
    // between them lies within 7 px of the handle and 9 px of point 2, the nearer point.
    const std::vector<float> close = {0.0f, 0.5f, 0.0f, 0.3f, 0.5f, 0.0f, 0.33f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f};
    auto& c = cardWith(close);
    const auto handle = at(c, 0.315f, 0.5f);
    const auto press = (handle + at(c, 0.33f, 0.5f)) / 2.0f;
    ASSERT_EQ(c.screen.hitBend(close, press), 1);
    ui.drag(c.screen, press, press.translated(0.0f, -20.0f));
    const auto p = points();
    EXPECT_NEAR(p[7], 0.5f + 20.0f / c.screen.plotRect().getHeight(), 1e-3f);
    EXPECT_EQ(p[5], 0.0f);
    EXPECT_EQ(p[4], 0.5f);
}

TEST_F(ShaperScreenTest, StampsCoverWholeCellsInEitherDirection)
{
    const std::vector<float> flat = {0.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f};
    // The lane stamped cell by cell with the brush, as the gesture should.
    const auto stamped = [&](int first, int end, float level) {
        flow::ShaperLane l;
        l.points = flat;
        for (int k = first; k < end; ++k)
            flow::stampBrush(l, flow::Brush::Square, float(k) / 16.0f, float(k + 1) / 16.0f, level);
        return l.points;
    };
    struct Case {
        const char* what;
        juce::Point<float> from, to; // shape positions; equal for a click
        int first, end;              // cells of 16
        float level;
    };
    const Case cases[] = {
        {"left to right", {0.30f, 0.2f}, {0.55f, 0.7f}, 4, 9, 0.7f},
        {"right to left", {0.55f, 0.2f}, {0.30f, 0.7f}, 4, 9, 0.7f},
        {"inside one cell", {0.32f, 0.2f}, {0.37f, 0.6f}, 5, 6, 0.6f},
        {"a click", {0.34f, 0.6f}, {0.34f, 0.6f}, 5, 6, 0.6f},
        {"at the bottom", {0.34f, 0.0f}, {0.34f, 0.0f}, 5, 6, 0.05f},
    };
    for (const auto& k : cases) {
        auto& c = cardWith(flat);
        c.brush = flow::Brush::Square;
        if (k.from == k.to)
            ui.click(c.screen, at(c, k.from.x, k.from.y));
        else
            ui.drag(c.screen, at(c, k.from.x, k.from.y), at(c, k.to.x, k.to.y));
        expectPoints(points(), stamped(k.first, k.end, k.level), 1e-4f, k.what);
        EXPECT_EQ(model().undoName(), "Draw shape") << k.what;
        model().undo();
        EXPECT_FALSE(model().canUndo()) << k.what;
    }
}

TEST_F(ShaperScreenTest, AddedPointsStayBetweenTheEnds)
{
    const std::vector<float> three = {0.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f};
    struct Case {
        float x;   // screen pixels, beyond the plot's edges
        size_t at; // where the point lands
        float u;
    };
    auto& c = cardWith(three);
    const float right = c.screen.plotRect().getRight();
    for (const Case k : {Case{1.0f, 1, 0.0f}, Case{right + 1.0f, 2, 1.0f}}) {
        setPoints(0, 0, three);
        ui.click(c.screen, {k.x, at(c, 0.0f, 0.1f).y});
        auto want = three;
        want.insert(want.begin() + 3 * long(k.at), {k.u, 0.1f, 0.0f});
        expectPoints(points(), want, 1e-3f, k.at == 1 ? "left" : "right");
    }
}

TEST_F(ShaperScreenTest, ABoxReplacesTheSelection)
{
    auto& c = cardWith(kFive);
    ui.click(c.screen, at(c, 0.25f, 0.2f));
    EXPECT_EQ(c.selection, (std::set<int>{1}));
    EXPECT_FALSE(model().canUndo()); // a click on a point changes nothing
    ui.drag(c.screen, at(c, 0.45f, 0.95f), at(c, 0.8f, 0.25f));
    EXPECT_EQ(c.selection, (std::set<int>{2, 3}));
    ui.drag(c.screen, at(c, 0.6f, 0.95f), at(c, 0.7f, 0.9f)); // an empty box
    EXPECT_TRUE(c.selection.empty());
    expectPoints(points(), kFive, 0.0f, "unchanged");
}

TEST_F(ShaperScreenTest, FreeDrawIsOneStepOfItsEventsPositions)
{
    const std::vector<float> flat = {0.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f};
    auto& c = cardWith(flat);
    c.brush = flow::Brush::FreeDraw;
    const std::vector<juce::Point<float>> path = {{0.2f, 0.9f}, {0.3f, 0.7f}, {0.4f, 0.1f}};
    std::vector<juce::Point<float>> pixels;
    flow::ShaperLane want;
    want.points = flat;
    for (const auto& p : path) {
        pixels.push_back(at(c, p.x, p.y));
        flow::freeDraw(want, p.x, p.y, 0.0f);
    }
    ui.gesture(c.screen, pixels, 30);
    expectPoints(points(), want.points, 1e-3f, "drawn");
    EXPECT_EQ(lane(0, 0).shape, "Custom");
    EXPECT_EQ(model().undoName(), "Draw shape");
    model().undo();
    expectPoints(points(), flat, 0.0f, "undone");
    EXPECT_FALSE(model().canUndo());
}

TEST_F(ShaperScreenTest, ADoubleClickOnEmptySpaceAddsThenRemoves)
{
    auto& c = cardWith(kFive);
    ui.doubleClick(c.screen, at(c, 0.6f, 0.1f));
    expectPoints(points(), kFive, 0.0f, "after");
    EXPECT_EQ(model().undoName(), "Remove point");
    model().undo();
    EXPECT_EQ(points().size(), kFive.size() + 3);
    EXPECT_EQ(model().undoName(), "Edit shape");
    model().undo();
    EXPECT_FALSE(model().canUndo());

    // On an end point the double click straightens the segment under it.
    setPoints(0, 0, {0.0f, 0.2f, 0.6f, 1.0f, 0.8f, 0.0f});
    model().clearHistory();
    ui.doubleClick(c.screen, at(c, 0.0f, 0.2f));
    EXPECT_EQ(points(), (std::vector<float>{0.0f, 0.2f, 0.6f, 1.0f, 0.8f, 0.0f})); // no handle under an end
    const float mid = flow::evalShape(points(), 0.5f, 0.5f);
    ui.doubleClick(c.screen, at(c, 0.5f, mid));
    EXPECT_EQ(points()[2], 0.0f);
    EXPECT_EQ(model().undoName(), "Straighten");
}

TEST_F(ShaperScreenTest, PopupClicksAndPressesOutsideThePlotStartNothing)
{
    auto& c = cardWith(kFive);
    hookMenus();
    ui.click(c.screen, at(c, 0.25f, 0.2f), {}, juce::ModifierKeys::rightButtonModifier);
    ui.click(c.screen, at(c, 0.6f, 0.1f), juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ(c.screen.gesture, ShaperScreen::Gesture::None);
    EXPECT_FALSE(c.dragEdit.active);
    EXPECT_EQ(menus.size(), 2u); // the screen menu, each time
    EXPECT_EQ(targets, (std::vector<juce::Component*>{&c.screen, &c.screen}));
    // The chip strip lies outside the grown plot.
    ui.click(c.screen, {4.0f, float(c.screen.getHeight()) - 4.0f});
    EXPECT_FALSE(model().canUndo());
    expectPoints(points(), kFive, 0.0f, "unchanged");
}

TEST_F(ShaperScreenTest, PlayheadAndSelectedPointsPaintInTheirColours)
{
    auto& c = cardWith(kFive);
    set(laneParam(0, 0, 1), 1.0f);
    set(param(0, 0), 1.0f);
    auto& live = c.context.processor->engine().live();
    put(live.shaperLaneHead[0][0], 0.4f);
    put(live.shaperLaneValue[0][0], 0.62f);
    const auto dot = at(c, 0.4f, 0.62f).toInt();
    const auto& t = ui::theme();

    const int lineX = int(c.screen.plotRect().getX() + 0.4f * c.screen.plotRect().getWidth());
    put(live.voiceCount, 0);
    const auto silent = render(c.screen);
    EXPECT_FALSE(near(silent.getPixelAt(dot.x, dot.y), t.accent));
    put(live.voiceCount, 2);
    const auto image = render(c.screen);
    EXPECT_TRUE(near(image.getPixelAt(dot.x, dot.y), t.accent));
    // The line from the top of the plot, most of a pixel wide at the head.
    EXPECT_FALSE(near(image.getPixelAt(lineX, 10), silent.getPixelAt(lineX, 10), 20));
    EXPECT_TRUE(near(image.getPixelAt(lineX - 3, 10), silent.getPixelAt(lineX - 3, 10), 0));

    ui.drag(c.screen, at(c, 0.2f, 0.9f), at(c, 0.6f, 0.1f));
    const auto shot = render(c.screen);
    const auto selected = at(c, 0.5f, 0.8f).toInt();
    const auto plain = at(c, 0.75f, 0.3f).toInt();
    EXPECT_TRUE(near(shot.getPixelAt(selected.x, selected.y), t.accentStrong));
    EXPECT_TRUE(near(shot.getPixelAt(plain.x, plain.y), t.inkAlt));
    EXPECT_TRUE(saveShot(c, "shaper", "playhead").existsAsFile());
}

TEST_F(ShaperScreenTest, ScreenshotsOfDrawingBoxAndStampBand)
{
    auto& c = cardWith(kFive);
    press(c.screen, at(c, 0.2f, 0.95f));
    dragTo(c.screen, at(c, 0.55f, 0.5f));
    dragTo(c.screen, at(c, 0.8f, 0.15f));
    EXPECT_EQ(c.screen.gesture, ShaperScreen::Gesture::Box);
    EXPECT_TRUE(saveShot(c, "shaper", "box-selection").existsAsFile());
    release(c.screen, at(c, 0.8f, 0.15f));
    EXPECT_EQ(c.selection, (std::set<int>{1, 2, 3}));

    c.brush = flow::Brush::Triangle;
    c.selection.clear();
    const auto before = render(c.screen);
    press(c.screen, at(c, 0.3f, 0.5f));
    dragTo(c.screen, at(c, 0.45f, 0.6f));
    dragTo(c.screen, at(c, 0.6f, 0.7f));
    const auto band = render(c.screen);
    EXPECT_TRUE(saveShot(c, "shaper", "stamp-band").existsAsFile());
    release(c.screen, at(c, 0.6f, 0.7f));
    // The band covers cells 4 .. 9 of 16 and nothing outside them.
    const auto inside = at(c, 0.4f, 0.02f).toInt(), outside = at(c, 0.66f, 0.02f).toInt();
    EXPECT_FALSE(near(band.getPixelAt(inside.x, inside.y), before.getPixelAt(inside.x, inside.y), 0));
    EXPECT_TRUE(near(band.getPixelAt(outside.x, outside.y), before.getPixelAt(outside.x, outside.y), 0));

    // A drawn lane over the faint curves of the other lanes.
    for (int l = 0; l < 8; ++l)
        set(laneParam(0, l, 1), 1.0f);
    setPoints(0, 2, {0.0f, 0.1f, 0.5f, 0.5f, 0.9f, -0.5f, 1.0f, 0.1f, 0.0f});
    c.brush = flow::Brush::FreeDraw;
    press(c.screen, at(c, 0.1f, 0.3f));
    for (const auto& p : {juce::Point<float>(0.15f, 0.6f), {0.2f, 0.9f}, {0.3f, 0.4f}})
        dragTo(c.screen, at(c, p.x, p.y));
    release(c.screen, at(c, 0.3f, 0.4f));
    EXPECT_EQ(model().undoName(), "Draw shape");
    c.brush = flow::Brush::Point;
    c.screen.repaint();
    EXPECT_TRUE(saveShot(c, "shaper", "drawn-lane").existsAsFile());
}

} // namespace
} // namespace vtl::test
