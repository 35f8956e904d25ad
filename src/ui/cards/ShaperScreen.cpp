/*
 * Draws a lane's curve over its step grid and turns mouse gestures into edits of that curve. A
 * press picks one gesture from the brush and from what lies under the pointer; drags and the
 * release then act on that choice. Moves and bends are recomputed from the points saved at the
 * press, so they do not build up rounding errors, while box selection and stamps take effect on
 * release. Positions pass through normalised and toScreen, which share plotRect, and changes to
 * the lane go through the card's editLane inside its drag edit.
 */
#include "ui/cards/ShaperScreen.h"

#include "core/HostTime.h"
#include "core/Numeric.h"
#include "engine/LiveState.h"
#include "engine/SynthEngine.h"
#include "flow/FlowParams.h"
#include "flow/ShapeTools.h"
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/cards/PointHit.h"
#include "ui/cards/ShaperCard.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {
namespace {

constexpr float kStrip = 36.0f; // the chip strip under the plot
// In pixels, measured from the curve at the middle of a segment.
constexpr float kBendHit = 7.0f;
constexpr float kMinSegment = 0.02f; // narrower segments have no bend handle
// Limits painting only: paintHandles draws nothing for a longer shape, while the hit tests do not
// look at this number.
constexpr int kMaxShaperHandles = 64;
// The least distance in x kept between a dragged point and the places where its neighbours stood
// at the press.
constexpr float kShaperNeighbourGap = 0.0005f;

// A shape is a flat list of x, y and bend per point, where the bend belongs to the segment that
// starts at that point.
size_t pointCount(const std::vector<float>& p)
{
    return p.size() / 3;
}

float px(const std::vector<float>& p, size_t i)
{
    return p[3 * i];
}

float py(const std::vector<float>& p, size_t i)
{
    return p[3 * i + 1];
}

// Nearest multiple of 1/steps, halves away from zero.
float snapTo(float v, int steps)
{
    return std::round(v * float(steps)) / float(steps);
}

// A theme colour's red, green and blue scaled (truncated), alpha kept.
juce::Colour scaled(juce::Colour c, float f)
{
    // The factor must lie within 0..1, since a larger product might not fit in 8 bits.
    return juce::Colour(juce::uint8(float(c.getRed()) * f), juce::uint8(float(c.getGreen()) * f),
                        juce::uint8(float(c.getBlue()) * f), c.getAlpha());
}

// The two corners may come in either order, so a box dragged up or to the left still has a
// positive size.
juce::Rectangle<float> spanned(juce::Point<float> a, juce::Point<float> b)
{
    return juce::Rectangle<float>(a, b);
}

} // namespace

ShaperScreen::ShaperScreen(ShaperCard& card) : card_(card)
{
    setComponentID("screen");
}

int ShaperScreen::unclampedSteps(int rate, int grid)
{
    // A fixed transport: the screen never follows the host's tempo or metre.
    const HostTime time;
    // The step count is the length of the shape divided by the length of a grid cell, both in
    // quarter notes: 4 quarters over cells of 0.25 give 16.
    const double ratio = flow::shaperRateQuarters(rate, time) / flow::shaperGridQuarters(grid);
    return roundClamp(ratio, 0, 1 << 20);
}

int ShaperScreen::steps(int rate, int grid)
{
    // The lower limit lets callers divide by the result. A ratio of 0.3 rounds to 0 and becomes 1,
    // and a ratio of 200 becomes 64.
    return std::clamp(unclampedSteps(rate, grid), 1, 64);
}

int ShaperScreen::laneSteps() const
{
    const int l = card_.lane;
    // Parameters 16 and 17 of a lane are its rate and grid. Clamping them keeps the lookups in
    // steps in range whatever value is stored.
    return steps(roundClamp(card_.ref.value(ShaperCard::laneParam(l, 16)), 0, 7),
                 roundClamp(card_.ref.value(ShaperCard::laneParam(l, 17)), 0, 8));
}

float ShaperScreen::curveOf(int lane) const
{
    // The parameter is a percentage, so 50 gives 0.5.
    return card_.ref.value(ShaperCard::laneParam(lane, 4)) / 100.0f;
}

juce::Rectangle<float> ShaperScreen::plotRect() const
{
    // The margins are 2 pixels left and right and 4 above and below, with the strip taken off the
    // height first. A component of 504 by 300 gives a plot of 500 by 256; a very small one gives
    // zero, never a negative size.
    const float w = std::max(float(getWidth()) - 4.0f, 0.0f);
    const float h = std::max(std::max(float(getHeight()) - kStrip, 0.0f) - 8.0f, 0.0f);
    return {2.0f, 4.0f, w, h};
}

juce::Point<float> ShaperScreen::toScreen(float u, float v) const
{
    const auto r = plotRect();
    // y grows downward on screen, so v is subtracted from the bottom edge. With a height of 256, v
    // = 0.25 lands at 260 - 64 = 196.
    return {2.0f + u * r.getWidth(), r.getHeight() + 4.0f - v * r.getHeight()};
}

juce::Point<float> ShaperScreen::normalised(juce::Point<float> at) const
{
    const auto r = plotRect();
    // The inverse of toScreen, but clamped, so a drag that leaves the plot stays at its edge. A
    // plot without width or height yields 0 instead of a division by zero.
    const float u = r.getWidth() > 0.0f ? (at.x - 2.0f) / r.getWidth() : 0.0f;
    const float v = r.getHeight() > 0.0f ? (r.getHeight() + 4.0f - at.y) / r.getHeight() : 0.0f;
    return {clampSafe(u, 0.0f, 1.0f), clampSafe(v, 0.0f, 1.0f)};
}

// Distances are compared in pixels rather than shape units, so the reach is the same in both
// directions however the plot is stretched. A negative result means no point is near enough.
int ShaperScreen::hitPoint(const std::vector<float>& points, juce::Point<float> at) const
{
    return nearestPoint(
        pointCount(points), [&](size_t i) { return toScreen(px(points, i), py(points, i)); }, at, kPointReach);
}

int ShaperScreen::hitBend(const std::vector<float>& points, juce::Point<float> at) const
{
    const size_t count = pointCount(points);
    if (count < 2)
        return -1;
    const float curve = curveOf(card_.lane);
    // Returns the first segment whose handle is in reach, not the nearest. The index is that of
    // the segment's left point, which is also where its bend number is stored.
    for (size_t i = 0; i + 1 < count; ++i) {
        if (px(points, i + 1) - px(points, i) < kMinSegment)
            continue;
        const float mx = (px(points, i) + px(points, i + 1)) / 2.0f;
        // The handle sits on the drawn curve, not on the straight line between the points, so the
        // lane's curve amount has to go into the evaluation as well.
        if (toScreen(mx, flow::evalShape(points, mx, curve)).getDistanceFrom(at) < kBendHit)
            return int(i);
    }
    return -1;
}

// ---------------------------------------------------------------------------

void ShaperScreen::mouseDown(const juce::MouseEvent& e)
{
    downPos = lastPos = e.position;
    moved = false;
    // Reset before the early returns, so a popup click or a press outside the plot cannot carry on
    // the previous gesture.
    gesture = Gesture::None;
    if (isPopupClick(e.mods)) {
        card_.showScreenMenu(*this, e.getPosition());
        return;
    }
    const auto r = plotRect();
    const auto at = e.position;
    // Accepts presses up to 6 pixels outside the plot, so points on the border are easy to grab:
    // the left edge at 2 allows x from -4, and the right edge at 2 + W allows x below W + 8.
    if (at.x < -4.0f || at.y < -2.0f || at.x >= r.getWidth() + 8.0f || at.y >= r.getHeight() + 10.0f)
        return;

    const auto points = card_.points(card_.lane);
    // The drag edit has to be open before the first editLane call, since editLane checks it to
    // decide whether a change is undoable by itself. Free drawing edits already at the press.
    card_.dragEdit.begin();
    const auto uv = normalised(at);
    if (card_.brush == flow::Brush::FreeDraw) {
        gesture = Gesture::Draw;
        const float step = card_.snap ? 1.0f / float(laneSteps()) : 0.0f;
        card_.editLane(card_.lane, "Draw", [&](flow::ShaperLane& l) { flow::freeDraw(l, uv.x, uv.y, step); });
    } else if (card_.brush != flow::Brush::Point) {
        // Points are tested before bend handles, so a point wins where both are in reach. If
        // neither is hit, the gesture is a box, which mouseUp turns into a new point when the
        // pointer hardly moved.
        gesture = Gesture::Stamp;
    } else if (const int p = hitPoint(points, at); p >= 0) {
        gesture = Gesture::MovePoints;
        hitIndex = p;
        // Pressing a point that is already selected keeps the whole selection, so the group can be
        // dragged together; any other point replaces it.
        if (card_.selection.count(p) == 0)
            card_.selection = {p};
        startPoints = points;
    } else if (const int s = hitBend(points, at); s >= 0) {
        gesture = Gesture::Bend;
        hitIndex = s;
        startPoints = points;
    } else {
        gesture = Gesture::Box;
        startPoints = points;
    }
    repaint();
}

void ShaperScreen::mouseDrag(const juce::MouseEvent& e)
{
    if (isPopupClick(e.mods))
        return;
    lastPos = e.position;
    // Once set, this stays set for the gesture, even if the pointer comes back to the start.
    // Rounding makes 2.5 pixels enough. It matters to box and stamp; points and bends follow from
    // the first drag event.
    if (std::round(lastPos.getDistanceFrom(downPos)) >= 3.0f)
        moved = true;
    switch (gesture) {
    case Gesture::Draw: {
        const auto uv = normalised(lastPos);
        const float step = card_.snap ? 1.0f / float(laneSteps()) : 0.0f;
        card_.editLane(card_.lane, "Draw", [&](flow::ShaperLane& l) { flow::freeDraw(l, uv.x, uv.y, step); });
        break;
    }
    case Gesture::Bend: bend(lastPos); break;
    case Gesture::MovePoints: movePoints(lastPos); break;
    // Box and stamp only need the repaint below to update their preview.
    case Gesture::None:
    case Gesture::Box:
    case Gesture::Stamp: break;
    }
    repaint();
}

void ShaperScreen::mouseUp(const juce::MouseEvent& e)
{
    if (isPopupClick(e.mods)) {
        gesture = Gesture::None;
        return;
    }
    // Keeps the second release of a double-click from adding another point or stamp.
    const bool single = e.getNumberOfClicks() == 1;
    if (gesture == Gesture::Stamp && moved) {
        const auto cells = stampCells(downPos, lastPos);
        const int n = laneSteps();
        stamp(float(cells.first) / float(n), float(cells.second) / float(n), normalised(lastPos).y);
    } else if (gesture == Gesture::Stamp && single) {
        const auto uv = normalised(e.position);
        const int n = laneSteps();
        // Finds the cell under the click: with 16 steps, x = 0.2 gives floor(3.2) = 3, so the
        // stamp covers 0.1875 to 0.25.
        const float x = std::floor(float(n) * uv.x) / float(n);
        stamp(x, x + 1.0f / float(n), uv.y);
    } else if (gesture == Gesture::Box && moved) {
        selectBox();
    } else if (gesture == Gesture::Box && single) {
        card_.selection.clear();
        addPoint(e.position);
    }
    // Closed only after the stamp or the added point, so that those edits still belong to the drag
    // and share its name.
    card_.dragEdit.end(card_.brush == flow::Brush::Point ? "Edit shape" : "Draw shape");
    gesture = Gesture::None;
    repaint();
}

void ShaperScreen::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (card_.brush != flow::Brush::Point || isPopupClick(e.mods))
        return;
    const auto points = card_.points(card_.lane);
    const int p = hitPoint(points, e.position);
    // The first and last points are excluded, because the shape needs its ends at x = 0 and x = 1.
    // On an end point the double-click is tried as a bend handle instead.
    if (p > 0 && p + 1 < int(pointCount(points))) {
        // Removing a point shifts the indices after it, so the old selection would mark the wrong
        // points.
        card_.selection.clear();
        card_.editLane(card_.lane, "Remove point", [p](flow::ShaperLane& l) {
            flow::removePoints(l, {p});
            l.shape = "Custom";
        });
    } else if (const int s = hitBend(points, e.position); s >= 0) {
        card_.editLane(card_.lane, "Straighten", [s](flow::ShaperLane& l) { flow::straightenPoints(l, {s}); });
    }
    repaint();
}

// Returns the first cell and the one past the last, in either drag direction. With 16 steps, a
// drag from 0.2 to 0.45 gives floor(3.2) = 3 and ceil(7.2) = 8, which is cells 3 to 7.
std::pair<int, int> ShaperScreen::stampCells(juce::Point<float> a, juce::Point<float> b) const
{
    const float x0 = normalised(a).x, x1 = normalised(b).x;
    const float n = float(laneSteps());
    return {int(std::floor(n * std::min(x0, x1))), int(std::ceil(n * std::max(x0, x1)))};
}

void ShaperScreen::stamp(float from, float to, float level)
{
    const int n = laneSteps();
    const float cell = 1.0f / float(n);
    const auto brush = card_.brush;
    // A floor on the height, so a stamp made at the very bottom of the plot does not come out
    // flat.
    const float height = std::max(level, 0.05f);
    const juce::String name = juce::String("Stamp ") + flow::brushName(brush);
    card_.editLane(card_.lane, name, [&](flow::ShaperLane& l) {
        // One figure per cell, counted in whole cells so no rounding drift adds one.
        for (int k = int(std::lround(from * float(n)));; ++k) {
            // Each x is computed from k instead of being added up. For cells 3 to 7 of 16, k = 8
            // gives x = 0.5, which is not below 0.5 - 0.0001, so the loop ends there.
            const float x = float(k) * cell;
            if (!(x < to - 0.0001f))
                break;
            flow::stampBrush(l, brush, x, std::min(x + cell, to), height);
        }
    });
}

// Works from the points saved at the press plus the whole distance dragged, so dragging back to
// the start restores the shape when snap is off.
void ShaperScreen::movePoints(juce::Point<float> at)
{
    const auto d = normalised(at) - normalised(downPos);
    const int n = laneSteps();
    const bool snapping = card_.snap;
    const auto start = startPoints;
    const auto selected = card_.selection;
    card_.editLane(card_.lane, "Move points", [&](flow::ShaperLane& l) {
        auto p = start;
        const int count = int(pointCount(p));
        for (const int i : selected) {
            if (i < 0 || i >= count)
                continue;
            float x = px(start, size_t(i)) + d.x;
            float y = py(start, size_t(i)) + d.y;
            // The resulting position is snapped, not the distance: a point at y = 0.3 moved by 0.1
            // goes to 0.4 and snaps to 3/8 = 0.375. Levels use eighths whatever the grid, and x
            // uses the lane's steps.
            if (snapping) {
                y = snapTo(y, 8);
                x = snapTo(x, n);
            }
            // The end points move up and down only, so the shape keeps covering the full range
            // 0..1.
            if (i == 0) {
                x = 0.0f;
            } else if (i == count - 1) {
                x = 1.0f;
            } else {
                // The limits come from the neighbours' starting places even if those are selected
                // and moving too, so a dragged point cannot pass where its neighbour stood. This
                // runs after snapping and may pull a point off the grid.
                const float lo = px(start, size_t(i - 1)) + kShaperNeighbourGap;
                const float hi = px(start, size_t(i + 1)) - kShaperNeighbourGap;
                // Neighbours closer than two gaps leave the point where it was.
                x = lo <= hi ? std::clamp(x, lo, hi) : px(start, size_t(i));
            }
            p[3 * size_t(i)] = x;
            p[3 * size_t(i) + 1] = clampSafe(y, 0.0f, 1.0f);
        }
        l.points = std::move(p);
        l.shape = "Custom";
    });
}

void ShaperScreen::bend(juce::Point<float> at)
{
    // 80 pixels change the bend by 1, so dragging up by 40 adds 0.5 to a rising or level segment
    // and takes 0.5 from a falling one.
    const float delta = (downPos.y - at.y) / 80.0f;
    const int i = hitIndex;
    const auto start = startPoints;
    if (i < 0 || size_t(i) + 1 >= pointCount(start))
        return;
    card_.editLane(card_.lane, "Bend", [&](flow::ShaperLane& l) {
        auto p = start;
        const size_t b = 3 * size_t(i) + 2;
        // Dragging up bulges the segment upward whichever way it slopes.
        const float shift = py(p, size_t(i) + 1) >= py(p, size_t(i)) ? delta : -delta;
        p[b] = clampSafe(p[b] + shift, -1.0f, 1.0f);
        l.points = std::move(p);
        l.shape = "Custom";
    });
}

void ShaperScreen::addPoint(juce::Point<float> at)
{
    auto uv = normalised(at);
    if (card_.snap) {
        uv.x = snapTo(uv.x, laneSteps());
        uv.y = snapTo(uv.y, 8);
    }
    card_.editLane(card_.lane, "Add point", [uv](flow::ShaperLane& l) {
        // Counted inside the edit, after editLane has supplied the default shape where needed, so
        // the count covers the points the user saw.
        const int count = int(pointCount(l.points));
        int at = count;
        for (int i = 0; i < count; ++i)
            if (px(l.points, size_t(i)) > uv.x) {
                at = i;
                break;
            }
        // Keeps the new point between the first and the last. With points at 0, 0.5 and 1, a click
        // at x = 1 finds no greater x, so the index 3 is lowered to 2. A click at exactly 0.5 goes
        // in after the existing point.
        at = std::clamp(at, 1, std::max(count - 1, 1));
        l.points.insert(l.points.begin() + 3 * at, {uv.x, uv.y, 0.0f});
        l.shape = "Custom";
    });
}

void ShaperScreen::selectBox()
{
    const auto box = spanned(downPos, lastPos);
    const auto points = startPoints;
    card_.selection.clear();
    for (size_t i = 0; i < pointCount(points); ++i) {
        const auto p = toScreen(px(points, i), py(points, i));
        // The test is made in pixels against the points as they were at the press. The box
        // replaces the earlier selection, and an empty box leaves nothing selected.
        if (p.x >= box.getX() && p.x < box.getRight() && p.y >= box.getY() && p.y < box.getBottom())
            card_.selection.insert(int(i));
    }
}

// ---------------------------------------------------------------------------

juce::Path ShaperScreen::curvePath(int lane) const
{
    juce::Path path;
    const auto r = plotRect();
    // One sample per pixel of width, with the last at u = 1 so the line reaches the right edge. A
    // plot narrower than a pixel gives an empty path, which paint checks for.
    const int m = int(r.getWidth());
    if (m < 1)
        return path;
    const auto points = card_.points(lane);
    const float curve = curveOf(lane);
    for (int i = 0; i <= m; ++i) {
        const float u = float(i) / float(m);
        const juce::Point<float> p(2.0f + u * r.getWidth(),
                                   r.getHeight() + 4.0f - flow::evalShape(points, u, curve) * r.getHeight());
        if (i == 0)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
    }
    return path;
}

void ShaperScreen::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const auto r = plotRect();
    const float W = r.getWidth(), H = r.getHeight();
    const auto bounds = getLocalBounds().toFloat();

    const auto background = scaled(t.shade, t.dark ? 0.6451613f : 0.9615385f);
    g.setColour(background);
    g.fillRoundedRectangle(bounds, 14.0f);
    const float stripH = std::min(kStrip, bounds.getHeight());
    const juce::Rectangle<float> strip(0.0f, bounds.getBottom() - stripH, bounds.getWidth(), stripH);
    g.setColour(scaled(background, 0.8f));
    g.fillRoundedRectangle(strip, 14.0f);
    // Squares off the top corners of the rounded strip, so that only its bottom corners follow the
    // outline of the screen.
    g.fillRect(strip.withHeight(std::min(14.0f, stripH)));

    // Grid.
    const int l = card_.lane;
    const int rate = roundClamp(card_.ref.value(ShaperCard::laneParam(l, 16)), 0, 7);
    const int grid = roundClamp(card_.ref.value(ShaperCard::laneParam(l, 17)), 0, 8);
    const int n = steps(rate, grid);
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x12)));
    if (unclampedSteps(rate, grid) >= 2 && H > 0.0f)
        for (int i = 1; i < n; ++i)
            g.fillRect(juce::Rectangle<float>(float(int(W * float(i) / float(n) + 2.0f)), 4.0f, 1.0f, H));
    if (W > 0.0f)
        for (int k = 1; k <= 3; ++k)
            g.fillRect(juce::Rectangle<float>(2.0f, float(int(H * float(k) / 4.0f + 4.0f)), W, 1.0f));

    // The other switched-on lanes, faint.
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x2e)));
    for (int other = 0; other < flow::ShaperSlot::kLanes; ++other)
        if (other != l && card_.laneOn(other))
            g.strokePath(curvePath(other),
                         juce::PathStrokeType(1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The edited lane.
    const auto curve = curvePath(l);
    if (!curve.isEmpty()) {
        auto area = curve;
        // The open curve is carried down to the bottom edge and closed for the fill, in a copy, so
        // the outline drawn afterwards does not include those edges.
        area.lineTo(2.0f + W, H + 4.0f);
        area.lineTo(2.0f, H + 4.0f);
        area.closeSubPath();
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0x0f)));
        g.fillPath(area);
        g.setColour(card_.laneOn(l) ? t.inkAlt : t.inkAlt.withAlpha(juce::uint8(0x8c)));
        g.strokePath(curve, juce::PathStrokeType(2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (card_.brush == flow::Brush::Point)
        paintHandles(g, card_.points(l));
    paintPlayhead(g);

    if (gesture == Gesture::Box && moved) {
        const auto box = spanned(downPos, lastPos);
        g.setColour(t.accent.withAlpha(juce::uint8(0x26)));
        g.fillRect(box);
        g.setColour(t.accent.withAlpha(juce::uint8(0x99)));
        g.drawRect(box, 1.0f);
    }
    if (gesture == Gesture::Stamp && moved) {
        // Uses the same cell calculation as mouseUp, so the highlighted cells are the ones the
        // release will stamp.
        const auto cells = stampCells(downPos, lastPos);
        const float x0 = 2.0f + float(cells.first) / float(n) * W;
        const float x1 = 2.0f + float(cells.second) / float(n) * W;
        g.setColour(t.accent.withAlpha(juce::uint8(0x24)));
        g.fillRect(juce::Rectangle<float>(x0, 4.0f, x1 - x0, H));
    }
}

void ShaperScreen::paintHandles(juce::Graphics& g, const std::vector<float>& points) const
{
    const auto& t = theme();
    const size_t count = pointCount(points);
    if (count > size_t(kMaxShaperHandles))
        return;
    const float curve = curveOf(card_.lane);
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x8c)));
    for (size_t i = 0; count >= 2 && i + 1 < count; ++i) {
        // Nearly level segments get no dot, in addition to those too narrow for hitBend. The dot's
        // place is computed as in hitBend, so a visible dot is where the handle can be grabbed.
        if (px(points, i + 1) - px(points, i) < kMinSegment || std::abs(py(points, i + 1) - py(points, i)) < 0.01f)
            continue;
        const float mx = (px(points, i) + px(points, i + 1)) / 2.0f;
        const auto c = toScreen(mx, flow::evalShape(points, mx, curve));
        g.fillEllipse(juce::Rectangle<float>(5.2f, 5.2f).withCentre(c));
    }
    // Smaller dots from 25 points on, so dense shapes stay readable.
    const float radius = count < 25 ? 4.5f : 2.8f;
    for (size_t i = 0; i < count; ++i) {
        const bool selected = card_.selection.count(int(i)) != 0;
        const float rr = selected ? radius + 1.0f : radius;
        g.setColour(selected ? t.accentStrong : t.inkAlt);
        g.fillEllipse(juce::Rectangle<float>(2.0f * rr, 2.0f * rr).withCentre(toScreen(px(points, i), py(points, i))));
    }
}

void ShaperScreen::paintPlayhead(juce::Graphics& g) const
{
    auto* processor = card_.context.processor;
    const int l = card_.lane;
    // The playhead needs a processor, the lane switched on and the card's parameter 0 above one
    // half; below, it also needs a sounding voice.
    if (processor == nullptr || !card_.laneOn(l) || !(card_.ref.value(0) > 0.5f))
        return;
    const auto& live = processor->engine().live();
    if (peek(live.voiceCount) < 1)
        return;
    const auto k = size_t(std::clamp(card_.ref.instance, 0, LiveState::kModules - 1));
    // Head and value come from the running engine, so they are limited to 0..1 before they are
    // used as plot coordinates.
    const float head = clampSafe(peek(live.shaperLaneHead[k][size_t(l)]), 0.0f, 1.0f);
    const float value = clampSafe(peek(live.shaperLaneValue[k][size_t(l)]), 0.0f, 1.0f);
    const auto& t = theme();
    const auto r = plotRect();
    const float x = 2.0f + head * r.getWidth();
    g.setColour(t.accent.withAlpha(juce::uint8(0xd9)));
    g.drawLine(x, 4.0f, x, r.getHeight() + 4.0f, 1.6f);
    g.setColour(t.accent);
    g.fillEllipse(juce::Rectangle<float>(8.0f, 8.0f).withCentre(toScreen(head, value)));
}

juce::String ShaperScreen::tipText() const
{
    switch (card_.brush) {
    case flow::Brush::Point:
        return "Drag a point to move it, click to add one, double-click to remove; drag the small dots to bend; "
               "drag a box to select. Right-click for the shape menu";
    case flow::Brush::FreeDraw: return "Free draw: paint the shape as you move. Right-click for the shape menu";
    // The remaining brushes all stamp, so they share one sentence and differ only in the name put
    // into it.
    default: break;
    }
    return juce::String("Drag across the grid cells to stamp ") + flow::brushName(card_.brush)
        + ". Right-click for the shape menu";
}

} // namespace vtl::ui::cards
