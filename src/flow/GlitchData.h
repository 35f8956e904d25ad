#pragma once

#include "core/Counts.h"
#include "core/Json.h"
#include "flow/CardJson.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vtl::flow {

// One stored glitch variation.
struct GlitchSlot {
    static constexpr int kEffects = kNumGlitchEffects;

    std::array<bool, kEffects> fx{}; // effect switches, by effect index
    std::vector<float> extra;        // carried unchanged
    std::vector<float> knobs;        // the instance's parameter values; empty until stored

    Json toJson() const;
    // Never fails.
    static GlitchSlot fromJson(const Json& j);

    bool operator==(const GlitchSlot&) const = default;
};

// The card data of one glitch instance, kept in the patch.
struct GlitchData {
    std::array<GlitchSlot, kCardSlots> slots;
    int32_t current = 0;           // 0..11
    std::vector<int32_t> chain{0}; // 1..8 slot indices played in turn
    uint32_t seed = 1;             // saved with the data; playback seeds from the "seed" parameter

    Json toJson() const;
    // Never fails.
    static GlitchData fromJson(const Json& j);

    bool operator==(const GlitchData&) const = default;
};

} // namespace vtl::flow
