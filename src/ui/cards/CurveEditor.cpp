/*
 * Turns mouse input into edits of a breakpoint list and paints the resulting curve. A press copies
 * the current points into work_ and picks a mode from what lies under the pointer. Moving and
 * bending compute each new list from that copy, so a drag's result depends on where the pointer is
 * and not on how many events arrived, while free drawing rereads the points for each event. Lists
 * reach the owner through put, which opens the gesture on demand; closeGesture then ends it once.
 * The owner holds the curve, and painting reads it back through points and valueAt.
 */
#include "ui/cards/CurveEditor.h"

#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/cards/PointHit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vtl::ui::cards {

namespace {

constexpr float kHandleHit = 7.0f;   // pixels
constexpr float kMinSpan = 0.03f;    // segments narrower than this have no bend handle
constexpr float kGap = 0.002f;       // how close a moved point may come to a neighbour
constexpr float kBendTravel = 90.0f; // pixels of vertical drag for a bend of 1

// The sort is stable, so a point appended at an x already in use lands after the one that was
// there.
void sortByX(CurveEditor::Points& pts)
{
    std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
}

// The starting curves with a fixed point list; bends are filled in later.
CurveEditor::Points shapePoints(const juce::String& name, float bendSign)
{
    CurveEditor::Points pts;
    // Samples y at 17 inputs, 0, 1/16 and so on up to 1, with no bend. The tanh shapes divide by
    // their own end value, so they start at exactly 0 and finish at 1: the S-curve at x = 0 is 0.5
    // - 0.5 * tanh(2) / tanh(2).
    const auto tanhCurve = [&pts](float (*y)(float)) {
        for (int i = 0; i <= 16; ++i) {
            const float x = float(i) / 16.0f;
            pts.push_back({x, y(x), 0.0f});
        }
    };
    if (name == "S-curve")
        tanhCurve([](float x) { return 0.5f + 0.5f * std::tanh(4.0f * (x - 0.5f)) / std::tanh(2.0f); });
    else if (name == "Soft clip")
        tanhCurve([](float x) { return 0.5f + 0.5f * std::tanh(2.5f * (2.0f * x - 1.0f)) / std::tanh(2.5f); });
    else if (name == "Hard clip")
        pts = {{0.0f, 0.2f}, {0.3f, 0.2f}, {0.7f, 0.8f}, {1.0f, 0.8f}};
    else if (name == "Dead zone")
        pts = {{0.0f, 0.0f}, {0.33f, 0.0f}, {1.0f, 1.0f}};
    else if (name == "Steps")
        pts = {{0.0f, 0.0f},        {0.246f, 0.0f},        {0.25f, 1.0f / 3.0f}, {0.496f, 1.0f / 3.0f},
               {0.5f, 2.0f / 3.0f}, {0.746f, 2.0f / 3.0f}, {0.75f, 1.0f},        {0.996f, 1.0f}};
    else if (name == "Upside down")
        pts = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    else if (name == "Fast start")
        pts = {{0.0f, 0.0f, 0.7f * bendSign}, {1.0f, 1.0f}};
    else if (name == "Slow start")
        pts = {{0.0f, 0.0f, -0.7f * bendSign}, {1.0f, 1.0f}};
    else if (name == "Fold")
        pts = {{0.0f, 0.5f}, {0.25f, 1.0f}, {0.5f, 0.5f}, {0.75f, 0.0f}, {1.0f, 0.5f}};
    else
        pts = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    return pts;
}

} // namespace

CurveEditor::CurveEditor()
{
    setComponentID("curve");
}

float CurveEditor::eval(float x) const
{
    // Without an evaluator the curve is the identity, which coincides with the dashed diagonal.
    return valueAt ? std::clamp(valueAt(x), 0.0f, 1.0f) : x;
}

CurveEditor::Points CurveEditor::current() const
{
    if (points) {
        auto pts = points();
        if (pts.size() >= 2)
            return pts;
    }
    // With xMin 0.5 the inputs run 0.5, 0.5625 and so on to 1. An edit that starts from these
    // points stores them all, so the curve keeps roughly its evaluated shape instead of collapsing
    // to the one point touched.
    Points fallback;
    for (int i = 0; i <= 8; ++i) {
        const float x = xMin + (1.0f - xMin) * float(i) / 8.0f;
        fallback.push_back({x, eval(x), 0.0f});
    }
    return fallback;
}

juce::Point<float> CurveEditor::toPixel(float x, float y) const
{
    return {kInset + x * plotWidth(), kInset + (1.0f - y) * plotHeight()};
}

juce::Point<float> CurveEditor::toCurve(juce::Point<float> pixel) const
{
    // The plot size is zero when the component is smaller than its insets, hence the guards
    // against dividing by it.
    const float w = plotWidth(), h = plotHeight();
    const float x = w > 0.0f ? (pixel.x - kInset) / w : 0.0f;
    const float y = h > 0.0f ? (kInset + h - pixel.y) / h : 0.0f;
    return {std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f)};
}

float CurveEditor::snapped(float v) const
{
    // With 8 divisions 0.3 becomes round(2.4) / 8 = 0.25. A division count below 1 turns snapping
    // off and keeps the divisor from being zero.
    if (!snap || gridDivisions < 1)
        return v;
    const float d = float(gridDivisions);
    return std::round(v * d) / d;
}

// The handle sits on the evaluated curve at the segment's middle input, so it moves with the bend.
// There must be a point after `segment`.
juce::Point<float> CurveEditor::handleAt(const Points& pts, size_t segment) const
{
    const float xm = (pts[segment].x + pts[segment + 1].x) / 2.0f;
    return toPixel(xm, valueAt ? valueAt(xm) : xm);
}

int CurveEditor::hitPoint(const Points& pts, juce::Point<float> at) const
{
    return nearestPoint(
        pts.size(), [&](size_t i) { return toPixel(pts[i].x, pts[i].y); }, at, kPointReach);
}

int CurveEditor::hitBend(const Points& pts, juce::Point<float> at) const
{
    // paint applies the same kMinSpan test, so a handle that is not drawn cannot be grabbed
    // either.
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        if (pts[i + 1].x - pts[i].x >= kMinSpan && handleAt(pts, i).getDistanceFrom(at) < kHandleHit)
            return int(i);
    return -1;
}

// Edits -----------------------------------------------------------------------

void CurveEditor::openGesture()
{
    if (open_)
        return;
    // Set before the callback, so a nested call returns at once. Repeated calls during a drag
    // leave a single onBegin.
    open_ = true;
    if (onBegin)
        onBegin();
}

void CurveEditor::closeGesture()
{
    if (!open_)
        return;
    open_ = false;
    if (onEnd)
        onEnd();
}

void CurveEditor::put(const Points& pts)
{
    openGesture();
    if (store)
        store(pts);
    repaint();
}

void CurveEditor::oneShot(const Points& pts)
{
    // Also ends a gesture that was already open, so it suits complete edits and not the steps of a
    // drag.
    put(pts);
    closeGesture();
}

void CurveEditor::applyPreset(const juce::String& name)
{
    // Only the part of the shape from xMin on is kept; the small tolerance saves a point meant to
    // lie exactly on xMin from rounding.
    Points pts;
    for (const auto& p : shapePoints(name, bendSign))
        if (p.x >= xMin - 0.000001f)
            pts.push_back(p);
    // Gives the kept part a start at xMin if it has none. With xMin 0.5 and an evaluator, "Upside
    // down" keeps only (1, 0) and gains (0.5, 0.5), the centre that the mirrored points are
    // reflected through.
    if (xMin > 0.0f && (pts.empty() || pts.front().x > xMin + 0.0001f))
        pts.insert(pts.begin(), {xMin, valueAt ? 0.5f : xMin, 0.0f});
    oneShot(pts);
}

void CurveEditor::flip(bool vertical)
{
    const auto pts = current();
    Points out;
    const size_t n = pts.size();
    for (size_t k = 0; k < n; ++k) {
        if (vertical) {
            out.push_back({pts[k].x, 1.0f - pts[k].y, -pts[k].bend});
        } else {
            // Left to right, the list is walked backwards so that x stays ascending. A bend
            // belongs to the left end of its segment, and that end changes sides: the new point
            // takes the bend of the old point before it, negated. (0, 0, bend 0.5), (1, 1) becomes
            // (0, 1, bend -0.5), (1, 0).
            const size_t j = n - 1 - k;
            out.push_back({xMin + (1.0f - pts[j].x), pts[j].y, j > 0 ? -pts[j - 1].bend : 0.0f});
        }
    }
    oneShot(out);
}

// Mouse -----------------------------------------------------------------------

void CurveEditor::mouseDown(const juce::MouseEvent& e)
{
    // Only a first click forgets the added point; the second press of a double click must leave it
    // for mouseDoubleClick to compare.
    if (e.getNumberOfClicks() == 1)
        clickAdded_.reset();
    if (isPopupClick(e.mods)) {
        // Makes the drag events that follow this press do nothing.
        mode_ = Mode::none;
        return;
    }
    pressAt_ = e.position;
    moved_ = false;
    work_ = current();
    target_ = -1;
    if (freeDraw) {
        mode_ = Mode::freeDraw;
        openGesture();
        // Draws at the press position too, so a click without movement leaves a point.
        mouseDrag(e);
        return;
    }
    // Points are tested before bend handles and win where both are in reach.
    if ((target_ = hitPoint(work_, e.position)) >= 0) {
        mode_ = Mode::movePoint;
        openGesture();
    } else if ((target_ = hitBend(work_, e.position)) >= 0) {
        mode_ = Mode::bendSegment;
        openGesture();
    } else {
        // No gesture is opened yet: a press on empty space that adds nothing must not produce an
        // onBegin and onEnd pair.
        mode_ = Mode::emptyPress;
    }
}

void CurveEditor::drawStroke(juce::Point<float> at)
{
    const auto c = toCurve(at);
    // The stroke works on fixed columns, one per allowed point but at least nine. With maxPoints
    // 32 the step is 1/31, so 0.3 goes to column 9, about 0.290. A point within half a step is
    // replaced and loses its bend, so drawing over the same place does not pile up points.
    const int n = std::max(maxPoints, 9);
    const float step = 1.0f / float(n - 1);
    const float x = std::max(std::round(snapped(c.x) / step) * step, xMin);
    const float y = snapped(c.y);
    auto pts = current();
    const auto near = std::find_if(pts.begin(), pts.end(), [&](const Pt& p) { return std::abs(p.x - x) <= step / 2; });
    // Once maxPoints is reached, a stroke can still replace points but adds none.
    if (near != pts.end()) {
        *near = {x, y, 0.0f};
    } else if (int(pts.size()) < maxPoints) {
        pts.push_back({x, y, 0.0f});
        sortByX(pts);
    }
    work_ = pts;
    put(work_);
}

void CurveEditor::mouseDrag(const juce::MouseEvent& e)
{
    if (mode_ == Mode::none || isPopupClick(e.mods))
        return;
    // Small jitter still counts as a click. Once set, the flag stays set until the next press,
    // even if the pointer returns to where it started.
    if (juce::roundToInt(e.position.getDistanceFrom(pressAt_)) > 2)
        moved_ = true;
    // A target of -1 wraps to a huge index, so the cases that use it test target_ first.
    const size_t i = size_t(target_);
    switch (mode_) {
    case Mode::movePoint: {
        if (target_ < 0 || i >= work_.size())
            return;
        const auto c = toCurve(e.position);
        // A point may not pass its neighbours: between 0.25 and 0.5 it can move from 0.252 to
        // 0.498. When they are too close for both gaps, hi is raised to lo, because std::clamp
        // requires an ordered range. Clamping comes after snapping, so the gap wins over the grid.
        const float lo = i == 0 ? xMin : work_[i - 1].x + kGap;
        const float hi = std::max(i + 1 == work_.size() ? 1.0f : work_[i + 1].x - kGap, lo);
        auto pts = work_;
        pts[i].x = std::clamp(snapped(c.x), lo, hi);
        pts[i].y = snapped(c.y);
        put(pts);
        break;
    }
    case Mode::bendSegment: {
        if (target_ < 0 || i + 1 >= work_.size())
            return;
        // Keeps the handle following the mouse on falling segments, where the same bend acts the
        // other way. With bendSign 1, dragging 45 px up from bend 0 gives 0.5 on a rising segment
        // and -0.5 on a falling one.
        const float direction = work_[i].y <= work_[i + 1].y ? 1.0f : -1.0f;
        auto pts = work_;
        pts[i].bend =
            std::clamp(work_[i].bend + direction * ((pressAt_.y - e.position.y) / kBendTravel) * bendSign, -1.0f, 1.0f);
        put(pts);
        break;
    }
    case Mode::freeDraw: drawStroke(e.position); break;
    case Mode::emptyPress:
    case Mode::none: break;
    }
}

void CurveEditor::mouseUp(const juce::MouseEvent& e)
{
    // The point is added on release, and only for a single click, so the second click of a double
    // click does not add another.
    if (mode_ == Mode::emptyPress && !moved_ && e.getNumberOfClicks() == 1 && !isPopupClick(e.mods)
        && int(work_.size()) < maxPoints) {
        const auto c = toCurve(e.position);
        const Pt added{std::max(snapped(c.x), xMin), snapped(c.y), 0.0f};
        work_.push_back(added);
        sortByX(work_);
        oneShot(work_);
        clickAdded_ = added;
    }
    // Ends the gesture of a drag; does nothing after oneShot or a press that opened none.
    closeGesture();
    mode_ = Mode::none;
    repaint();
}

void CurveEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    // The first click of a double click on empty space added a point there:
    // the double click still means empty space.
    const auto added = std::exchange(clickAdded_, std::nullopt);
    auto pts = current();
    const int point = hitPoint(pts, e.position);
    // Compared by value with the points read back, since the index may have changed in sorting.
    const bool onAdded = point >= 0 && added.has_value() && pts[size_t(point)] == *added;
    if (point >= 0 && !onAdded) {
        // Two points are the minimum, because current() would ignore a shorter stored list and
        // return the sampled fallback.
        if (pts.size() > 2) {
            pts.erase(pts.begin() + point);
            oneShot(pts);
        }
        return;
    }
    if (const int segment = hitBend(pts, e.position); segment >= 0 && !onAdded) {
        pts[size_t(segment)].bend = 0.0f;
        oneShot(pts);
        return;
    }
    if (onReset)
        onReset();
    repaint();
}

juce::String CurveEditor::tipText() const
{
    if (tip)
        return tip();
    return "Drag a point, click to add one (up to 32), double-click a point to remove it; drag the small dots to "
           "bend; double-click empty space resets";
}

// Paint -----------------------------------------------------------------------

void CurveEditor::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = plotWidth(), h = plotHeight();

    g.setColour(plotShade());
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 14.0f);

    if (gridDivisions > 1) {
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0x0f)));
        for (int i = 1; i < gridDivisions; ++i) {
            const float f = float(i) / float(gridDivisions);
            g.fillRect(float(int(kInset + w * f)), kInset, 1.0f, h);
            g.fillRect(kInset, float(int(kInset + h * f)), w, 1.0f);
        }
    }

    const float dashes[] = {3.0f, 5.0f};
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x59)));
    g.drawDashedLine({kInset, kInset + h, kInset + w, kInset}, dashes, 2, 1.2f);

    if (xMin > 0.0f) {
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0x0a)));
        g.fillRect(kInset, kInset, w * xMin, h);
    }

    // One sample per pixel column, so each repaint calls valueAt about as many times as the plot
    // is wide.
    const int columns = int(w);
    if (columns > 0) {
        juce::Path curve;
        curve.preallocateSpace(3 * (columns + 1));
        for (int i = 0; i <= columns; ++i) {
            const float x = float(i) / float(columns);
            const auto p = toPixel(x, eval(x));
            if (i == 0)
                curve.startNewSubPath(p);
            else
                curve.lineTo(p);
        }
        g.setColour(t.accent.interpolatedWith(t.accentStrong, 0.35f));
        g.strokePath(curve, juce::PathStrokeType(2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto dot = [&g](juce::Point<float> at, float diameter) {
        g.fillEllipse(juce::Rectangle<float>(diameter, diameter).withCentre(at));
    };
    // Reads the stored points directly, so the fallback points of current() get no dots, although
    // they can be grabbed.
    const auto pts = points ? points() : Points();
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x80)));
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        if (pts[i + 1].x - pts[i].x >= kMinSpan)
            dot(handleAt(pts, i), 5.2f);
    g.setColour(t.inkAlt);
    for (const auto& p : pts)
        dot(toPixel(p.x, p.y), 9.0f);

    // With xMin 0.5 a point at (0.75, 0.9) shows its twin at (0.25, 0.1). These dots are only
    // painted; hit tests do not see them.
    if (mirror) {
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0x59)));
        for (const auto& p : pts)
            if (p.x > xMin)
                dot(toPixel(2.0f * xMin - p.x, 1.0f - p.y), 6.0f);
    }

    // Zero is a valid live position, so only negative values hide the marker.
    const float v = liveX ? liveX() : -1.0f;
    if (v >= 0.0f) {
        g.setColour(t.accent.withAlpha(juce::uint8(0x66)));
        g.fillRect(kInset + w * v, kInset, 1.0f, h);
        const auto at = toPixel(v, eval(v));
        g.setColour(t.accentStrong);
        dot(at, 10.0f);
        g.setColour(t.accentStrong.withAlpha(juce::uint8(0x8c)));
        g.drawEllipse(juce::Rectangle<float>(16.0f, 16.0f).withCentre(at), 1.4f);
    }
}

} // namespace vtl::ui::cards
