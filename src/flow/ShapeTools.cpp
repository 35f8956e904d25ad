/*
 * Turns user gestures and sampled signals into new point lists for a lane. Most edits unpack the
 * flat triples through workingList, change the points and pack them back. An edit that can disturb
 * order or ends runs normalise again before packing; the others leave x alone or build lists
 * already in that form. stampBrush and flipHorizontal also evaluate the old shape, so they pack it
 * before changing anything. Indices refer to the list as it stood before the call, so they go
 * stale once points are added or dropped.
 */
#include "flow/ShapeTools.h"

#include "core/Numeric.h"
#include "flow/ShapeLibrary.h"
#include "flow/ShapePoints.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::flow {

namespace {

constexpr float kNeutralCurve = 0.5f;

// The lane's complete points, normalised; a lane without any reads as the
// default shape of `kind`.
std::vector<Pt> pointsOf(const ShaperLane& lane, LaneKind kind)
{
    // Fewer than three floats hold no complete triple.
    std::vector<Pt> pts = unpack(lane.points.size() < 3 ? defaultShape(kind) : lane.points);
    normalise(pts);
    return pts;
}

std::vector<Pt> workingList(const ShaperLane& lane)
{
    return pointsOf(lane, LaneKind::Vol);
}

bool listed(const std::vector<int>& indices, size_t i)
{
    return std::find(indices.begin(), indices.end(), int(i)) != indices.end();
}

// The brush's own points over lo .. lo + w at height h.
std::vector<Pt> brushPoints(Brush brush, float lo, float w, float h)
{
    // The inset of 0.05 % of the width keeps the brush strictly between the anchors that
    // stampBrush puts at lo and hi. With lo 0.25 and w 0.5 it runs from 0.25025 to 0.74975.
    const float a = lo + 0.0005f * w;
    const float b = lo + 0.9995f * w;
    switch (brush) {
    case Brush::Line: return {{a, h, 0}, {b, h, 0}};
    case Brush::RampUp: return {{a, 0, 0}, {b, h, 0}};
    case Brush::RampDown: return {{a, h, 0}, {b, 0, 0}};
    case Brush::Square: return {{a, h, 0}, {lo + 0.5f * w, h, 0}, {lo + 0.5005f * w, 0, 0}, {b, 0, 0}};
    case Brush::Triangle: return {{a, 0, 0}, {lo + 0.5f * w, h, 0}, {b, 0, 0}};
    case Brush::Sine: {
        std::vector<Pt> pts;
        for (int i = 0; i <= 12; ++i) {
            const double s = std::sin(2.0 * std::numbers::pi * i / 12.0);
            pts.push_back({lo + w * (0.0005f + 0.999f * float(i) / 12.0f), h * float(0.5 + 0.5 * s), 0.0f});
        }
        return pts;
    }
    default: return {};
    }
}

} // namespace

const char* brushName(Brush brush)
{
    static const char* const names[] = {"Point",  "Line",     "Ramp up", "Ramp down",
                                        "Square", "Triangle", "Sine",    "Free draw"};
    return names[std::clamp(int(brush), 0, 7)];
}

void stampBrush(ShaperLane& lane, Brush brush, float from, float to, float height)
{
    // brushPoints has nothing for these values, so going on would erase the range and leave just
    // the two anchors.
    if (brush == Brush::Point || brush == Brush::FreeDraw || int(brush) < 0 || int(brush) > 7)
        return;
    from = clampSafe(from, 0.0f, 1.0f);
    to = clampSafe(to, 0.0f, 1.0f);
    const float lo = std::min(from, to);
    const float hi = std::max(from, to);
    const float w = hi - lo;
    if (w < 0.0001f)
        return;

    const std::vector<Pt> pts = workingList(lane);
    const std::vector<float> packed = pack(pts);
    const float yLo = evalShape(packed, lo, kNeutralCurve);
    const float yHi = evalShape(packed, hi, kNeutralCurve);
    std::vector<Pt> out;
    // Points exactly on lo or hi go too, as the anchors take their place.
    for (const Pt& p : pts)
        if (p.x < lo || p.x > hi)
            out.push_back(p);
    out.push_back({lo, yLo, 0.0f});
    for (const Pt& p : brushPoints(brush, lo, w, clampSafe(height, 0.0f, 1.0f)))
        out.push_back(p);
    out.push_back({hi, yHi, 0.0f});
    // Points right of hi were added before the brush, so the list needs sorting here.
    normalise(out);
    lane.points = pack(out);
    lane.shape = "Custom";
}

void freeDraw(ShaperLane& lane, float x, float y, float grid)
{
    std::vector<Pt> pts = workingList(lane);
    const bool snap = grid > 0.0f;
    // Rounding can overshoot, so the clamp comes after it: grid 0.6 takes x 0.95 to 1.2, then to
    // 1.
    if (snap)
        x = grid * std::round(x / grid);
    x = clampSafe(x, 0.0f, 1.0f);
    y = clampSafe(y, 0.0f, 1.0f);
    const float tolerance = snap ? grid / 4.0f : 0.004f;
    const auto hit = std::find_if(pts.begin(), pts.end(), [&](const Pt& p) { return std::abs(p.x - x) < tolerance; });
    // A hit keeps its own x and bend; at a vertical jump the first of the points moves.
    if (hit != pts.end())
        hit->y = y;
    else
        pts.push_back({x, y, 0.0f});
    normalise(pts);
    lane.points = pack(pts);
    lane.shape = "Custom";
}

void flipVertical(ShaperLane& lane)
{
    std::vector<Pt> pts = workingList(lane);
    for (Pt& p : pts) {
        p.y = 1.0f - p.y;
        // bakeLut reverses the bend's sign on falling segments. The flip swaps rising and falling,
        // so negating the bend keeps the same exponent at neutral tension.
        p.bend = -p.bend;
    }
    lane.points = pack(pts);
}

void flipHorizontal(ShaperLane& lane)
{
    const std::vector<Pt> pts = workingList(lane);
    const std::vector<float> packed = pack(pts);
    std::vector<Pt> straight;
    for (size_t i = 0; i < pts.size(); ++i) {
        straight.push_back({pts[i].x, pts[i].y, 0.0f});
        // A bend shapes the segment to the right of its point, so the last point has none to
        // sample.
        if (i + 1 == pts.size() || pts[i].bend == 0.0f)
            continue;
        const float x0 = pts[i].x;
        const float dx = pts[i + 1].x - x0;
        for (int j = 1; j <= 15; ++j) {
            const float x = x0 + dx * float(j) / 16.0f;
            straight.push_back({x, evalShape(packed, x, kNeutralCurve), 0.0f});
        }
    }
    std::vector<Pt> out;
    out.reserve(straight.size());
    // Walking backwards also swaps points of equal x, so a jump from 0 to 1 becomes one from 1 to
    // 0.
    for (auto it = straight.rbegin(); it != straight.rend(); ++it)
        out.push_back({1.0f - it->x, it->y, 0.0f});
    normalise(out);
    lane.points = pack(out);
}

void clearShape(ShaperLane& lane, bool unity)
{
    const float level = unity ? 1.0f : 0.5f;
    lane.points = pack({{0.0f, level, 0.0f}, {1.0f, level, 0.0f}});
    lane.shape = unity ? "Unity" : "Flat";
}

void removePoints(ShaperLane& lane, const std::vector<int>& indices)
{
    const std::vector<Pt> pts = workingList(lane);
    std::vector<Pt> kept;
    // Keeping both ends preserves x 0 and x 1, so no normalise is needed.
    for (size_t i = 0; i < pts.size(); ++i)
        if (i == 0 || i + 1 == pts.size() || !listed(indices, i))
            kept.push_back(pts[i]);
    lane.points = pack(kept);
}

void straightenPoints(ShaperLane& lane, const std::vector<int>& indices)
{
    std::vector<Pt> pts = workingList(lane);
    for (size_t i = 0; i < pts.size(); ++i)
        if (listed(indices, i))
            pts[i].bend = 0.0f;
    lane.points = pack(pts);
}

void snapPoints(ShaperLane& lane, int steps)
{
    if (steps < 1)
        return;
    std::vector<Pt> pts = workingList(lane);
    const float s = float(steps);
    for (Pt& p : pts)
        p.x = std::round(p.x * s) / s;
    // Points that land on the same x stay as a vertical jump: with 16 steps, 0.30 and 0.32 both
    // become 0.3125.
    normalise(pts);
    lane.points = pack(pts);
}

void shapeFromWave(ShaperLane& lane, const float* samples, int count, int points)
{
    if (samples == nullptr || count < 2)
        return;
    auto at = [&](int i) { return double(finiteOr(samples[i], 0.0f)); };
    double lo = at(0);
    double hi = lo;
    for (int i = 1; i < count; ++i) {
        lo = std::min(lo, at(i));
        hi = std::max(hi, at(i));
    }
    const int n = std::clamp(points, 2, 256);
    // A practically flat signal divides by 1 instead of a vanishing range and ends up at about 0.
    const double range = hi - lo > 1e-9 ? hi - lo : 1.0;
    std::vector<Pt> pts;
    pts.reserve(size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double x = double(i) / double(n);
        const double position = x * double(count - 1);
        const int i0 = std::min(int(position), count - 1);
        // At the last point i0 is already count - 1, so this clamp prevents a read past the
        // samples.
        const int i1 = std::min(i0 + 1, count - 1);
        const double v = at(i0) + (at(i1) - at(i0)) * (position - double(i0));
        pts.push_back({float(x), float(clampSafe((v - lo) / range, 0.0, 1.0)), 0.0f});
    }
    lane.points = pack(pts);
    lane.shape = "Wave";
}

} // namespace vtl::flow
