/*
 * Draws the LFO's shape and turns mouse gestures into new point lists. mouseDown() takes a copy of
 * the points and settles on one gesture; mouseDrag() recomputes from that copy, not from the
 * previous move, so rounding and clamping do not build up. Brush strokes and new points are
 * written only in mouseUp(), which also closes the drag edit. Shape coordinates run 0 to 1 with y
 * upward, and toPixels() and toShape() convert them. The card owns the shape: it is read through
 * points() and valueAt() and written through setPoints().
 */
#include "ui/cards/LfoEditor.h"

#include "core/Numeric.h"
#include "engine/SynthEngine.h"
#include "mod/LfoTools.h"
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/cards/LfoCard.h"
#include "ui/cards/PointHit.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {

namespace {

using P = mod::LfoParamIndex;

constexpr float kHandleReach = 7.0f;
// Segments narrower than this share of the cycle get no bend dot. On a 588 px plot that is about
// 12 px, where the dot would crowd the points on either side.
constexpr float kHandleGap = 0.02f;
// Vertical travel that changes a bend by 1, so 40 px changes it by 0.5.
constexpr float kBendPixels = 80.0f;
// Keeps a dragged point from reaching its neighbours, so the list stays sorted by x and the
// dragged index stays valid.
constexpr float kLfoNeighbourGap = 0.001f;
// Longer lists are painted as a curve without handles.
constexpr size_t kMaxLfoHandles = 96;

// Shapes the editor can show as points with handles: the stock curves and Custom.
bool pointShape(int s)
{
    return (s >= 0 && s <= int(mod::LfoShape::Square)) || s == int(mod::LfoShape::Custom);
}

// Whether a press has left its starting point: the distance rounded to the
// nearest pixel (halves to even) beyond 2 px.
bool strayed(juce::Point<float> from, juce::Point<float> to)
{
    // A distance of 2.5 rounds to 2 and still counts as a click; 2.6 rounds to 3 and counts as a
    // move.
    return std::nearbyint(from.getDistanceFrom(to)) > 2.0f;
}

} // namespace

LfoEditor::LfoEditor(LfoCard& owner) : card(owner)
{
}

// Leaves 4 px at each side, 8 px on top and 44 px below, where the brush chip sits. A 596 by 254
// editor gives a 588 by 202 plot; a component without a size yet gives zero, not negative,
// lengths.
juce::Rectangle<float> LfoEditor::plotRect() const
{
    const float w = std::max(float(getWidth()) - 8.0f, 0.0f);
    const float h = std::max(std::max(float(getHeight()) - 36.0f, 0.0f) - 16.0f, 0.0f);
    return {4.0f, 8.0f, w, h};
}

juce::Point<float> LfoEditor::toPixels(float x, float y) const
{
    const auto r = plotRect();
    return {r.getX() + x * r.getWidth(), r.getY() + r.getHeight() - y * r.getHeight()};
}

juce::Point<float> LfoEditor::toShape(juce::Point<float> pixel) const
{
    const auto r = plotRect();
    // The width and height checks avoid a division by zero before layout. Clamping maps a pointer
    // outside the plot to its nearest edge.
    const float x = r.getWidth() > 0.0f ? (pixel.x - r.getX()) / r.getWidth() : 0.0f;
    const float y = r.getHeight() > 0.0f ? (r.getBottom() - pixel.y) / r.getHeight() : 0.0f;
    return {clampSafe(x, 0.0f, 1.0f), clampSafe(y, 0.0f, 1.0f)};
}

bool LfoEditor::handleOf(const std::vector<mod::LfoPoint>& pts, int i, juce::Point<float>& at) const
{
    // The bounds test comes first because the gap test reads point i + 1; the last point has no
    // segment to its right and so no dot.
    if (i < 0 || size_t(i) + 1 >= pts.size() || pts[size_t(i) + 1].x - pts[size_t(i)].x < kHandleGap)
        return false;
    // The dot sits on the curve itself at the segment's middle x, so it moves as the bend changes.
    const float xm = (pts[size_t(i)].x + pts[size_t(i) + 1].x) / 2.0f;
    at = toPixels(xm, mod::lfoPointsEval(pts.data(), int(pts.size()), xm));
    return true;
}

int LfoEditor::hitBend(const std::vector<mod::LfoPoint>& pts, juce::Point<float> pos) const
{
    // Returns the first dot within reach from the left, not the nearest one.
    for (int i = 0; i + 1 < int(pts.size()); ++i)
        if (juce::Point<float> at; handleOf(pts, i, at) && at.getDistanceFrom(pos) < kHandleReach)
            return i;
    return -1;
}

int LfoEditor::hitPoint(const std::vector<mod::LfoPoint>& pts, juce::Point<float> pos) const
{
    return nearestPoint(
        pts.size(), [&](size_t i) { return toPixels(pts[i].x, pts[i].y); }, pos, kPointReach);
}

void LfoEditor::mouseDown(const juce::MouseEvent& e)
{
    downPos = lastPos = e.position;
    moved = false;
    gesture = Gesture::none;
    hitIndex = -1;
    // Remembered so that the drag and release belonging to this press are ignored; no drag edit is
    // opened for it.
    popupPress = isPopupClick(e.mods);
    if (popupPress) {
        card.showEditorMenu(*this);
        return;
    }
    startPoints = card.points();
    // A curve needs two points, so a slot without them starts from a sine.
    if (startPoints.size() < 2)
        startPoints = mod::lfoStockPoints(mod::LfoShape::Sine);
    // Opened before the first setPoints(), so the whole press joins one edit. mouseUp() closes it.
    card.dragEdit.begin();
    // With a brush other than Point the press always draws, even on top of a point.
    if (card.brush != int(mod::LfoBrush::Point)) {
        gesture = Gesture::draw;
        return;
    }
    // Points are tested before bend dots, so a point wins where both are in reach.
    if (const int i = hitPoint(startPoints, e.position); i >= 0) {
        gesture = Gesture::movePoint;
        hitIndex = i;
        selection = {i};
        return;
    }
    hitIndex = hitBend(startPoints, e.position);
    // A press on empty space only becomes a new point in mouseUp(), and only if the pointer has
    // not strayed.
    gesture = hitIndex >= 0 ? Gesture::bend : Gesture::place;
}

void LfoEditor::noteMove(juce::Point<float> pos)
{
    lastPos = pos;
    // Latches: returning to the starting spot does not turn a drag back into a click.
    if (strayed(downPos, pos))
        moved = true;
}

void LfoEditor::mouseDrag(const juce::MouseEvent& e)
{
    if (popupPress)
        return;
    noteMove(e.position);
    const int n = int(startPoints.size());
    if (gesture == Gesture::bend && hitIndex >= 0 && hitIndex < n - 1) {
        auto pts = startPoints;
        const auto i = size_t(hitIndex);
        // Pixel y grows downward, so dragging up gives a positive delta. The sign flips on a
        // falling segment: 40 px up adds 0.5 on a rising or level one and subtracts 0.5 on a
        // falling one.
        float delta = (downPos.y - e.position.y) / kBendPixels;
        if (pts[i + 1].y < pts[i].y)
            delta = -delta;
        pts[i].bend = clampSafe(startPoints[i].bend + delta, -1.0f, 1.0f);
        card.setPoints(pts, "Bend");
    } else if (gesture == Gesture::movePoint && hitIndex >= 0 && hitIndex < n) {
        auto pts = startPoints;
        const auto i = size_t(hitIndex);
        auto at = toShape(e.position);
        const auto& data = card.lfoData();
        // Snaps to the grid before the limits below, which therefore win. With gridTime 8, x = 0.3
        // becomes 2.4, rounds to 2 and gives 0.25; with gridLevel 4, y = 0.6 gives 0.5.
        if (data.snap) {
            const float tx = float(std::clamp(data.gridTime, 1, 64));
            const float ly = float(std::max(data.gridLevel, 1));
            at = {std::round(at.x * tx) / tx, std::round(at.y * ly) / ly};
        }
        // The first and last points keep x at 0 and 1, so the curve spans the whole cycle; only
        // their level moves.
        if (i == 0)
            at.x = 0.0f;
        else if (int(i) == n - 1)
            at.x = 1.0f;
        else {
            const float lo = startPoints[i - 1].x + kLfoNeighbourGap;
            const float hi = startPoints[i + 1].x - kLfoNeighbourGap;
            // std::clamp requires low <= high. When the neighbours are less than 0.002 apart, hi
            // falls below lo, and the max() puts the point at lo.
            at.x = std::clamp(at.x, lo, std::max(lo, hi));
        }
        pts[i].x = at.x;
        pts[i].y = at.y;
        card.setPoints(pts, "Move point");
    }
    // Also needed when no points changed, as the band of a brush stroke follows the pointer.
    repaint();
}

void LfoEditor::mouseUp(const juce::MouseEvent& e)
{
    if (popupPress) {
        popupPress = false;
        gesture = Gesture::none;
        return;
    }
    constexpr auto kMax = size_t(mod::LfoPattern::kMaxPoints);
    if (gesture == Gesture::draw && moved) {
        auto pts = startPoints;
        const auto a = toShape(downPos);
        const auto b = toShape(lastPos);
        // Only the two ends of the stroke count, each with its own level. They are ordered by x,
        // so the brush receives the left end first whichever way the drag went.
        const auto& left = a.x <= b.x ? a : b;
        const auto& right = a.x <= b.x ? b : a;
        const int steps = std::clamp(card.lfoData().gridTime, 1, 64);
        // A stroke the pattern cannot hold whole would play other than shown.
        if (mod::lfoApplyBrush(pts, mod::LfoBrush(card.brush), left.x, left.y, right.x, right.y, steps))
            card.setPoints(pts, "Draw " + card.brushName());
    } else if (gesture == Gesture::place && !moved && e.getNumberOfClicks() == 1 && startPoints.size() < kMax) {
        // Reached only by a first click on a list with room left, so the second click of a
        // double-click adds nothing. Sorting restores the x order after the append.
        auto pts = startPoints;
        const auto at = toShape(e.position);
        pts.push_back(mod::plainPoint(at.x, at.y));
        mod::sortPoints(pts);
        card.setPoints(pts, "Add point");
    }
    // Ends the edit opened in mouseDown(), whether or not the gesture changed anything.
    card.dragEdit.end("Edit LFO shape");
    gesture = Gesture::none;
    repaint();
}

// JUCE calls this after the second release, when mouseUp() has already ended the drag edit, so
// these changes are made on their own.
void LfoEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (card.brush != int(mod::LfoBrush::Point) || isPopupClick(e.mods))
        return;
    auto pts = card.points();
    const int i = hitPoint(pts, e.position);
    // The two end points cannot be removed, since the curve needs them at 0 and 1.
    if (i > 0 && i < int(pts.size()) - 1) {
        pts.erase(pts.begin() + i);
        // The selection holds indices, which would name other points after the erase.
        selection.clear();
        card.setPoints(pts, "Remove point");
        return;
    }
    if (const int j = hitBend(pts, e.position); j >= 0) {
        pts[size_t(j)].bend = 0.0f;
        card.setPoints(pts, "Straighten");
    }
}

void LfoEditor::paintCurve(juce::Graphics& g, int shape) const
{
    const auto r = plotRect();
    const auto& path = card.currentPattern().path;
    juce::Path line;
    // A path is a flat list of x, y pairs, so four values make the shortest line. It is closed and
    // left unfilled; a shorter path falls through to the sampled curve.
    if (shape == int(mod::LfoShape::Path) && path.size() >= 4) {
        for (size_t i = 0; i + 1 < path.size(); i += 2) {
            const auto p = toPixels(path[i], path[i + 1]);
            if (i == 0)
                line.startNewSubPath(p);
            else
                line.lineTo(p);
        }
        line.closeSubPath();
    } else {
        const int columns = int(r.getWidth());
        if (columns < 1)
            return;
        // One sample per pixel column plus the right edge.
        for (int i = 0; i <= columns; ++i) {
            const float x = float(i) / float(columns);
            const auto p = toPixels(x, clampSafe(card.valueAt(x), 0.0f, 1.0f));
            if (i == 0)
                line.startNewSubPath(p);
            else
                line.lineTo(p);
        }
        // The fill is closed along the bottom on a copy, so the stroke does not draw that edge.
        auto fill = line;
        fill.lineTo(r.getRight(), r.getBottom());
        fill.lineTo(r.getX(), r.getBottom());
        fill.closeSubPath();
        g.setColour(theme().inkAlt.withAlpha(juce::uint8(0x0f)));
        g.fillPath(fill);
    }
    g.setColour(theme().inkAlt);
    g.strokePath(line, juce::PathStrokeType(2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void LfoEditor::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const auto r = plotRect();
    const int shape = card.resolvedShape();
    const auto& data = card.lfoData();
    const auto& pattern = card.currentPattern();

    g.setColour(plotShade());
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 14.0f);

    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x12)));
    const int n = std::clamp(data.gridTime, 1, 64);
    for (int i = 1; i < n; ++i)
        g.fillRect(std::floor(r.getX() + r.getWidth() * float(i) / float(n)), r.getY(), 1.0f, r.getHeight());
    // The level lines always mark quarters, whatever gridLevel says.
    for (int k = 1; k <= 3; ++k)
        g.fillRect(r.getX(), std::floor(r.getY() + r.getHeight() * float(k) / 4.0f), r.getWidth(), 1.0f);

    paintCurve(g, shape);

    if (pointShape(shape) && card.brush == int(mod::LfoBrush::Point)) {
        const auto pts = card.points();
        if (pts.size() <= kMaxLfoHandles) {
            g.setColour(t.inkAlt.withAlpha(juce::uint8(0x80)));
            // Bend dots go first, so points are painted over them where they touch.
            for (int i = 0; i + 1 < int(pts.size()); ++i)
                if (juce::Point<float> at; handleOf(pts, i, at))
                    g.fillEllipse(juce::Rectangle<float>(5.2f, 5.2f).withCentre(at));
            for (size_t i = 0; i < pts.size(); ++i) {
                const bool selected = selection.count(int(i)) > 0;
                const float radius = selected ? 5.5f : 4.5f;
                g.setColour(selected ? t.accentStrong : t.inkAlt);
                g.fillEllipse(juce::Rectangle<float>(2 * radius, 2 * radius).withCentre(toPixels(pts[i].x, pts[i].y)));
            }
        }
    }

    // The loopback line appears only in Env mode, Mode 2.
    if (pattern.loopback >= 0.0f && std::lround(card.paramValue(P::Mode)) == 2) {
        const float x = r.getX() + r.getWidth() * pattern.loopback;
        const float dashes[] = {4.0f, 4.0f};
        g.setColour(t.accentStrong.withAlpha(juce::uint8(0xb2)));
        g.drawDashedLine({x, r.getY(), x, r.getBottom()}, dashes, 2, 1.4f);
    }

    auto* processor = card.context.processor;
    if (processor != nullptr && shape != int(mod::LfoShape::Path)) {
        const auto& live = processor->engine().live();
        // The playhead shows only while at least one voice sounds. Relaxed loads are enough,
        // because each value is used alone and only for drawing.
        if (live.voiceCount.load(std::memory_order_relaxed) >= 1) {
            const float p = clampOr(live.lfoPhase[size_t(card.lfo)].load(std::memory_order_relaxed), 0.0f, 1.0f, 0.0f);
            const float x = r.getX() + r.getWidth() * p;
            g.setColour(t.accent.withAlpha(juce::uint8(0xd9)));
            g.drawLine(x, r.getY(), x, r.getBottom(), 1.6f);
            g.setColour(t.accent);
            g.fillEllipse(
                juce::Rectangle<float>(9.0f, 9.0f).withCentre(toPixels(p, clampSafe(card.valueAt(p), 0.0f, 1.0f))));
        }
    }

    // Marks the width of a brush stroke in progress; the points stay unchanged until release.
    if (gesture == Gesture::draw && moved) {
        g.setColour(t.accent.withAlpha(juce::uint8(0x24)));
        g.fillRect(std::min(downPos.x, lastPos.x), r.getY(), std::abs(lastPos.x - downPos.x), r.getHeight());
    }
}

juce::String LfoEditor::tipText() const
{
    const int s = card.resolvedShape();
    if (s >= int(mod::LfoShape::SampleHold) && s != int(mod::LfoShape::Custom))
        return "This shape is not drawn; right-click for the shape menu, or draw to turn it into a drawn shape";
    if (card.brush != int(mod::LfoBrush::Point))
        return "Drag across the grid to draw " + card.brushName() + ". Right-click for the shape menu";
    return "Drag a point, click to add one, double-click to remove; drag the small dots to bend. Right-click for the "
           "shape menu";
}

} // namespace vtl::ui::cards
