#pragma once

#include "core/Counts.h"
#include "core/DrawnCurve.h"

#include <cstdint>

namespace vtl {

struct ModRoute;
struct ParamSpec;

// A modulation route baked for the audio thread: both response curves as
// 65-point tables (x = k / 64), so evaluating it is two lookups and three
// multiplications. Fixed size, no pointers.
struct CompiledRoute {
    static constexpr int kTableSize = DrawnCurve::kTableSize;
    static constexpr uint16_t kNoSource = 0xFFFF; // the code -1 read unsigned

    uint16_t src = kNoSource;
    uint16_t aux = kNoSource;
    int32_t dst = -1;    // registry index of the destination
    int32_t index = 0;   // position in the patch's route list; the low 8 bits pick the live and random slot
    float amount = 0.0f; // -1..1
    float output = 1.0f; // 0..1
    uint8_t bipolar = 0;
    uint8_t auxInvert = 0;
    uint8_t drawn = 0; // the main table comes from the route's drawn curve
    float curve[kTableSize] = {};
    float auxTable[kTableSize] = {};

    int slot() const noexcept { return index & (kNumRouteSlots - 1); }
    static_assert((kNumRouteSlots & (kNumRouteSlots - 1)) == 0, "a route's slot is its index masked");
};

// A run of compiled routes that share one destination.
struct DestGroup {
    int32_t param = -1;
    int32_t first = 0;
    int32_t count = 0;
    uint8_t perVoice = 0;
};

// The power response of bend c: a straight line for c == 0, otherwise
// (k / 64)^(1 / 2^(3c)), with both ends exact. Fills 65 floats.
void powerCurveTable(float c, float* table);

// Linear lookup in a 65-point table; t is clamped to 0..1.
float curveLookup(const float* table, float t) noexcept;

// Pure; message thread (builds tables, no allocation).
CompiledRoute compileRoute(const ModRoute& route, int routeIndex);

// The contribution of one route for source value x and auxiliary value a
// (both 0..1; a is ignored without an auxiliary source). Audio thread.
float routeOffset(const CompiledRoute& route, float x, float a) noexcept;

// The value of source `code` for a route: the route's slot of `random` for
// the Random source, `sources[code]` for codes 0..100, else 0. Audio thread.
float routeSourceValue(uint16_t code, int slot, const float* sources, const float* random) noexcept;

// Sums the group's routes in order; with `live` (256 entries) each route's
// result is stored at its slot. Audio thread.
float groupOffset(const DestGroup& group, const CompiledRoute* routes, const float* sources, const float* random,
                  float* live) noexcept;

// Applies a group's summed offset to base value v of parameter `spec` in its
// normalised, skewed range, snapping to the parameter's step. Audio thread.
float applyGroupOffset(const ParamSpec& spec, float v, float offset) noexcept;

} // namespace vtl
