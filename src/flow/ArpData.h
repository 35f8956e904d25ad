#pragma once

#include "core/Json.h"
#include "flow/CardJson.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vtl::flow {

// One arpeggiator step: seven lane values and whether it plays at all. A
// value-initialised step is all zeros and off.
struct ArpStep {
    float pitch = 0.0f;  // -3..3
    float gate = 0.0f;   // 0..1, fraction of the step
    float vel = 0.0f;    // 0..1
    float oct = 0.0f;    // -1..1
    float roll = 0.0f;   // 0..4 repeats
    float chance = 0.0f; // 0..1
    float wave = 0.0f;   // 0..1
    bool on = false;

    bool operator==(const ArpStep&) const = default;
};

// One pattern slot. Empty steps play the default pattern.
struct ArpPattern {
    static constexpr int kMaxSteps = 64;

    std::vector<ArpStep> steps;
    std::string name;
    std::vector<float> knobs; // the instance's stored parameter values; empty until stored

    Json toJson() const;
    // Never fails: missing or mistyped values take their defaults, numbers are clamped.
    static ArpPattern fromJson(const Json& j);

    bool operator==(const ArpPattern&) const = default;
};

// The card data of one arpeggiator instance, kept in the patch.
struct ArpData {
    std::array<ArpPattern, kCardSlots> slots;
    int32_t current = 0;           // 0..11
    std::vector<int32_t> chain{0}; // 1..8 slot indices played in turn

    Json toJson() const;
    // Never fails.
    static ArpData fromJson(const Json& j);

    bool operator==(const ArpData&) const = default;
};

// The pattern an empty slot plays: 16 equal steps. Built once on first use
// (thread-safe), read-only after; call it before audio starts.
const ArpPattern& defaultArpPattern();

// Gives every slot without steps the default pattern's steps.
void fillEmptySlots(ArpData& data);

} // namespace vtl::flow
