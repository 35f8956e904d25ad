#pragma once

#include "core/Json.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vtl::flow {

// The Robin's card data, kept in the patch.
struct RobinData {
    static constexpr int kSlots = 12;
    static constexpr int kMaxChain = 8;

    std::vector<int32_t> order;                   // stations 0..7, carried unchanged
    int32_t current = 0;                          // slot shown by the live parameters, 0..11
    std::vector<int32_t> chain{0};                // 1..8 slot indices played in turn
    std::array<std::vector<float>, kSlots> slots; // stored parameter values per slot

    Json toJson() const;
    // Never fails: anything missing or mistyped keeps its default.
    static RobinData fromJson(const Json& j);

    bool operator==(const RobinData&) const = default;
};

} // namespace vtl::flow
