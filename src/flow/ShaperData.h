#pragma once

#include "core/Counts.h"
#include "core/Json.h"
#include "flow/CardJson.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vtl::flow {

// One drawn Shaper lane. The shape is a flat list of (x, y, bend) triples;
// fewer than two points leave the lane unset, and it plays its kind's
// default shape.
struct ShaperLane {
    static constexpr int kMaxPoints = 2048; // kept when read from JSON

    std::vector<float> points;
    bool on = false;   // the lane's on state stored with the slot
    std::string shape; // what made the points: a library name, "Custom", "Wave" ...; empty when unset

    Json toJson() const;
    // Never fails: anything missing or mistyped keeps its default.
    static ShaperLane fromJson(const Json& j);

    bool operator==(const ShaperLane&) const = default;
};

// One Shaper slot: the eight lanes and the stored parameter values.
struct ShaperSlot {
    static constexpr int kLanes = kNumShaperLanes;

    std::array<ShaperLane, kLanes> lanes;
    std::vector<float> knobs; // the instance's parameter values; empty until stored

    Json toJson() const;
    // Never fails.
    static ShaperSlot fromJson(const Json& j);

    bool operator==(const ShaperSlot&) const = default;
};

// The card data of one shaper instance, kept in the patch.
struct ShaperData {
    std::array<ShaperSlot, kCardSlots> slots;
    int32_t current = 0;           // 0..11
    std::vector<int32_t> chain{0}; // 1..8 slot indices played in turn

    Json toJson() const;
    // Never fails.
    static ShaperData fromJson(const Json& j);

    bool operator==(const ShaperData&) const = default;
};

// The value (0..1) of a lane shape at `phase` (clamped to 0..1). `curve`
// (0..1, 0.5 neutral; NaN reads as 0.5) shifts every segment's bend. An empty
// list gives 0.5. Message thread: display, editing and baking.
float evalShape(const std::vector<float>& points, float phase, float curve);

} // namespace vtl::flow
