#pragma once

#include "core/Json.h"

#include <vector>

namespace vtl {

// A breakpoint; `bend` (-1..1) shapes the segment that starts here.
struct CurvePoint {
    float x = 0.0f;
    float y = 0.0f;
    float bend = 0.0f;

    bool operator==(const CurvePoint&) const = default;
};

// A user-drawn response curve, points in non-decreasing x. Evaluated on the
// message thread and baked into a table for the audio thread. An empty curve
// is the identity.
struct DrawnCurve {
    static constexpr int kTableSize = 65; // x = k / 64
    static constexpr int kMaxPoints = 32; // limit when read from JSON

    std::vector<CurvePoint> points;

    float eval(float x) const;
    // Fills kTableSize floats with eval(k / 64).
    void bake(float* table) const;

    Json toJson() const; // [[x, y, bend], ...]
    static DrawnCurve fromJson(const Json& j);

    bool operator==(const DrawnCurve&) const = default;
};

} // namespace vtl
