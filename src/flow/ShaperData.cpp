/*
 * Turns the Shaper's card data into JSON and back, and evaluates a drawn lane shape at a phase.
 * Reading starts from a default-built record and fills in what the JSON holds, so a partial object
 * still gives a usable one. evalShape works on the same flat triples that a lane stores.
 */
#include "flow/ShaperData.h"

#include "core/BendCurve.h"
#include "core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace vtl::flow {

Json ShaperLane::toJson() const
{
    Json o = Json::object();
    o["points"] = floatsJson(points);
    o["on"] = on;
    o["shape"] = shape;
    return o;
}

ShaperLane ShaperLane::fromJson(const Json& j)
{
    ShaperLane l;
    const Json& points = j.get("points");
    // Takes whole triples only, at most 2048 of them: 7 numbers keep 6.
    l.points = readFloats(points, std::min(points.size() / 3 * 3, size_t(kMaxPoints) * 3));
    l.on = j.get("on").flag(false);
    const Json& shape = j.get("shape");
    if (shape.isString())
        l.shape = shape.s();
    return l;
}

Json ShaperSlot::toJson() const
{
    Json o = Json::object();
    o["lanes"] = Json::fromRecords(lanes);
    if (!knobs.empty())
        o["knobs"] = floatsJson(knobs);
    return o;
}

ShaperSlot ShaperSlot::fromJson(const Json& j)
{
    ShaperSlot s;
    readRecords(j.get("lanes"), s.lanes);
    s.knobs = readFloats(j.get("knobs"));
    return s;
}

Json ShaperData::toJson() const
{
    Json o = Json::object();
    writeCardSlots(o, *this);
    return o;
}

ShaperData ShaperData::fromJson(const Json& j)
{
    ShaperData d;
    readCardSlots(j, d);
    return d;
}

float evalShape(const std::vector<float>& points, float phase, float curve)
{
    const size_t n = points.size() / 3;
    if (n == 0)
        return 0.5f;
    auto x = [&](size_t i) { return points[3 * i]; };
    auto y = [&](size_t i) { return clampSafe(points[3 * i + 1], 0.0f, 1.0f); };
    if (n == 1)
        return y(0);
    phase = clampSafe(phase, 0.0f, 1.0f);
    const float shift = std::isnan(curve) ? 0.0f : (curve - 0.5f) * 2.0f;
    for (size_t i = 0; i + 1 < n; ++i) {
        // Stops at the first point strictly right of the phase, so of two points at the same x the
        // later one rules from there on.
        if (!(x(i + 1) > phase))
            continue;
        const float width = x(i + 1) - x(i);
        if (width <= 1e-6f)
            return y(i + 1);
        const float y0 = points[3 * i + 1];
        const float y1 = points[3 * i + 4];
        float t = clampSafe((phase - x(i)) / width, 0.0f, 1.0f);
        float k = clampSafe(shift + points[3 * i + 2], -1.0f, 1.0f);
        if (y1 < y0)
            k = -k;
        if (k != 0.0f)
            t = t <= 0.0f ? 0.0f : std::pow(t, bendExponent(k));
        // Only the result is clamped: an unbent segment from -0.5 to 1.5 stays at 0 for its first
        // quarter.
        return clampSafe(y0 + (y1 - y0) * t, 0.0f, 1.0f);
    }
    return y(n - 1);
}

} // namespace vtl::flow
