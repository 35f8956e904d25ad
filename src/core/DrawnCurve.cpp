/*
 * Interpolates between breakpoints, samples the result into a table and converts the points to and
 * from JSON. eval bends the fraction along a segment before blending its two y values, and bake
 * repeats eval. The search relies on x order, which fromJson enforces.
 */
#include "core/DrawnCurve.h"
#include "core/BendCurve.h"

#include <algorithm>
#include <cmath>

namespace vtl {

float DrawnCurve::eval(float x) const
{
    if (points.empty())
        return std::clamp(x, 0.0f, 1.0f);
    const CurvePoint& first = points.front();
    const CurvePoint& last = points.back();
    if (x <= first.x)
        return first.y;
    if (x >= last.x)
        return last.y;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const CurvePoint& a = points[i];
        const CurvePoint& b = points[i + 1];
        // The first segment ending at or after x wins, so an interior jump yields its earlier
        // point's y. NaN fails every test and ends at last.y.
        if (!(x <= b.x))
            continue;
        const float span = b.x - a.x;
        if (span <= 1e-9f)
            return b.y;
        float t = (x - a.x) / span;
        if (a.bend != 0.0f)
            t = t <= 0.0f ? 0.0f : std::pow(t, bendExponentRecip(a.bend));
        return a.y + (b.y - a.y) * t;
    }
    return last.y; // only reachable with unordered points
}

void DrawnCurve::bake(float* table) const
{
    for (int k = 0; k < kTableSize; ++k)
        table[k] = eval(float(k) / float(kTableSize - 1));
}

Json DrawnCurve::toJson() const
{
    Json out = Json::array();
    for (const CurvePoint& p : points) {
        Json item = Json::array();
        item.push(double(p.x));
        item.push(double(p.y));
        item.push(double(p.bend));
        out.push(std::move(item));
    }
    return out;
}

DrawnCurve DrawnCurve::fromJson(const Json& j)
{
    DrawnCurve c;
    if (!j.isArray())
        return c;
    for (const Json& item : j.items()) {
        if (int(c.points.size()) >= kMaxPoints)
            break;
        // A non-array item reads as zeros through the shared null.
        CurvePoint p;
        p.x = float(std::clamp(item[0].finite(0.0), 0.0, 1.0));
        // Unlike x and bend, y has no range limit here, only finiteness.
        p.y = item[1].finiteFloat(0.0f);
        p.bend = float(std::clamp(item[2].finite(0.0), -1.0, 1.0));
        // Raises a backward x to its predecessor: 0.2, 0.6, 0.4 becomes 0.2, 0.6, 0.6, a jump.
        if (!c.points.empty() && p.x < c.points.back().x)
            p.x = c.points.back().x;
        c.points.push_back(p);
    }
    return c;
}

} // namespace vtl
