// The LFO card and its shape editor, driven through the window's peer on a
// real editor and patch model.
#include "ui/CardHostFixture.h"
#include "ui/Pixels.h"

#include "engine/SynthEngine.h"
#include "mod/LfoLibrary.h"
#include "mod/LfoTools.h"
#include "patch/ParamRegistry.h"
#include "ui/Menus.h"
#include "ui/cards/LfoCard.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace vtl::test {
namespace {

using ui::CardKind;
using ui::cards::LfoCard;
using ui::cards::LfoEditor;
using P = mod::LfoParamIndex;
using Points = std::vector<mod::LfoPoint>;

// Each triple is x, y and bend, in that order; the bend belongs to the segment that starts at the
// point.
Points plain(std::initializer_list<std::array<float, 3>> xyb)
{
    Points out;
    for (const auto& p : xyb)
        out.push_back(mod::plainPoint(p[0], p[1], p[2]));
    return out;
}

// n flat points from x 0 to 1 at y 0.5.
Points flat(int n)
{
    // Needs n of at least 2, because the step is 1 / (n - 1). With n = 97, point 48 lands exactly
    // on x 0.5.
    Points out;
    for (int i = 0; i < n; ++i)
        out.push_back(mod::plainPoint(float(i) / float(n - 1), 0.5f));
    return out;
}

// xorshift64* from a raw state: output n (1-based) as a float of its top 24 bits.
float xorshiftDraw(uint64_t s, int n)
{
    // Every call starts again from the raw state s and steps it n times, so draws can be asked for
    // in any order. With n = 0 the loop never runs and the result is 0.
    uint64_t out = 0;
    for (int i = 0; i < n; ++i) {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        out = s * 0x2545F4914F6CDD1Dull;
    }
    // The shift by 40 leaves 24 bits, so the integer is below 16777216 and the result lies in [0,
    // 1). A float holds 24 significant bits, so the narrowing loses nothing and results can be
    // compared tightly.
    return float(double(out >> 40) / 16777216.0);
}

// Takes the largest difference over red, green and blue and ignores alpha. For (10, 20, 30)
// against (15, 50, 28) the differences are 5, 30 and 2, so the distance is 30.
int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

// The helpers that touch the patch, the parameters or the open card go through lfo_. A test that
// works on another LFO must set lfo_ itself, since openLfo() does not change it.
class LfoCardTest : public CardHostFixture {
protected:
    // The cast is to a reference, so content of another type throws std::bad_cast instead of
    // giving a null pointer.
    LfoCard& openLfo(int i)
    {
        host().open(CardKind::Lfo, i, 0);
        auto* f = frame(CardKind::Lfo, i);
        EXPECT_NE(f, nullptr);
        return dynamic_cast<LfoCard&>(content(*f));
    }
    // Looks the card up by lfo_ on each call, so it follows a change of lfo_. The card must be
    // open at that moment.
    LfoCard& card() { return dynamic_cast<LfoCard&>(content(*frame(CardKind::Lfo, lfo_))); }

    // Edits the patch data of the LFO that lfo_ names. A test that later asserts an empty undo
    // history calls clearHistory() after its setup edits, so that only the action under test
    // counts.
    void editLfo(const std::function<void(mod::LfoPatchData&)>& f)
    {
        model().editPatch(
            "setup", [&](PatchData& d) { f(d.lfo[size_t(lfo_)]); }, false);
    }
    // The current slot holds `pts` as a drawn shape and the LFO plays it.
    void drawn(const Points& pts)
    {
        // Both writes are needed. The slot's shape and points show only while the Shape parameter
        // is 7; with Shape at 0 the card would show the stock Sine whatever the slot holds.
        editLfo([&](mod::LfoPatchData& d) {
            d.slots[size_t(d.current)].shape = int(mod::LfoShape::Custom);
            d.slots[size_t(d.current)].points = pts;
        });
        set(P::Shape, 7.0f);
    }
    void set(int which, float v) { model().setValue(idx()[which], v, false, {}); }
    float value(int which) { return model().value(idx()[which]); }
    // Resolved afresh for lfo_ on each call, so set() and value() follow a change of lfo_ at once.
    mod::LfoParamIndex idx() { return mod::lfoParamIndex(params(), lfo_); }
    const mod::LfoPatchData& data() { return model().patch()->lfo[size_t(lfo_)]; }
    const mod::LfoPattern& slot() { return data().slots[size_t(data().current)]; }
    // Returns a copy, so a list taken before an action still holds the old points when it is
    // compared after an edit or undo.
    Points slotPoints() { return slot().points; }

    juce::Point<float> at(float x, float y) { return card().editor.toPixels(x, y); }
    // The image covers the editor's local bounds from its origin, so positions from toPixels()
    // index its pixels directly.
    juce::Image shot() { return card().editor.createComponentSnapshot(card().editor.getLocalBounds()); }
    // The tests write this state by hand to stand in for playing voices; the playhead tests depend
    // on its voice count and phases.
    LiveState& live() { return editor().processor().engine().live(); }

    int lfo_ = 0;
};

// ---------------------------------------------------------------------------

TEST_F(LfoCardTest, PointsFollowTheShapeParameterAndTheSlotShape)
{
    openLfo(0);
    const Points own = plain({{0, 0.1f, 0}, {0.4f, 0.9f, 0.3f}, {1, 0.2f, 0}});
    struct Case {
        float param;
        int slotShape;
        Points slotPoints;
        Points expected;
    };
    // Parameter values 0 and 3 give a stock shape whatever the slot holds. Value 7 defers to the
    // slot: its shapes 2 and 4 give stock points, 7 and 9 its stored points, even an empty list.
    // Values 5, 8 and 10 show the stored points, and for 8 and 10 the slot itself holds a stock
    // shape.
    const Case cases[] = {
        {0, 7, own, mod::lfoStockPoints(mod::LfoShape::Sine)},
        {3, 7, own, mod::lfoStockPoints(mod::LfoShape::SawDown)},
        {7, 7, own, own},
        {7, 7, {}, {}},
        {7, 2, own, mod::lfoStockPoints(mod::LfoShape::Saw)},
        {7, 4, own, mod::lfoStockPoints(mod::LfoShape::Square)},
        {7, 9, own, own},
        {5, 7, own, own},
        {8, 0, own, own},
        {10, 3, own, own},
    };
    for (const auto& c : cases) {
        // Slot shape, slot points and parameter are all rewritten for each case, so no case
        // depends on the one before.
        editLfo([&](mod::LfoPatchData& d) {
            d.slots[0].shape = c.slotShape;
            d.slots[0].points = c.slotPoints;
        });
        set(P::Shape, c.param);
        EXPECT_EQ(card().points(), c.expected) << c.param << " / " << c.slotShape;
    }
}

TEST_F(LfoCardTest, SetPointsIsOneStepOutsideADragAndSilentInsideIt)
{
    auto& c = openLfo(0);
    // The name is there to be lost: setPoints() must clear it, and undo must bring it back
    // together with the points.
    editLfo([](mod::LfoPatchData& d) { d.slots[0].name = "Kept"; });
    model().clearHistory();
    const Points before = slotPoints();
    const Points a = plain({{0, 0.3f, 0}, {0.6f, 0.7f, 0.5f}, {1, 0.3f, 0}});

    c.setPoints(a, "Flip vertical");
    EXPECT_EQ(slotPoints(), a);
    EXPECT_EQ(slot().shape, 7);
    EXPECT_EQ(slot().name, "");
    EXPECT_EQ(value(P::Shape), 7.0f);
    EXPECT_EQ(model().undoName(), "Flip vertical");
    // A single undo has to restore points, name and Shape parameter together. The empty history
    // afterwards shows that they were not recorded as separate steps.
    model().undo();
    EXPECT_EQ(slotPoints(), before);
    EXPECT_EQ(slot().name, "Kept");
    EXPECT_EQ(value(P::Shape), 0.0f);
    EXPECT_FALSE(model().canUndo());

    // Inside an open drag edit nothing is recorded until it ends.
    c.dragEdit.begin();
    // Both calls change the slot at once, but neither name reaches the history; the name given to
    // dragEdit.end() is the one that counts.
    c.setPoints(a, "Move point");
    c.setPoints(plain({{0, 0.1f, 0}, {1, 0.9f, 0}}), "Move point");
    EXPECT_EQ(slot().shape, 7);
    EXPECT_EQ(value(P::Shape), 7.0f);
    EXPECT_FALSE(model().canUndo());
    c.dragEdit.end("Edit LFO shape");
    EXPECT_EQ(model().undoName(), "Edit LFO shape");
    // Goes back to the state before begin(), across both setPoints() calls, not just to the first
    // of them.
    model().undo();
    EXPECT_EQ(slotPoints(), before);
    EXPECT_EQ(value(P::Shape), 0.0f);
    EXPECT_FALSE(model().canUndo());
}

// ---------------------------------------------------------------------------

struct GestureCase {
    const char* name;
    Points start; // drawn in the current slot; empty: the stock Sine
    // 0 is the point tool, which moves, adds and bends points. Other values are LfoBrush numbers
    // that paint strokes.
    int brush = 0;
    bool snap = false;
    // Must finish its gesture, because run() expects no drag edit to be open afterwards.
    std::function<void(LfoEditor&)> act;
    // Checks the slot's points afterwards; empty: nothing may change.
    std::function<void(const Points&)> check;
};

// One rising and one falling segment of equal height, so the sign of a bend can be checked on both
// with the same drag.
const Points kTent = plain({{0, 0.2f, 0}, {0.5f, 0.8f, 0}, {1, 0.2f, 0}});
// Two inner points, at x 0.4 and 0.6, so each has an inner neighbour that a sideways drag can run
// into.
const Points kSteps = plain({{0, 0.2f, 0}, {0.4f, 0.8f, 0}, {0.6f, 0.3f, 0}, {1, 0.2f, 0}});

// n points: n - 1 crowded below x 0.1, then the end at 1.
Points crowded(int n)
{
    // Needs n of at least 3, because the spacing divides by n - 2. The crowd ends at x 0.09, so a
    // stroke from x 0.4 to 0.9 has no existing point within its span.
    Points out;
    for (int i = 0; i < n - 1; ++i)
        out.push_back(mod::plainPoint(0.09f * float(i) / float(n - 2), 0.5f));
    out.push_back(mod::plainPoint(1.0f, 0.5f));
    return out;
}

// Puts each gesture case through the same setup, checks and undo, so a case only states its start,
// its mouse action and the expected points.
class LfoGestureTest : public LfoCardTest {
protected:
    // Prepares the slot, performs the gesture, then checks either that nothing changed or that
    // exactly one undo step was made. One open card serves all cases, so everything a case relies
    // on is set here each time.
    void run(const GestureCase& c)
    {
        SCOPED_TRACE(c.name);
        // A fresh pattern with Shape at 0 puts the editor on the stock Sine, which covers gestures
        // that must first turn a stock shape into a drawn one.
        if (c.start.empty()) {
            editLfo([](mod::LfoPatchData& d) { d.slots[0] = mod::LfoPattern(); });
            set(P::Shape, 0.0f);
        } else
            drawn(c.start);
        // The grid is set for every case, also those without snap. Snapped positions are multiples
        // of 1/8 in x and 1/4 in y.
        editLfo([&](mod::LfoPatchData& d) {
            d.snap = c.snap;
            d.gridTime = 8;
            d.gridLevel = 4;
        });
        card().brush = c.brush;
        // Comes after all setup, so that canUndo() and undoName() speak only of the gesture.
        model().clearHistory();
        const Points before = slotPoints();
        const float shapeBefore = value(P::Shape);

        c.act(card().editor);
        EXPECT_FALSE(card().dragEdit.active);
        // Without a check the gesture must be refused or have no effect: the points stay identical
        // and no step is left behind, not even an empty one.
        if (!c.check) {
            EXPECT_EQ(slotPoints(), before);
            EXPECT_FALSE(model().canUndo()) << model().undoName();
            return;
        }
        c.check(slotPoints());
        // Any gesture that edits leaves the LFO playing its slot, even when it began on a stock
        // shape.
        EXPECT_EQ(value(P::Shape), 7.0f);
        EXPECT_EQ(model().undoName(), "Edit LFO shape");
        // One undo must restore the points and the Shape parameter and leave the history empty,
        // however many moves the drag contained.
        model().undo();
        EXPECT_EQ(slotPoints(), before);
        EXPECT_EQ(value(P::Shape), shapeBefore);
        EXPECT_FALSE(model().canUndo());
    }
    void drag(LfoEditor& e, juce::Point<float> from, juce::Point<float> to)
    {
        // The midpoint gives the drag an intermediate move, so the editor has to cope with more
        // than a single jump to the end.
        ui.gesture(e, {from, (from + to) / 2.0f, to}, 30);
    }
    std::function<void(LfoEditor&)> dragShape(juce::Point<float> from, juce::Point<float> to)
    {
        // The conversion to pixels waits until the gesture runs, and the positions are captured by
        // value because the returned function outlives this call.
        return [this, from, to](LfoEditor& e) { drag(e, e.toPixels(from.x, from.y), e.toPixels(to.x, to.y)); };
    }
};

// Height of the curve at the middle of segment i, where the bend handle is grabbed. Point i + 1
// must exist. For segment 0 of kTent the sample is at x 0.25.
float handleY(const Points& p, int i)
{
    const float xm = (p[size_t(i)].x + p[size_t(i) + 1].x) / 2;
    return mod::lfoPointsEval(p.data(), int(p.size()), xm);
}

TEST_F(LfoGestureTest, EveryGestureIsOneStepThatLandsWhereTheRulesSay)
{
    openLfo(0);
    // Mouse positions go through pixels, so dragged values are compared with a tolerance; values
    // that the rules pin are compared exactly.
    constexpr float tol = 0.01f;
    const Points bentRise = plain({{0, 0.2f, 0.8f}, {0.5f, 0.8f, 0}, {1, 0.2f, 0}});
    // Drags a segment's handle dy pixels upwards; screen y grows downwards, hence the minus. 40 px
    // is worth 0.5 of bend, positive on a rising segment and negative on a falling one. From a
    // bend of 0.8 the same drag would reach 1.3 and must stop at 1.
    const auto bendBy = [this](const Points& pts, int seg, float dy) {
        return [this, pts, seg, dy](LfoEditor& e) {
            const auto h = e.toPixels((pts[size_t(seg)].x + pts[size_t(seg) + 1].x) / 2, handleY(pts, seg));
            drag(e, h, h.translated(0, -dy));
        };
    };
    // The size is asserted before indexing, so a gesture that lost a point fails the case instead
    // of reading past the end.
    const auto expectPoint = [](size_t i, float x, float y, float t) {
        return [=](const Points& p) {
            ASSERT_GT(p.size(), i);
            EXPECT_NEAR(p[i].x, x, t);
            EXPECT_NEAR(p[i].y, y, t);
        };
    };
    // The limits are tested from both sides. A 2 px wobble still counts as a click and a 3 px one
    // does not. A list of 128 points takes no more, and a stroke that would pass 128 is dropped
    // whole. An inner point keeps 0.001 from its neighbours, so a drag from x 0.4 towards 0.8 past
    // a neighbour at 0.6 ends at 0.599.
    const GestureCase cases[] = {
        {"first point stays at x 0", kTent, 0, false, dragShape({0, 0.2f}, {0.3f, 0.5f}),
         [&](const Points& p) {
             EXPECT_EQ(p.size(), 3u);
             // The sideways part of the drag, from x 0 to 0.3, is dropped, while the vertical part
             // is applied.
             EXPECT_EQ(p[0].x, 0.0f);
             EXPECT_NEAR(p[0].y, 0.5f, tol);
         }},
        {"last point stays at x 1", kTent, 0, false, dragShape({1, 0.2f}, {0.7f, 0.9f}),
         expectPoint(2, 1.0f, 0.9f, tol)},
        {"inner point stops short of its right neighbour", kSteps, 0, false, dragShape({0.4f, 0.8f}, {0.8f, 0.5f}),
         [](const Points& p) { EXPECT_FLOAT_EQ(p[1].x, 0.6f - 0.001f); }},
        {"inner point stops short of its left neighbour", kSteps, 0, false, dragShape({0.6f, 0.3f}, {0.1f, 0.5f}),
         [](const Points& p) { EXPECT_FLOAT_EQ(p[2].x, 0.4f + 0.001f); }},
        {"snap lands on the grid", kTent, 0, true, dragShape({0.5f, 0.8f}, {0.33f, 0.4f}),
         [](const Points& p) {
             // In x, 0.33 * 8 = 2.64 rounds to 3, which is 0.375. In y, 0.4 * 4 = 1.6 rounds to 2,
             // which is 0.5.
             EXPECT_FLOAT_EQ(p[1].x, 0.375f);
             EXPECT_FLOAT_EQ(p[1].y, 0.5f);
         }},
        {"a click adds a point, never snapped", kTent, 0, true,
         [this](LfoEditor& e) { ui.click(e, e.toPixels(0.3f, 0.9f)); },
         [&](const Points& p) {
             ASSERT_EQ(p.size(), 4u);
             // Snapping would have moved the point to x 0.25 and y 1.0, far outside these
             // tolerances.
             EXPECT_NEAR(p[1].x, 0.3f, 0.003f);
             EXPECT_NEAR(p[1].y, 0.9f, 0.006f);
             EXPECT_EQ(p[1].bend, 0.0f);
             EXPECT_EQ(p[1].xSource, -1);
         }},
        {"a 2 px wobble still adds", kTent, 0, false,
         [this](LfoEditor& e) { drag(e, e.toPixels(0.3f, 0.9f), e.toPixels(0.3f, 0.9f).translated(2, 0)); },
         [](const Points& p) { EXPECT_EQ(p.size(), 4u); }},
        {"a 3 px stray adds nothing", kTent, 0, false,
         [this](LfoEditor& e) { drag(e, e.toPixels(0.3f, 0.9f), e.toPixels(0.3f, 0.9f).translated(3, 0)); }, nullptr},
        {"40 px up bends a rising segment by +0.5", kTent, 0, false, bendBy(kTent, 0, 40),
         [](const Points& p) { EXPECT_NEAR(p[0].bend, 0.5f, 1e-4f); }},
        {"40 px up bends a falling segment by -0.5", kTent, 0, false, bendBy(kTent, 1, 40),
         [](const Points& p) { EXPECT_NEAR(p[1].bend, -0.5f, 1e-4f); }},
        {"bend clamps at 1", bentRise, 0, false, bendBy(bentRise, 0, 40),
         [](const Points& p) { EXPECT_EQ(p[0].bend, 1.0f); }},
        {"drawing on a stock shape makes it drawn",
         {},
         0,
         false,
         dragShape({0.5f, mod::lfoStockValue(mod::LfoShape::Sine, 0.5f)}, {0.5f, 0.4f}),
         [](const Points& p) { EXPECT_EQ(p.size(), mod::lfoStockPoints(mod::LfoShape::Sine).size()); }},
        {"a brush click changes nothing", kTent, int(mod::LfoBrush::Square), false,
         [this](LfoEditor& e) { ui.click(e, e.toPixels(0.3f, 0.9f)); }, nullptr},
        {"a press on a point without a drag changes nothing", kTent, 0, false,
         [this](LfoEditor& e) { ui.click(e, e.toPixels(0.5f, 0.8f)); }, nullptr},
        {"a 129th point is refused", flat(128), 0, false, [this](LfoEditor& e) { ui.click(e, e.toPixels(0.3f, 0.9f)); },
         nullptr},
        {"a stroke past 128 points is refused", crowded(126), int(mod::LfoBrush::Square), false,
         dragShape({0.4f, 0.2f}, {0.9f, 0.9f}), nullptr},
        {"a stroke up to 128 points is drawn", crowded(100), int(mod::LfoBrush::Square), false,
         dragShape({0.4f, 0.2f}, {0.9f, 0.9f}), [](const Points& p) { EXPECT_GT(p.size(), 105u); }},
        {"the same stroke on a short list is drawn", kTent, int(mod::LfoBrush::Square), false,
         dragShape({0.1f, 0.2f}, {0.6f, 0.9f}), [](const Points& p) { EXPECT_GT(p.size(), 3u); }},
        {"a double click on an end point removes nothing", kTent, 0, false,
         [this](LfoEditor& e) { ui.doubleClick(e, e.toPixels(0, 0.2f)); }, nullptr},
    };
    for (const auto& c : cases)
        run(c);
}

TEST_F(LfoGestureTest, DoubleClicksRemoveInnerPointsAndStraightenSegments)
{
    openLfo(0);
    // Only the first segment is bent, so the first double click has something to straighten while
    // the inner point at x 0.5 is left for the second.
    const Points bent = plain({{0, 0.2f, 0.6f}, {0.5f, 0.8f, 0}, {1, 0.2f, 0}});
    drawn(bent);
    model().clearHistory();
    auto& e = card().editor;
    ui.doubleClick(e, e.toPixels(0.25f, handleY(bent, 0)));
    EXPECT_EQ(slotPoints()[0].bend, 0.0f);
    EXPECT_EQ(model().undoName(), "Straighten");

    ui.doubleClick(e, e.toPixels(0.5f, 0.8f));
    EXPECT_EQ(slotPoints().size(), 2u);
    EXPECT_EQ(model().undoName(), "Remove point");
    // The selection must not go on naming a point that no longer exists.
    EXPECT_TRUE(e.selection.empty());
    // Two undos lead back to the start, so each double click made one step and its single clicks
    // made none.
    model().undo();
    model().undo();
    EXPECT_EQ(slotPoints(), bent);
}

TEST_F(LfoGestureTest, TheLineBrushPaintsTheSameInBothDirections)
{
    openLfo(0);
    card().brush = int(mod::LfoBrush::Line);
    const auto a = card().editor.toPixels(0.2f, 0.3f);
    const auto b = card().editor.toPixels(0.7f, 0.9f);
    Points results[2];
    for (int dir = 0; dir < 2; ++dir) {
        // The tent is restored before each direction; otherwise the second stroke would paint over
        // the result of the first.
        drawn(kTent);
        model().clearHistory();
        drag(card().editor, dir == 0 ? a : b, dir == 0 ? b : a);
        results[dir] = slotPoints();
        EXPECT_EQ(model().undoName(), "Edit LFO shape");
    }
    // Without this, two strokes that painted nothing would pass the comparison below.
    EXPECT_NE(results[0], kTent);
    EXPECT_EQ(results[0], results[1]);
}

TEST_F(LfoGestureTest, EveryBrushPaintsOneStep)
{
    openLfo(0);
    // Walks the brushes by number, so it relies on the enum values from Line to Sine being
    // consecutive.
    for (int b = int(mod::LfoBrush::Line); b <= int(mod::LfoBrush::Sine); ++b) {
        drawn(kTent);
        model().clearHistory();
        card().brush = b;
        auto& e = card().editor;
        drag(e, e.toPixels(0.3f, 0.1f), e.toPixels(0.8f, 0.9f));
        Points expected = kTent;
        // The end points make the same trip through pixels as the mouse positions, so both strokes
        // start from equal coordinates. The whole stroke is applied in one call, so an equal size
        // shows that the drag's midpoint left no extra points.
        mod::lfoApplyBrush(expected, mod::LfoBrush(b), e.toShape(e.toPixels(0.3f, 0.1f)).x,
                           e.toShape(e.toPixels(0.3f, 0.1f)).y, e.toShape(e.toPixels(0.8f, 0.9f)).x,
                           e.toShape(e.toPixels(0.8f, 0.9f)).y, 8);
        EXPECT_EQ(slotPoints().size(), expected.size()) << card().brushName();
        EXPECT_NE(slotPoints(), kTent) << card().brushName();
        EXPECT_EQ(model().undoName(), "Edit LFO shape");
        model().undo();
        EXPECT_FALSE(model().canUndo());
    }
}

TEST_F(LfoGestureTest, ClosingTheCardMidGestureKeepsItsEditsWithoutAStep)
{
    openLfo(0);
    drawn(kTent);
    model().clearHistory();
    auto& e = card().editor;
    const auto from = e.toPixels(0.5f, 0.8f);
    // Only press and move are sent, with no release, so the drag edit is still open when the card
    // closes.
    press(e, from);
    UiDriver::peer(e).handleMouseEvent(
        juce::MouseInputSource::InputSourceType::mouse, UiDriver::inWindow(e, from.translated(0, 40)),
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, 50000000 + 1010);
    // Confirms that a drag is really under way; otherwise closing the card would prove nothing
    // about an unfinished gesture.
    ASSERT_TRUE(card().dragEdit.active);
    const Points moved = slotPoints();
    EXPECT_NE(moved, kTent);
    // The edits already made stay in the patch, but the interrupted drag adds no undo step.
    // Neither e nor card() is used after this, since the card is no longer open.
    host().close(CardKind::Lfo, 0, 0);
    EXPECT_FALSE(host().isOpen(CardKind::Lfo, 0, 0));
    EXPECT_EQ(slotPoints(), moved);
    EXPECT_FALSE(model().canUndo());
    // The button is still down from press(), so it is released over the main editor now that the
    // card is gone.
    release(editor(), {10, 10});
}

TEST_F(LfoGestureTest, PopupClicksOpenNoGesture)
{
    openLfo(0);
    drawn(kTent);
    model().clearHistory();
    auto& e = card().editor;
    std::vector<juce::Component*> targets;
    // The hook receives the menu and its target component. It captures a local by reference, so
    // the previous hook must be put back before the test ends.
    const auto previous = ui::setMenuHook([&](const juce::PopupMenu&, juce::Component& t) { targets.push_back(&t); });
    // The two clicks fall on a point and on an empty spot, where a plain click would grab the
    // point or add a new one.
    ui.click(e, e.toPixels(0.5f, 0.8f), {}, juce::ModifierKeys::rightButtonModifier);
    ui.click(e, e.toPixels(0.3f, 0.9f), juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    ui::setMenuHook(previous);
    EXPECT_EQ(targets, (std::vector<juce::Component*>{&e, &e})); // the shape menu, each time
    EXPECT_EQ(slotPoints(), kTent);
    EXPECT_FALSE(card().dragEdit.active);
    EXPECT_FALSE(model().canUndo());
}

// ---------------------------------------------------------------------------

TEST_F(LfoCardTest, RandomDisplaysFollowTheirSeededGenerators)
{
    auto& c = openLfo(0);
    // Starting states of two separate sequences: hold feeds the stepped displays, rand the
    // smoothed one.
    constexpr uint64_t hold = 0xED27E4AEFAA79923ull, rand = 0x541290CAC91411ECull;
    set(P::Shape, 5.0f);
    // Shape 5 holds one draw for each eighth of the cycle. Sampling mid-step, at 0.0625 for k = 0
    // up to 0.9375 for k = 7, keeps clear of the edges.
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(c.valueAt((float(k) + 0.5f) / 8.0f), xorshiftDraw(hold, k + 1)) << k;
    // x 1 still belongs to the last step, so it shows draw 8 and not a ninth.
    EXPECT_FLOAT_EQ(c.valueAt(1.0f), xorshiftDraw(hold, 8));
    EXPECT_EQ(c.valueAt(-0.01f), 0.5f);

    // Path, and a slot of an unknown code, step 16 times.
    editLfo([](mod::LfoPatchData& d) { d.slots[0].shape = 8; });
    set(P::Shape, 7.0f);
    // Checks the first, an inner and the last of the 16 steps; the draws come from the same
    // sequence as for Shape 5.
    for (int k : {0, 5, 15})
        EXPECT_FLOAT_EQ(c.valueAt((float(k) + 0.5f) / 16.0f), xorshiftDraw(hold, k + 1)) << k;

    set(P::Shape, 6.0f);
    // Shape 6 glides between neighbouring draws along a half cosine. At x 0.3, 8x = 2.4 gives r =
    // 2 and t = 0.4, so the value lies about 35 % of the way from draw 3 to draw 4. At x 1, r is 8
    // and t is 0, which gives draw 9.
    for (float x : {0.0f, 0.07f, 0.3f, 0.5f, 0.93f, 1.0f}) {
        const int r = int(std::floor(8.0 * x));
        const double a = xorshiftDraw(rand, r + 1), b = xorshiftDraw(rand, r + 2);
        const double t = 8.0 * x - r;
        EXPECT_NEAR(c.valueAt(x), a + (b - a) * (0.5 - 0.5 * std::cos(std::numbers::pi * t)), 1e-6) << x;
    }
    EXPECT_EQ(c.valueAt(-0.5f), 0.5f);
    // Any comparison with NaN is false, so a plain range test can let it through; the display has
    // to fall back to the middle value.
    EXPECT_EQ(c.valueAt(std::nanf("")), 0.5f);
}

// ---------------------------------------------------------------------------

TEST_F(LfoCardTest, IndexIsClampedAndNamesTheCard)
{
    // Built by the factory directly, without the host. Index 11 is clamped to 9, and the title
    // counts from 1, hence "LFO 10".
    auto built = ui::cards::makeLfoCard(context(), 11);
    auto& c = dynamic_cast<LfoCard&>(*built);
    EXPECT_EQ(c.lfo, 9);
    EXPECT_EQ(c.index, 9);
    EXPECT_EQ(c.title(), "LFO 10");
    // The mix parameter must come from the clamped index as well, not from the 11 that was asked
    // for.
    EXPECT_EQ(c.mixParam(), mod::lfoParamIndex(params(), 9)[P::Depth]);
    EXPECT_EQ(c.mixLabel(), "Depth");
    EXPECT_EQ(c.naturalSize().width, 640);
    EXPECT_EQ(c.naturalSize().height, 664);
}

TEST_F(LfoCardTest, SyncRebindsRateAfterEndingItsGesture)
{
    auto& c = openLfo(0);
    ASSERT_EQ(c.rateKnob->paramIndex(), idx()[P::Rate]);
    // Leaves a gesture open on Rate, so that switching Sync has to move the knob to another
    // parameter in the middle of a gesture.
    c.rateKnob->attachment()->beginGesture();
    set(P::Sync, 1.0f);
    EXPECT_EQ(c.rateKnob->paramIndex(), idx()[P::Div]);
    // The rate's gesture is closed: a change is an undo step of its own again.
    model().clearHistory();
    model().setValue(idx()[P::Rate], 3.0f, true, "Rate");
    EXPECT_TRUE(model().canUndo());
    set(P::Sync, 0.0f);
    EXPECT_EQ(c.rateKnob->paramIndex(), idx()[P::Rate]);
}

TEST_F(LfoCardTest, BpmPillNamesTheClockInForce)
{
    auto& c = openLfo(3);
    // set() and value() go through lfo_, so it has to name the same LFO as the opened card.
    lfo_ = 3;
    // The two escaped bytes are the UTF-8 form of a middle dot, so the string has to be built with
    // fromUTF8.
    const juce::String g = juce::String::fromUTF8("G\xc2\xb7");
    struct Case {
        float clock, sync;
        juce::String label;
    };
    // With GlobalClock at 0 the LFO's own Sync picks the label. At 1 or 2 the global clock
    // decides, and Sync makes no difference.
    const Case cases[] = {{0, 0, "Hz"},      {0, 1, "BPM"},    {1, 0, g + "BPM"},
                          {1, 1, g + "BPM"}, {2, 0, g + "Hz"}, {2, 1, g + "Hz"}};
    for (const auto& k : cases) {
        set(P::GlobalClock, k.clock);
        set(P::Sync, k.sync);
        EXPECT_EQ(c.pills[LfoCard::Bpm]->label, k.label) << k.clock << " " << k.sync;
    }
    // The pill's undo name is its label.
    model().clearHistory();
    // The loop ended with GlobalClock 2 and Sync 1. The click still switches Sync off, although
    // the label stays the same because the global clock rules.
    ui.click(*c.pills[LfoCard::Bpm], c.pills[LfoCard::Bpm]->getLocalBounds().getCentre().toFloat());
    EXPECT_EQ(value(P::Sync), 0.0f);
    EXPECT_EQ(model().undoName(), g + "Hz");
}

TEST_F(LfoCardTest, BpmMenuOffersTheGlobalClock)
{
    auto& c = openLfo(0);
    std::vector<juce::PopupMenu> menus;
    const auto previous = ui::setMenuHook([&](const juce::PopupMenu& m, juce::Component&) { menus.push_back(m); });
    auto& pill = *c.pills[LfoCard::Bpm];
    ui.click(pill, pill.getLocalBounds().getCentre().toFloat(), {}, juce::ModifierKeys::rightButtonModifier);
    ui::setMenuHook(previous);
    ASSERT_EQ(menus.size(), 1u);
    juce::StringArray texts;
    // The second argument makes the iterator descend into submenus, so the entries are found at
    // whatever level they sit.
    for (juce::PopupMenu::MenuItemIterator it(menus[0], true); it.next();)
        texts.add(it.getItem().text);
    const int header = texts.indexOf("Global clock");
    ASSERT_GE(header, 0) << texts.joinIntoString("|");
    // The three choices must follow the header directly and in this order. An index past the end
    // of a StringArray yields an empty string, so a missing entry fails the comparison.
    EXPECT_EQ(texts[header + 1], "Off");
    EXPECT_EQ(texts[header + 2], "Global BPM");
    EXPECT_EQ(texts[header + 3], "Global Hz");
}

TEST_F(LfoCardTest, LoopAddsALoopbackOnlyWhereThereIsNone)
{
    auto& c = openLfo(0);
    set(P::Mode, 2.0f);
    auto& loop = *c.pills[LfoCard::Loop];
    const auto centre = loop.getLocalBounds().getCentre().toFloat();
    model().clearHistory();
    // A negative loopback means that the slot has none.
    ASSERT_LT(slot().loopback, 0.0f);

    // The click makes two undo steps: first Loop is switched on, then a loopback is added at 0.5.
    // The undos below take them back in reverse order.
    ui.click(loop, centre);
    EXPECT_EQ(value(P::Loop), 1.0f);
    EXPECT_EQ(slot().loopback, 0.5f);
    EXPECT_EQ(model().undoName(), "Loopback point");
    model().undo();
    EXPECT_LT(slot().loopback, 0.0f);
    EXPECT_EQ(value(P::Loop), 1.0f);
    model().undo();
    EXPECT_EQ(value(P::Loop), 0.0f);
    EXPECT_FALSE(model().canUndo());

    // An existing loopback stays; turning Loop off edits no patch data.
    editLfo([](mod::LfoPatchData& d) { d.slots[0].loopback = 0.25f; });
    // An edit replaces the patch object, so an unchanged address after both clicks shows that only
    // the parameter was touched.
    const auto* patchBefore = model().patch().get();
    ui.click(loop, centre);
    EXPECT_EQ(value(P::Loop), 1.0f);
    EXPECT_EQ(slot().loopback, 0.25f);
    ui.click(loop, centre);
    EXPECT_EQ(value(P::Loop), 0.0f);
    EXPECT_EQ(model().patch().get(), patchBefore);
}

TEST_F(LfoCardTest, LoopPillDimsOutsideEnvModeButStillToggles)
{
    auto& c = openLfo(0);
    auto& loop = *c.pills[LfoCard::Loop];
    set(P::Mode, 2.0f);
    const auto bright = loop.createComponentSnapshot(loop.getLocalBounds());
    EXPECT_EQ(loop.getAlpha(), 1.0f);
    set(P::Mode, 0.0f);
    EXPECT_NEAR(loop.getAlpha(), 0.4f, 1e-6f);

    // Drawn through the card, the pill's pixels carry 40 % of their alpha.
    const auto area = c.getLocalArea(&loop, loop.getLocalBounds());
    // A component's own snapshot leaves out its own alpha, so the dimming shows only when the card
    // draws the pill as its child.
    const auto dim = c.createComponentSnapshot(area);
    set(P::Mode, 2.0f);
    const auto full = c.createComponentSnapshot(area);
    // Counts the compared pixels, so that an empty or nearly transparent image cannot pass
    // unnoticed.
    int checked = 0;
    for (int y = 0; y < full.getHeight(); ++y)
        for (int x = 0; x < full.getWidth(); ++x)
            if (const int a = full.getPixelAt(x, y).getAlpha(); a > 100) {
                // A pixel of alpha 200 has to come out near 80. This holds only where the card's
                // snapshot has nothing behind the pill.
                EXPECT_NEAR(dim.getPixelAt(x, y).getAlpha(), 0.4 * a, 3.0) << x << "," << y;
                ++checked;
            }
    EXPECT_GT(checked, 20);
    juce::ignoreUnused(bright);

    set(P::Mode, 1.0f);
    ui.click(loop, loop.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ(value(P::Loop), 1.0f);
}

TEST_F(LfoCardTest, ChainPlusOnAFullChainDoesNothing)
{
    auto& c = openLfo(0);
    editLfo([](mod::LfoPatchData& d) {
        d.current = 4;
        // Eight steps are a full chain. The current slot, 4, is what an append would add.
        d.chain = {0, 1, 2, 3, 4, 5, 6, 7};
    });
    model().clearHistory();
    c.chainRow.onAppend();
    EXPECT_EQ(data().chain.size(), 8u);
    EXPECT_FALSE(model().canUndo());

    editLfo([](mod::LfoPatchData& d) { d.chain = {0, 1}; });
    c.chainRow.onAppend();
    EXPECT_EQ(data().chain, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(model().undoName(), "Chain +");
    // The step position counts from 0 but the slot number from 1, so slot 12 is stored as 11.
    c.chainRow.onSetStep(1, 12);
    EXPECT_EQ(data().chain, (std::vector<int>{0, 11, 4}));
    EXPECT_EQ(model().undoName(), "Chain step");
    c.chainRow.onRemoveStep(0);
    EXPECT_EQ(data().chain, (std::vector<int>{11, 4}));
    editLfo([](mod::LfoPatchData& d) { d.chain = {3}; });
    model().clearHistory();
    // The last remaining step cannot be removed, and slot number 0 is refused and not raised to 1,
    // which would have stored 0.
    c.chainRow.onRemoveStep(0);
    c.chainRow.onSetStep(0, 0);
    EXPECT_EQ(data().chain, (std::vector<int>{3}));
    EXPECT_FALSE(model().canUndo());
}

TEST_F(LfoCardTest, ChoosingASlotIsOneUndoStepWithItsBehaviour)
{
    lfo_ = 1;
    auto& c = openLfo(1);
    set(P::Mode, 2.0f);
    set(P::Uni, 0.0f);
    set(P::Dir, 0.0f);
    // Slot 3 remembers Retrig, Ping and Uni.
    auto stored = model().values();
    // stored is a copy of the parameter values, so the wanted behaviour can be packed into bits
    // without changing what the LFO plays now.
    stored[size_t(idx()[P::Mode])] = 1.0f;
    stored[size_t(idx()[P::Dir])] = 2.0f;
    stored[size_t(idx()[P::Uni])] = 1.0f;
    const int bits = mod::lfoBehaviourBits(stored.data(), idx());
    editLfo([bits](mod::LfoPatchData& d) { d.slots[2].bits = bits; });
    model().clearHistory();

    const auto& row = c.chainRow;
    juce::Point<float> slot3{-1, -1};
    // Searches the row with its own hit test, so the test does not depend on the layout. The first
    // hit is a corner of the slot, and 4 px inwards moves the click off its edge.
    for (int y = 0; y < row.getHeight() && slot3.x < 0; ++y)
        for (int x = 0; x < row.getWidth(); ++x)
            if (row.slotAt({float(x), float(y)}) == 2) {
                slot3 = {float(x) + 4, float(y) + 4};
                break;
            }
    ASSERT_GE(slot3.x, 0.0f);
    ui.click(c.chainRow, slot3);
    EXPECT_EQ(data().current, 2);
    EXPECT_EQ(value(P::Mode), 1.0f);
    EXPECT_EQ(value(P::Dir), 2.0f);
    EXPECT_EQ(value(P::Uni), 1.0f);
    EXPECT_EQ(model().undoName(), "LFO slot");
    // One undo has to bring back the current slot and all three behaviour parameters.
    model().undo();
    EXPECT_EQ(data().current, 0);
    EXPECT_EQ(value(P::Mode), 2.0f);
    EXPECT_EQ(value(P::Dir), 0.0f);
    EXPECT_EQ(value(P::Uni), 0.0f);
    EXPECT_FALSE(model().canUndo());
}

TEST_F(LfoCardTest, PresetNameIsTheSlotNameElseTheEarnedName)
{
    auto& c = openLfo(0);
    set(P::Shape, 2.0f);
    // A separate pattern with the same shape supplies the expected name, since the slot has none
    // of its own yet.
    mod::LfoPattern saw;
    saw.shape = int(mod::LfoShape::Saw);
    EXPECT_EQ(c.presetName(), juce::String(mod::lfoEarnedName(saw)));
    EXPECT_NE(c.presetName(), "Custom");
    editLfo([](mod::LfoPatchData& d) { d.slots[0].name = "Wobble"; });
    EXPECT_EQ(c.presetName(), "Wobble");
}

TEST_F(LfoCardTest, LfoChipsOpenTheirCardLater)
{
    auto& c = openLfo(0);
    auto& chips = c.lfoChips;
    const float y = float(chips.getHeight()) / 2;
    EXPECT_TRUE(chips.chipOn(0));
    // 10 px to the right of the chip's left edge falls inside the chip.
    ui.click(chips, {chips.chipX(3) + 10, y});
    EXPECT_TRUE(host().isOpen(CardKind::Lfo, 0, 0)); // not before the message loop runs
    ASSERT_TRUE(pumpUntil([&] { return host().isOpen(CardKind::Lfo, 3, 0); }));
    // From here card() must find the newly opened card and not the one that was clicked.
    lfo_ = 3;
    EXPECT_EQ(card().title(), "LFO 4");
    EXPECT_TRUE(card().lfoChips.chipOn(3));

    auto& again = card().lfoChips;
    ui.click(again, {again.chipX(3) + 10, y});
    // Opening is deferred to the message loop, so the loop runs for a while before the check; a
    // wrong reaction to the card's own chip would have time to appear.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(host().isOpen(CardKind::Lfo, 3, 0));
}

TEST_F(LfoCardTest, BrushChipMenuSetsTheBrush)
{
    auto& c = openLfo(0);
    std::vector<juce::PopupMenu> menus;
    // The menu is copied because the hook only gets a reference to it, and the test reads it after
    // the click has returned.
    const auto previous = ui::setMenuHook([&](const juce::PopupMenu& m, juce::Component&) { menus.push_back(m); });
    ui.click(c.brushChip, c.brushChip.getLocalBounds().getCentre().toFloat());
    ui::setMenuHook(previous);
    ASSERT_EQ(menus.size(), 1u);
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it(menus[0]); it.next();) {
        texts.add(it.getItem().text);
        // The hook takes the place of a user's choice, so the item's action is called by hand.
        if (it.getItem().text == "Triangle")
            it.getItem().action();
    }
    EXPECT_EQ(texts.joinIntoString(","), "Point,Line,Ramp up,Ramp down,Square,Triangle,Sine");
    EXPECT_EQ(c.brush, int(mod::LfoBrush::Triangle));
    EXPECT_EQ(c.brushName(), "Triangle");
    EXPECT_TRUE(c.editor.tipText().contains("draw Triangle"));
}

// ---------------------------------------------------------------------------

class LfoPaintTest : public LfoCardTest {
protected:
    void SetUp() override
    {
        // The base must be set up first, because live() reaches the engine through the editor.
        // Zero voices means no playhead until a test asks for one.
        LfoCardTest::SetUp();
        live().voiceCount.store(0);
    }
    void TearDown() override
    {
        // Reset while the editor still exists, that is, before the base tears it down.
        live().voiceCount.store(0);
        LfoCardTest::TearDown();
    }
    void saveCard(const juce::String& name)
    {
        // Only checks that the picture was written; its contents are not compared with anything.
        EXPECT_TRUE(saveShot(*frame(CardKind::Lfo, lfo_), "lfo", name).existsAsFile());
    }
    // The strongest pixel of column x inside the plot, as its distance from `c`.
    int columnDistance(const juce::Image& img, int x, juce::Colour c)
    {
        const auto r = card().editor.plotRect().toNearestInt();
        // 255 is the largest distance there can be, so it stands until a nearer pixel is found.
        // The scan skips 2 px at the top and bottom of the plot.
        int best = 255;
        for (int y = r.getY() + 2; y < r.getBottom() - 2; ++y)
            best = std::min(best, channelDistance(img.getPixelAt(x, y), c));
        return best;
    }
};

TEST_F(LfoPaintTest, StockSineShowsItsHandlesAndPoints)
{
    auto& c = openLfo(0);
    const auto pts = c.points();
    ASSERT_EQ(pts.size(), 9u);
    // Above the crest, clear of the curve: only the point's disc reaches there.
    const auto crest = c.editor.toPixels(0.5f, 1.0f).translated(0, -3.5f).toInt();
    // With the point tool the disc's colour reaches this pixel. With a brush chosen the discs are
    // not drawn, so the same pixel must be far from that colour.
    EXPECT_LE(channelDistance(shot().getPixelAt(crest.x, crest.y), ui::theme().inkAlt), 30);
    c.brush = int(mod::LfoBrush::Line);
    EXPECT_GT(channelDistance(shot().getPixelAt(crest.x, crest.y), ui::theme().inkAlt), 60);
    // Back to the point tool, so the saved picture shows the points.
    c.brush = 0;
    saveCard("sine");
}

TEST_F(LfoPaintTest, PlayheadStandsAtTheLivePhaseWhileVoicesSound)
{
    auto& c = openLfo(0);
    // The plot begins 4 px from the editor's left edge, so phase 0.3 falls at 4 plus 0.3 of the
    // plot's width.
    const int column = int(std::lround(4 + c.editor.plotRect().getWidth() * 0.3f));
    live().lfoPhase[0].store(0.3f);
    // The phase is already stored here, so only the missing voices keep the playhead away.
    const auto silent = shot();
    live().voiceCount.store(2);
    const auto playing = shot();
    const auto accent = ui::theme().accent;
    EXPECT_GT(columnDistance(silent, column, accent), 40);
    EXPECT_LE(columnDistance(playing, column, accent), 40);
    // 20 px to the side the accent must be absent, which shows a narrow line and not a tint over
    // the whole plot.
    EXPECT_GT(columnDistance(playing, column + 20, accent), 40);
    saveCard("playhead");
}

TEST_F(LfoPaintTest, EnvModeDrawsTheLoopbackMarker)
{
    auto& c = openLfo(0);
    editLfo([](mod::LfoPatchData& d) { d.slots[0].loopback = 0.6f; });
    const int column = int(std::floor(4 + c.editor.plotRect().getWidth() * 0.6f));
    set(P::Mode, 1.0f);
    // The two pictures differ only in Mode, so a difference at this column comes from the marker.
    const auto free = shot();
    set(P::Mode, 2.0f);
    const auto env = shot();
    const auto strong = ui::theme().accentStrong;
    // Dashes of 4 px from the plot's top: rows 8..11 drawn, 12..15 not.
    for (int y : {9, 10, 17, 18}) {
        // The tested rows are the inner ones of the dashes at 8 to 11 and 16 to 19, away from
        // their softer ends.
        const auto was = free.getPixelAt(column, y), now = env.getPixelAt(column, y);
        EXPECT_GT(channelDistance(was, now), 30) << y;
        EXPECT_LT(channelDistance(now, strong), channelDistance(was, strong)) << y;
    }
    for (int y : {13, 14})
        EXPECT_LE(channelDistance(free.getPixelAt(column, y), env.getPixelAt(column, y)), 2) << y;
    saveCard("env-loopback");
}

TEST_F(LfoPaintTest, PathShapeDrawsItsPolygonWithoutPlayhead)
{
    auto& c = openLfo(0);
    // The path is a flat list of x, y pairs. The line from (0.1, 0.2) to (0.9, 0.8) passes through
    // (0.5, 0.5), where its colour is checked.
    editLfo([](mod::LfoPatchData& d) {
        d.slots[0].shape = 8;
        d.slots[0].path = {0.1f, 0.2f, 0.9f, 0.8f};
    });
    set(P::Shape, 8.0f);
    // A sounding voice at phase 0.5 would put a playhead in the very column examined below, so its
    // absence there is a real check.
    live().voiceCount.store(1);
    live().lfoPhase[0].store(0.5f);
    const auto img = shot();
    const auto mid = c.editor.toPixels(0.5f, 0.5f).toInt();
    EXPECT_LE(channelDistance(img.getPixelAt(mid.x, mid.y), ui::theme().inkAlt), 8);
    EXPECT_GT(columnDistance(img, mid.x, ui::theme().accent), 40);
    // No 16-step staircase: the plot off the line stays empty.
    const auto off = c.editor.toPixels(0.5f, 0.1f).toInt();
    EXPECT_GT(channelDistance(img.getPixelAt(off.x, off.y), ui::theme().inkAlt), 40);
}

TEST_F(LfoPaintTest, HandlesStopAbove96Points)
{
    auto& c = openLfo(0);
    for (int n : {96, 97}) {
        drawn(flat(n));
        const auto img = shot();
        // Just above the flat line, inside a point's disc but clear of the stroke.
        const auto at = c.editor.toPixels(0.5f, 0.5f).translated(0, -3.5f).toInt();
        // For n = 96 this point is at 48/95, about 0.505, and for 97 it is at 0.5. Probing at the
        // point's own x keeps the pixel under its disc in both cases.
        const auto p = c.points()[size_t(n / 2)];
        const auto near = c.editor.toPixels(p.x, p.y).translated(0, -3.5f).toInt();
        juce::ignoreUnused(at);
        const int d = channelDistance(img.getPixelAt(near.x, near.y), ui::theme().inkAlt);
        // 96 points still get their discs and 97 do not. Without discs, the pixel 3.5 px above the
        // flat line shows only background.
        if (n == 96)
            EXPECT_LE(d, 30) << n;
        else
            EXPECT_GT(d, 60) << n;
    }
}

TEST_F(LfoPaintTest, PictureSetOfShapes)
{
    openLfo(0);
    set(P::Shape, 5.0f);
    saveCard("sample-hold");
    drawn(kTent);
    card().brush = int(mod::LfoBrush::Square);
    auto& e = card().editor;
    ui.gesture(e, {e.toPixels(0.6f, 0.3f), e.toPixels(0.9f, 0.9f)}, 30);
    // The point tool is restored before the picture is taken, so the drawn shape appears with its
    // points.
    card().brush = 0;
    EXPECT_GT(slotPoints().size(), 3u);
    saveCard("custom");
}

} // namespace
} // namespace vtl::test
