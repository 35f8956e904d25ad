#pragma once

#include "core/ModRoute.h"
#include "core/Rng.h"
#include "flow/DiceSettings.h"
#include "flow/Randomizer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vtl {
class ParamTable;
}

namespace vtl::flow {

// What a dice roll decided beyond the values it rewrote.
struct DiceResult {
    Aim aim = Aim::Keys;
    bool rolledOscillators = false;
    bool rolledFilters = false;
    bool rolledEnvelopes = false;
    bool rolledEffects = false;
    bool rolledLfos = false;
    std::vector<int32_t> effectSlots; // filled slots (0..47), ascending: the new rack order
    std::vector<ModRoute> routes;     // the new routes from the LFOs, in the order made
    float cpuCost = 0.0f;             // estimate of the final values, fraction of one core
    float cpuCap = 0.0f;              // the limit that applied; 0 for none
    bool capped = false;              // the limit changed at least one value
    int32_t changed = 0;              // writes that stored a different value

    bool operator==(const DiceResult&) const = default;
};

// What a roll of one aim sets up. Ranges are {lo, hi}.
struct AimProfile {
    int32_t oscMin, oscMax;
    int32_t unisonMin, unisonMax;
    std::array<float, 2> attackRange;  // seconds
    std::array<float, 2> decayRange;   // seconds
    std::array<float, 2> sustainRange; // 0..1
    std::array<float, 2> releaseRange; // seconds
    std::array<float, 2> cutoffRange;  // normalised
    std::vector<int32_t> effectKinds;  // fx::Kind values drawn from
    bool mono;
    int32_t octave;       // written to every rolled oscillator; 0 writes nothing
    int32_t forcedEngine; // osc::EngineType of every rolled oscillator; -1 random
};

// How far a roll of one reach level moves things.
struct ReachProfile {
    float spread;
    float knobReach;
    float routeDepth;
    float typeChance;
    float extraKnobChance;
    int32_t effectsMin, effectsMax;
    int32_t lfosMin, lfosMax;
    float autoCap; // CPU limit of CpuCap::Auto
};

// The profiles; out-of-range values are clamped.
const AimProfile& aimProfile(Aim aim);
const ReachProfile& reachy(Reach reach);

// CPU weight of one oscillator voice of an engine kind (clamped to the kinds).
float engineCost(int engine);
// Estimated share of one core the values need: oscillators by engine and
// unison, active filters by drive, effect slots that are on.
float rollCpuCost(const ParamTable& table, const std::vector<float>& values);
// The limit a setting gives: 0 for none.
float cpuLimit(const DiceSettings& settings);

// Rolls a new patch of an aim in place: the values are topped up with the
// registry's defaults, then the chosen parts are re-rolled, the patch is
// made audible and toned down to the CPU limit. Equal settings, values and
// generator states give equal results. Message thread.
DiceResult rollDice(const DiceSettings& settings, const ParamTable& table, std::vector<float>& values, Rng& rng);

} // namespace vtl::flow
