/*
 * Evaluates stock and point-based curves over one cycle and builds, converts and tidies the point
 * lists behind them. A segment takes its bend from the point it starts at, and evaluation relies
 * on points sorted by x, with two points at the same x forming a vertical jump. pinEnds
 * establishes that order, and the other tools keep it.
 */
#include "mod/LfoCurves.h"
#include "core/BendCurve.h"
#include "mod/LfoPattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::mod {

namespace {

float raisedCosine(double x) noexcept
{
    return float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * x));
}

// Bend of one segment of the fitted sine: the candidate -1..1 in hundredths
// with the smallest largest error over the segment's inner sixteenths.
float fitSineBend(double x0, double y0, double y1) noexcept
{
    double bestError = 1e9;
    float best = 0.0f;
    // Tries 201 bends and keeps the first with the smallest worst error. The segment is 1/8 wide,
    // so its sixteenths are 1/128 apart. The ends are not tested because every bend passes through
    // them.
    for (int v = -100; v <= 100; ++v) {
        const double b = v / 100.0;
        const double e = bendExponent(b);
        double error = 0.0;
        for (int j = 1; j <= 15; ++j) {
            const double target = raisedCosine(std::min(x0 + j / 128.0, 1.0));
            const double t = j / 16.0;
            const double model = v == 0 ? y0 + (y1 - y0) * t : y0 + (y1 - y0) * std::pow(t, e);
            error = std::max(error, std::abs(model - target));
        }
        if (error < bestError) {
            bestError = error;
            best = float(b);
        }
    }
    return best;
}

} // namespace

float lfoStockValue(LfoShape shape, float x) noexcept
{
    x = std::clamp(x, 0.0f, 1.0f);
    // std::clamp lets NaN through, since all its comparisons are false.
    if (std::isnan(x))
        x = 0.0f;
    switch (shape) {
    case LfoShape::Sine: return raisedCosine(x);
    case LfoShape::Tri: return x < 0.5f ? 2.0f * x : 2.0f - 2.0f * x;
    case LfoShape::Saw: return x;
    case LfoShape::SawDown: return 1.0f - x;
    case LfoShape::Square: return x < 0.5f ? 1.0f : 0.0f;
    default: return 0.5f;
    }
}

float lfoPointsEval(const LfoPoint* points, int count, float x) noexcept
{
    // An empty list reads as the stock sine, and a negative or NaN x as 0.
    if (count <= 0 || points == nullptr)
        return x >= 0.0f ? raisedCosine(std::min(x, 1.0f)) : 0.0f;
    if (count == 1 || x <= points[0].x)
        return points[0].y;
    const LfoPoint& last = points[count - 1];
    if (x >= last.x)
        return last.y;
    for (int i = 0; i + 1 < count; ++i) {
        const LfoPoint& a = points[i];
        const LfoPoint& b = points[i + 1];
        // Picks the first segment whose right end reaches x, so at a vertical jump the value
        // before it wins. The stock Square points give 1 at exactly x = 0.5, where lfoStockValue
        // gives 0.
        if (!(x <= b.x))
            continue;
        const float dx = b.x - a.x;
        if (dx <= 1e-9f)
            return b.y;
        float t = (x - a.x) / dx;
        if (a.bend == 0.0f)
            return a.y + (b.y - a.y) * t;
        if (t <= 0.0f)
            t = 0.0f;
        return a.y + (b.y - a.y) * std::pow(t, bendExponent(a.bend));
    }
    // A NaN x fails every comparison above and ends up here.
    return last.y;
}

std::vector<LfoPoint> lfoStockPoints(LfoShape shape)
{
    switch (shape) {
    case LfoShape::Tri: return {plainPoint(0.0f, 0.0f), plainPoint(0.5f, 1.0f), plainPoint(1.0f, 0.0f)};
    case LfoShape::Saw: return {plainPoint(0.0f, 0.0f), plainPoint(1.0f, 1.0f)};
    case LfoShape::SawDown: return {plainPoint(0.0f, 1.0f), plainPoint(1.0f, 0.0f)};
    case LfoShape::Square:
        return {plainPoint(0.0f, 1.0f), plainPoint(0.5f, 1.0f), plainPoint(0.5f, 0.0f), plainPoint(1.0f, 0.0f)};
    case LfoShape::Sine: {
        std::vector<LfoPoint> pts;
        pts.reserve(9);
        for (int k = 0; k <= 8; ++k) {
            const double x = k / 8.0;
            pts.push_back(plainPoint(float(x), raisedCosine(std::min(x, 1.0))));
        }
        // Needs a second pass, because each fit uses the next point's y. The last point starts no
        // segment and keeps bend 0.
        for (int k = 0; k < 8; ++k)
            pts[size_t(k)].bend = fitSineBend(k / 8.0, pts[size_t(k)].y, pts[size_t(k) + 1].y);
        return pts;
    }
    default: return {};
    }
}

const std::vector<LfoPoint>& lfoSinePoints()
{
    static const std::vector<LfoPoint> points = lfoStockPoints(LfoShape::Sine);
    return points;
}

std::vector<float> lfoDefaultPath()
{
    std::vector<float> path;
    path.reserve(64);
    for (int i = 0; i < 32; ++i) {
        const double a = i * 2.0 * std::numbers::pi / 32.0;
        path.push_back(float(0.5 + 0.4 * std::sin(a)));
        path.push_back(float(0.5 + 0.8 * (0.4 * std::sin(2.0 * a)) + 0.1 * std::cos(a)));
    }
    return path;
}

void lfoFlipVertical(std::vector<LfoPoint>& points)
{
    // Bends stay as they are: they shape the progress along a segment, not its direction.
    for (LfoPoint& p : points)
        p.y = 1.0f - p.y;
}

void lfoFlipHorizontal(std::vector<LfoPoint>& points)
{
    const size_t n = points.size();
    std::vector<LfoPoint> flipped(n);
    for (size_t k = 0; k < n; ++k) {
        LfoPoint p = points[n - 1 - k];
        p.x = 1.0f - p.x;
        // A bend belongs to the segment's start, which was its other end before the flip. With
        // three points, the new first point takes the negated bend of the old middle one.
        p.bend = k + 1 < n ? -points[n - 2 - k].bend : 0.0f;
        flipped[k] = p;
    }
    points = std::move(flipped);
}

std::vector<float> lfoPointsToTriples(const std::vector<LfoPoint>& points)
{
    std::vector<float> out;
    out.reserve(points.size() * 3);
    for (const LfoPoint& p : points) {
        out.push_back(p.x);
        out.push_back(p.y);
        out.push_back(p.bend);
    }
    return out;
}

std::vector<LfoPoint> lfoPointsFromTriples(const std::vector<float>& triples)
{
    std::vector<LfoPoint> points;
    // An incomplete triple at the end is dropped: 7 values give 2 points before pinEnds.
    for (size_t i = 0; i + 2 < triples.size() && points.size() < size_t(LfoPattern::kMaxPoints); i += 3) {
        LfoPoint p;
        p.x = std::clamp(triples[i], 0.0f, 1.0f);
        p.y = std::clamp(triples[i + 1], 0.0f, 1.0f);
        p.bend = std::clamp(triples[i + 2], -1.0f, 1.0f);
        points.push_back(p);
    }
    pinEnds(points);
    return points;
}

void sortPoints(std::vector<LfoPoint>& points)
{
    // Stability matters for points at the same x, since swapping them would reverse a vertical
    // jump.
    std::stable_sort(points.begin(), points.end(), [](const LfoPoint& a, const LfoPoint& b) { return a.x < b.x; });
}

void pinEnds(std::vector<LfoPoint>& points)
{
    if (points.empty()) {
        points = {plainPoint(0.0f, 0.5f), plainPoint(1.0f, 0.5f)};
        return;
    }
    sortPoints(points);
    if (points.front().x > 0.0f)
        points.insert(points.begin(), plainPoint(0.0f, points.front().y));
    if (points.back().x < 1.0f)
        points.push_back(plainPoint(1.0f, points.back().y));
    // Pulls in a first x below 0 or a last x above 1, for which nothing was inserted.
    points.front().x = 0.0f;
    points.back().x = 1.0f;
}

void compact(std::vector<LfoPoint>& points)
{
    if (points.size() <= 2)
        return;
    std::vector<LfoPoint> kept;
    kept.reserve(points.size());
    kept.push_back(points.front());
    for (size_t k = 1; k + 1 < points.size(); ++k) {
        const LfoPoint& p = points[k];
        const LfoPoint& prev = kept.back();
        // Compares with the last kept point, so a long flat run collapses to its two ends. Levels
        // 1, 1, 0 become (0, 1), (2/3, 1), (2/3, 0), (1, 0).
        const bool flat = p.y == prev.y && p.y == points[k + 1].y;
        const bool unbent = prev.bend == 0.0f && p.bend == 0.0f;
        const bool unmodulated = p.xSource == -1 && p.ySource == -1;
        if (!(flat && unbent && unmodulated))
            kept.push_back(p);
    }
    kept.push_back(points.back());
    points = std::move(kept);
}

} // namespace vtl::mod
