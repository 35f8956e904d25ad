#pragma once

#include "core/Json.h"

#include <cstdint>
#include <vector>

namespace vtl::flow {

// How far a roll of the randomizer or the dice moves things.
enum class Reach : int32_t { Light = 0, Medium = 1, Heavy = 2, Wild = 3, Crazy = 4 };

// The module randomizer's record in the patch.
struct RandomizerData {
    std::vector<uint32_t> targets; // carried unchanged
    Reach reach = Reach::Medium;

    Json toJson() const;
    // Never fails: anything missing or mistyped keeps its default.
    static RandomizerData fromJson(const Json& j);

    bool operator==(const RandomizerData&) const = default;
};

} // namespace vtl::flow
