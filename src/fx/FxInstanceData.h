#pragma once

#include "core/Json.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vtl {
struct SampleData;
struct WavetableData;
} // namespace vtl

namespace vtl::fx {

// Per-slot effect data kept in the patch beside the slot's 20 parameters.
// A copy shares the runtime references with its source; they are set by the
// snapshot builder and never written to or read from JSON.
struct FxInstanceData {
    int32_t kind = 0;                        // the slot's Kind
    std::vector<std::vector<int32_t>> bands; // Splitter: slots (0..47) run on each band
    std::string ir;                          // Reverb: user impulse response, empty for none
    std::vector<float> curve;                // Distortion: drawn transfer curve
    std::vector<float> extra;                // kind-specific extra values

    std::shared_ptr<const SampleData> runtimeIr;
    std::array<std::shared_ptr<const WavetableData>, 4> runtimeTables; // oscillators A..D

    Json toJson() const;
    // Never fails: missing or mistyped members keep their defaults; kinds
    // and slot numbers are clamped.
    static FxInstanceData fromJson(const Json& j);

    bool operator==(const FxInstanceData&) const = default;
};

} // namespace vtl::fx
