/*
 * Converts shape points to and from flat floats, three per point in the order x, y, bend, and
 * brings point lists into an ordered, clamped form that spans x from 0 to 1.
 */
#include "flow/ShapePoints.h"

#include <algorithm>
#include <cmath>

namespace vtl::flow {

std::vector<float> pack(const std::vector<Pt>& points)
{
    std::vector<float> flat;
    flat.reserve(points.size() * 3);
    for (const Pt& p : points)
        flat.insert(flat.end(), {p.x, p.y, p.bend});
    return flat;
}

// One or two floats left over at the end are dropped.
std::vector<Pt> unpack(const std::vector<float>& flat)
{
    std::vector<Pt> points;
    points.reserve(flat.size() / 3);
    for (size_t i = 0; i + 2 < flat.size(); i += 3)
        points.push_back(Pt{flat[i], flat[i + 1], flat[i + 2]});
    return points;
}

void normalise(std::vector<Pt>& points)
{
    // A NaN would break the ordering the sort relies on.
    for (Pt& p : points) {
        p.x = std::isnan(p.x) ? 0.0f : p.x;
        p.y = std::isnan(p.y) ? 0.0f : p.y;
        p.bend = std::isnan(p.bend) ? 0.0f : p.bend;
    }
    // Stable, so points sharing an x, which form a vertical edge, keep their order.
    std::stable_sort(points.begin(), points.end(), [](const Pt& a, const Pt& b) { return a.x < b.x; });
    if (points.empty())
        points.push_back(Pt{0.0f, 0.5f, 0.0f});
    if (points.front().x > 0.0f)
        points.insert(points.begin(), Pt{0.0f, points.front().y, 0.0f});
    // An empty list, by now the single point (0, 0.5), gains (1, 0.5) here, so the result has at
    // least two points.
    if (points.back().x < 1.0f)
        points.push_back(Pt{1.0f, points.back().y, 0.0f});
    points.front().x = 0.0f;
    points.back().x = 1.0f;
    for (Pt& p : points) {
        p.x = std::clamp(p.x, 0.0f, 1.0f);
        p.y = std::clamp(p.y, 0.0f, 1.0f);
        p.bend = std::clamp(p.bend, -1.0f, 1.0f);
    }
}

} // namespace vtl::flow
