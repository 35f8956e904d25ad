#pragma once

#include "core/Counts.h"
#include "core/Json.h"

#include <array>
#include <cstdint>
#include <string>

namespace vtl::chop {

// One sampler layer's record in the patch.
struct LayerData {
    std::string samplePath;    // user audio file, empty for none
    int32_t factoryIndex = -1; // factory sample, -1 for none

    Json toJson() const;
    // Never fails: anything missing or mistyped keeps its default.
    static LayerData fromJson(const Json& j);

    bool operator==(const LayerData&) const = default;
};

// The chop sampler's record in the patch: layers A..D.
struct ChopData {
    static constexpr int kLayers = kNumChopLayers;

    std::array<LayerData, kLayers> layers;
    int32_t trigger = 0; // stored trigger mode 0..4

    Json toJson() const;
    // Never fails: anything missing or mistyped keeps its default.
    static ChopData fromJson(const Json& j);

    bool operator==(const ChopData&) const = default;
};

} // namespace vtl::chop
