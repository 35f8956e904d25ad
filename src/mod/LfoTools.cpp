/*
 * Edits and generates the point lists of drawn LFO shapes. Brush strokes and flat steps are first
 * turned into a short run of points, then spliced into the list by replaceRange, which keeps the
 * curve outside the edited span as it was. Grid tools widen a drag to whole cells, so the spliced
 * range runs from cell edge to cell edge and not between the raw drag ends. The random and wave
 * generators build a new list from scratch.
 */
#include "mod/LfoTools.h"

#include "core/Numeric.h"
#include "core/Rng.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace vtl::mod {

namespace {

// Brush and flat-step grids: below 2 is one cell, at most 32 cells.
int brushCells(int steps) noexcept
{
    return std::clamp(steps, 1, 32);
}

int gridCount(int n) noexcept
{
    return std::clamp(n, 2, 32);
}

// Gives exactly 0 for the first edge and exactly 1 for the last, which replaceRange relies on when
// it compares its range with 0 and 1.
float cellEdge(int c, int cells) noexcept
{
    return float(c) / float(cells);
}

// The cells c0..c1-1 that xa..xb (xa <= xb, both 0..1) touches; at least one
// unless xa is 1.
std::pair<int, int> touchedCells(float xa, float xb, int cells) noexcept
{
    // With 4 cells, 0.3..0.6 gives floor(1.2) = 1 and ceil(2.4) = 3, so cells 1 and 2. A click at
    // 0.25 gives 1 and 1, and the c0 + 1 term widens it to one cell.
    const int c0 = int(std::floor(xa * float(cells)));
    const int c1 = std::min(std::max(int(std::ceil(xb * float(cells))), c0 + 1), cells);
    return {c0, c1};
}

// The points one grid brush adds to cell l..r between levels lo and hi.
void addCell(std::vector<LfoPoint>& out, LfoBrush brush, float l, float r, float lo, float hi)
{
    const float m = (l + r) * 0.5f;
    switch (brush) {
    case LfoBrush::RampUp: out.insert(out.end(), {plainPoint(l, lo), plainPoint(r, hi)}); break;
    case LfoBrush::RampDown: out.insert(out.end(), {plainPoint(l, hi), plainPoint(r, lo)}); break;
    case LfoBrush::Square:
        // Two points share x = m, which makes the drop from hi to lo vertical.
        out.insert(out.end(), {plainPoint(l, hi), plainPoint(m, hi), plainPoint(m, lo), plainPoint(r, lo)});
        break;
    case LfoBrush::Triangle: out.insert(out.end(), {plainPoint(l, lo), plainPoint(m, hi), plainPoint(r, lo)}); break;
    case LfoBrush::Sine: {
        const std::vector<LfoPoint>& sine = lfoSinePoints();
        // The last stock point is left out and replaced by one exactly on r, so neighbouring cells
        // meet without rounding gaps.
        for (size_t k = 0; k + 1 < sine.size(); ++k)
            out.push_back(plainPoint(l + sine[k].x * (r - l), lo + sine[k].y * (hi - lo), sine[k].bend));
        out.push_back(plainPoint(r, lo));
        break;
    }
    default: break;
    }
}

} // namespace

// `inserted` must be sorted and lie within a..b, since the pieces are joined in order without
// sorting.
void replaceRange(std::vector<LfoPoint>& points, float a, float b, const std::vector<LfoPoint>& inserted)
{
    if (points.empty())
        points = lfoSinePoints();
    const int n = int(points.size());
    // Both boundary values are read from the old curve before any point is dropped.
    const float yA = lfoPointsEval(points.data(), n, a);
    float yB = lfoPointsEval(points.data(), n, b);
    // The last point on b wins. With a jump at b from (b, 0) to (b, 1), yB is 1, so the curve to
    // the right starts where it did before.
    for (const LfoPoint& p : points)
        if (p.x == b)
            yB = p.y;

    std::vector<LfoPoint> out;
    out.reserve(points.size() + inserted.size() + 2);
    for (const LfoPoint& p : points)
        if (p.x < a)
            out.push_back(p);
    if (a > 0.0f)
        out.push_back(plainPoint(a, yA));
    out.insert(out.end(), inserted.begin(), inserted.end());
    if (b < 1.0f)
        out.push_back(plainPoint(b, yB));
    for (const LfoPoint& p : points)
        if (p.x > b)
            out.push_back(p);
    points = std::move(out);
    pinEnds(points);
}

bool lfoApplyBrush(std::vector<LfoPoint>& points, LfoBrush brush, float x0, float y0, float x1, float y1, int steps)
{
    if (brush == LfoBrush::Point)
        return true;
    x0 = clampSafe(x0, 0.0f, 1.0f);
    y0 = clampSafe(y0, 0.0f, 1.0f);
    x1 = clampSafe(x1, 0.0f, 1.0f);
    y1 = clampSafe(y1, 0.0f, 1.0f);
    // Both coordinates swap together, so each y stays with its own x when the drag runs right to
    // left.
    const bool forward = !(x1 < x0);
    const float xa = forward ? x0 : x1;
    const float ya = forward ? y0 : y1;
    const float xb = forward ? x1 : x0;
    const float yb = forward ? y1 : y0;

    if (brush == LfoBrush::Line) {
        // A line this narrow changes nothing and still counts as accepted.
        if (xb - xa < 1e-4f)
            return true;
        replaceRange(points, xa, xb, {plainPoint(xa, ya), plainPoint(xb, yb)});
        return points.size() <= size_t(LfoPattern::kMaxPoints);
    }

    const int cells = brushCells(steps);
    const auto [c0, c1] = touchedCells(xa, xb, cells);
    const float lo = std::min(ya, yb);
    float hi = std::max(ya, yb);
    // A level drag would give a flat shape, so it gets a height of up to 0.5: lo = 0.2 gives hi =
    // 0.7, and lo = 0.7 stops at 1.
    if (!(hi > lo))
        hi = std::min(lo + 0.5f, 1.0f);

    std::vector<LfoPoint> added;
    for (int c = c0; c < c1; ++c)
        addCell(added, brush, cellEdge(c, cells), cellEdge(c + 1, cells), lo, hi);
    // Empty when the whole drag sits at x = 1 or addCell has no shape for the brush.
    if (added.empty())
        return true;
    replaceRange(points, cellEdge(c0, cells), cellEdge(c1, cells), added);
    // A stroke that leaves more points loses its tail, unpinned; editors refuse
    // such strokes rather than rely on the cut.
    if (points.size() <= size_t(LfoPattern::kMaxPoints))
        return true;
    points.resize(size_t(LfoPattern::kMaxPoints));
    return false;
}

void lfoDrawSteps(std::vector<LfoPoint>& points, float x0, float x1, float y, int steps)
{
    const int cells = brushCells(steps);
    const float xa = clampSafe(std::min(x0, x1), 0.0f, 1.0f);
    const float xb = clampSafe(std::max(x0, x1), 0.0f, 1.0f);
    const auto [c0, c1] = touchedCells(xa, xb, cells);
    y = clampSafe(y, 0.0f, 1.0f);
    const float a = cellEdge(c0, cells);
    const float b = cellEdge(c1, cells);
    replaceRange(points, a, b, {plainPoint(a, y), plainPoint(b, y)});
}

void lfoSnapToGrid(std::vector<LfoPoint>& points, int xSteps, int ySteps)
{
    const float xs = float(gridCount(xSteps));
    const float ys = float(gridCount(ySteps));
    for (LfoPoint& p : points) {
        // With 4 steps, x = 0.3 becomes round(1.2) / 4 = 0.25. Rounding never reverses the order
        // of points, but can put several on the same x.
        p.x = std::round(p.x * xs) / xs;
        p.y = std::round(p.y * ys) / ys;
    }
    pinEnds(points);
}

std::vector<LfoPoint> lfoRandomShape(LfoRandomKind kind, uint32_t seed, int count, int levels)
{
    Rng rng(seed);
    const int n = gridCount(count);
    const float quant = float(gridCount(levels));
    const bool curveKind = kind != LfoRandomKind::Flat && kind != LfoRandomKind::Both;
    std::vector<LfoPoint> pts;
    for (int i = 0; i < n; ++i) {
        const float x = float(i) / float(n);
        // Only the Both kind spends a draw on this choice. The number and order of draws decide
        // what a seed produces, so changing them changes existing shapes.
        const bool flat = kind == LfoRandomKind::Flat || (kind == LfoRandomKind::Both && rng.uniform() < 0.5f);
        if (flat) {
            const float y = std::round(quant * rng.uniform()) / quant;
            pts.push_back(plainPoint(x, y));
            pts.push_back(plainPoint(float(i + 1) / float(n), y));
        } else {
            const float y = rng.uniform();
            const float d = rng.uniform();
            // Bends stay within -0.8..0.8; d = 0.75 gives 0.4.
            pts.push_back(plainPoint(x, y, std::clamp((2.0f * d - 1.0f) * 0.8f, -1.0f, 1.0f)));
        }
    }
    // Curve shapes close at the height they began with. A Both shape needs this only when its last
    // step was not flat, because a flat step already ends at x = 1.
    if (curveKind || pts.back().x < 1.0f)
        pts.push_back(plainPoint(1.0f, pts.front().y));
    compact(pts);
    pinEnds(pts);
    return pts;
}

LfoPattern lfoPatternFromWave(const float* samples, int count, int points)
{
    LfoPattern p;
    p.shape = int(LfoShape::Custom);
    p.name = "Wave";
    if (samples == nullptr || count <= 0) {
        p.points = lfoSinePoints();
        return p;
    }
    const int n = std::clamp(points, 2, LfoPattern::kMaxPoints);
    // Half the spacing between points, so neighbouring boxes meet. With 2048 samples and 5 points
    // h is 256, and point 1 averages samples 256..767.
    const double h = double(count) * 0.5 / double(n - 1);
    std::vector<float> avg(size_t(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        const double f = double(i) / double(n - 1) * double(count);
        const int64_t first = int64_t(std::floor(f - h));
        const int64_t end = std::max(int64_t(std::ceil(f + h)), first + 1);
        double sum = 0.0;
        for (int64_t j = first; j < end; ++j) {
            // The box wraps around the cycle: j = -256 of 2048 reads sample 1792. The first and
            // last points therefore average the same samples and the shape closes.
            const int64_t k = ((j % count) + count) % count;
            sum += finiteOr(double(samples[k]), 0.0);
        }
        avg[size_t(i)] = float(sum / double(end - first));
    }
    const auto [mn, mx] = std::minmax_element(avg.begin(), avg.end());
    const double range = double(*mx) - double(*mn);
    p.points.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        // A wave with almost no range would divide by nearly zero, so it becomes a flat line at
        // 0.5.
        const float y = range > 1e-9 ? float((double(avg[size_t(i)]) - double(*mn)) / range) : 0.5f;
        p.points.push_back(plainPoint(float(i) / float(n - 1), y));
    }
    return p;
}

} // namespace vtl::mod
