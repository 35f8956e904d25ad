/*
 * Converts LFO patterns and the patch data around them to JSON and back. Writing a pattern leaves
 * out empty or unset fields; reading gives a missing or mistyped field a fallback and limits
 * numbers to their ranges, so odd input still yields a complete object. LfoPatchData passes each
 * slot to LfoPattern and handles the chain and editor grid itself.
 */
#include "mod/LfoPattern.h"

#include "core/Numeric.h"

#include <algorithm>
#include <climits>

namespace vtl::mod {

namespace {

// Booleans count as numbers because the readers take the value from num; snap is read back this
// way.
bool isNumeric(const Json& j)
{
    return j.isNumber() || j.isBool();
}

float readClamped(const Json& j, float fallback, float lo, float hi)
{
    if (!isNumeric(j))
        return fallback;
    return float(clampSafe(j.num, double(lo), double(hi)));
}

// A source code counts only when its nearest integer is 0..100.
int16_t readSource(const Json& j)
{
    if (!isNumeric(j))
        return -1;
    // Rounding comes before the range test, so 100.4 is accepted as 100 and 100.6 is rejected. NaN
    // fails both comparisons and gives -1, which keeps the cast in range.
    const double r = std::round(j.num);
    return r >= 0.0 && r <= 100.0 ? int16_t(r) : int16_t(-1);
}

LfoPoint readPoint(const Json& e)
{
    LfoPoint p;
    if (!e.isArray())
        return p;
    p.x = readClamped(e[0], p.x, 0.0f, 1.0f);
    p.y = readClamped(e[1], p.y, 0.0f, 1.0f);
    p.bend = readClamped(e[2], p.bend, -1.0f, 1.0f);
    // The modulation fields are read only when all four are present; toJson writes points of three
    // or seven elements.
    if (e.size() > 6) {
        p.xSource = readSource(e[3]);
        p.xAmount = readClamped(e[4], p.xAmount, -1.0f, 1.0f);
        p.ySource = readSource(e[5]);
        p.yAmount = readClamped(e[6], p.yAmount, -1.0f, 1.0f);
    }
    return p;
}

} // namespace

Json LfoPattern::toJson() const
{
    Json j = Json::object();
    j["shape"] = shape;
    if (!points.empty()) {
        Json pts = Json::array();
        for (const LfoPoint& p : points) {
            Json e = Json::array();
            e.push(double(p.x));
            e.push(double(p.y));
            e.push(double(p.bend));
            // Amounts are dropped when neither coordinate has a source, so they return as
            // defaults.
            if (p.xSource != -1 || p.ySource != -1) {
                e.push(int(p.xSource));
                e.push(double(p.xAmount));
                e.push(int(p.ySource));
                e.push(double(p.yAmount));
            }
            pts.push(std::move(e));
        }
        j["points"] = std::move(pts);
    }
    if (!path.empty())
        j["path"] = Json::fromFloats(path.data(), path.size());
    if (loopback >= 0.0f)
        j["loopback"] = double(loopback);
    if (bits != 0)
        j["bits"] = bits;
    if (!name.empty())
        j["name"] = name;
    return j;
}

LfoPattern LfoPattern::fromJson(const Json& j)
{
    LfoPattern p;
    const Json& shape = j.get("shape");
    p.shape = isNumeric(shape) ? roundClamp(shape.num, 0, 10) : 0;

    const Json& points = j.get("points");
    if (points.isArray()) {
        const size_t count = std::min(points.size(), size_t(kMaxPoints));
        p.points.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            LfoPoint pt = readPoint(points[i]);
            // Keeps x from decreasing without reordering points: 0.2, 0.6, 0.5 loads as 0.2, 0.6,
            // 0.6.
            if (!p.points.empty())
                pt.x = std::max(pt.x, p.points.back().x);
            p.points.push_back(pt);
        }
    }

    const Json& path = j.get("path");
    // Clears the lowest bit to drop an unpaired last value: 7 values load as 6.
    const size_t pathCount = path.size() & ~size_t(1);
    p.path.resize(pathCount);
    for (size_t i = 0; i < pathCount; ++i) {
        const Json& v = path[i];
        // A bad value becomes 0 rather than being skipped, which would swap x and y in the pairs
        // after it.
        p.path[i] = isNumeric(v) ? finiteOr(float(v.num), 0.0f) : 0.0f;
    }

    // An absent key leaves -1, no loop point; a key that is present but not numeric gives 0.
    if (j.has("loopback")) {
        const Json& lb = j.get("loopback");
        p.loopback = isNumeric(lb) ? float(clampSafe(lb.num, 0.0, 1.0)) : 0.0f;
    }

    const Json& bits = j.get("bits");
    p.bits = isNumeric(bits) ? roundClamp(bits.num, INT_MIN, INT_MAX) : 0;

    const Json& name = j.get("name");
    if (name.isString())
        p.name = name.s();
    return p;
}

Json LfoPatchData::toJson() const
{
    Json j = Json::object();
    Json s = Json::array();
    // Every slot is written, even an untouched one, because its position is its slot number.
    for (const LfoPattern& p : slots)
        s.push(p.toJson());
    j["slots"] = std::move(s);
    j["current"] = current;
    Json c = Json::array();
    for (int v : chain)
        c.push(v);
    j["chain"] = std::move(c);
    j["gridLevel"] = gridLevel;
    j["gridTime"] = gridTime;
    j["snap"] = snap;
    return j;
}

LfoPatchData LfoPatchData::fromJson(const Json& j)
{
    LfoPatchData d;
    const Json& slots = j.get("slots");
    if (slots.isArray()) {
        for (size_t i = 0; i < size_t(kSlots) && i < slots.size(); ++i)
            d.slots[i] = LfoPattern::fromJson(slots[i]);
    }

    const Json& current = j.get("current");
    d.current = isNumeric(current) ? roundClamp(current.num, 0, kSlots - 1) : 0;

    // Without the key the default chain of slot 0 stays. Entries that are not slot numbers are
    // dropped, not clamped: [3, "x", 12, 4.6] loads as 3, 5. Only accepted entries count towards
    // kMaxChain.
    if (j.has("chain")) {
        d.chain.clear();
        for (const Json& e : j.get("chain").items()) {
            if (d.chain.size() >= size_t(kMaxChain))
                break;
            if (!isNumeric(e))
                continue;
            const double r = std::round(e.num);
            if (r >= 0.0 && r <= double(kSlots - 1))
                d.chain.push_back(int(r));
        }
        // Keeps the chain from being empty; current must already have been read.
        if (d.chain.empty())
            d.chain.push_back(d.current);
    }

    const Json& gridLevel = j.get("gridLevel");
    d.gridLevel = isNumeric(gridLevel) ? roundClamp(gridLevel.num, 2, 32) : 8;
    const Json& gridTime = j.get("gridTime");
    d.gridTime = isNumeric(gridTime) ? roundClamp(gridTime.num, 2, 32) : 8;

    const Json& snap = j.get("snap");
    d.snap = isNumeric(snap) && snap.num != 0.0;
    return d;
}

} // namespace vtl::mod
