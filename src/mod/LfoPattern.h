#pragma once

#include "core/Json.h"
#include "mod/LfoCurves.h"

#include <array>
#include <string>
#include <vector>

namespace vtl::mod {

// One LFO pattern slot: a stock shape, drawn points, a freehand path or an
// attractor. Lives in the patch; message thread only.
struct LfoPattern {
    static constexpr int kMaxPoints = 128;

    int shape = int(LfoShape::Sine);
    std::vector<LfoPoint> points; // Custom; at most kMaxPoints are used
    std::vector<float> path;      // x, y pairs
    float loopback = -1.0f;       // Env-mode loop point 0..1, -1 none
    int bits = 0;                 // packed behaviour switches, 0 none
    std::string name;

    bool operator==(const LfoPattern&) const = default;

    Json toJson() const;
    static LfoPattern fromJson(const Json& j);
};

// An LFO's twelve slots with the edited slot, the play chain and the editor grid.
struct LfoPatchData {
    static constexpr int kSlots = 12;
    static constexpr int kMaxChain = 8;

    std::array<LfoPattern, kSlots> slots;
    int current = 0;
    std::vector<int> chain{0};
    int gridLevel = 8;
    int gridTime = 8;
    bool snap = false;

    Json toJson() const;
    static LfoPatchData fromJson(const Json& j);
};

} // namespace vtl::mod
