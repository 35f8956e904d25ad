#pragma once

#include "core/Json.h"

#include <cstdint>

namespace vtl::flow {

// The settings of a dice roll of the patch, as the editor keeps them.
struct DiceSettings {
    uint32_t aims = 0; // bit set of 7 bits
    uint32_t only = 0; // bit set of 5 bits
    int32_t reach = 1; // 0..4
    int32_t cpu = 0;   // 0..4

    Json toJson() const;
    // Never fails: a member counts when it is a boolean or number; missing
    // or mistyped members keep their defaults, values are masked or clamped.
    static DiceSettings fromJson(const Json& j);

    bool operator==(const DiceSettings&) const = default;
};

} // namespace vtl::flow
