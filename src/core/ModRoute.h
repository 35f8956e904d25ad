#pragma once

#include "core/DrawnCurve.h"
#include "core/Json.h"
#include "core/ModSrc.h"

#include <cstdint>
#include <string>

namespace vtl {

// One modulation route as the patch stores and edits it.
struct ModRoute {
    ModSrc src = ModSrc::None;
    int32_t dstIndex = -1; // bound from `dst` when the patch resolves; not stored
    std::string dst;       // destination parameter id
    float amount = 0.0f;   // -1..1
    float curve = 0.0f;    // power-curve bend, -1..1; used while `drawn` is empty
    DrawnCurve drawn;
    bool bipolar = false;
    ModSrc aux = ModSrc::None; // scales the route
    bool auxInvert = false;
    float auxCurve = 0.0f; // -1..1
    float output = 1.0f;   // 0..1
    bool bypass = false;   // kept in the patch, not applied
    bool cable = false;    // stored and restored only

    Json toJson() const;
    static ModRoute fromJson(const Json& j);

    bool operator==(const ModRoute&) const = default;
};

} // namespace vtl
