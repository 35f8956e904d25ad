#pragma once

#include "core/Json.h"
#include "core/Rng.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vtl {
class ParamTable;
}

namespace vtl::flow {

struct ArpData;
struct ShaperData;

// How far a roll of the randomizer or the dice moves things.
enum class Reach : int32_t { Light = 0, Medium = 1, Heavy = 2, Wild = 3, Crazy = 4 };

// "Light" .. "Crazy"; the level clamped to Light..Crazy.
const char* reachName(Reach reach);
// 0.06, 0.18, 0.4 for Light, Medium, Heavy; 1 for anything else.
float reachSpread(Reach reach);

// The module randomizer's record in the patch.
struct RandomizerData {
    std::vector<uint32_t> targets; // carried unchanged
    Reach reach = Reach::Medium;

    Json toJson() const;
    // Never fails: anything missing or mistyped keeps its default.
    static RandomizerData fromJson(const Json& j);

    bool operator==(const RandomizerData&) const = default;
};

// A run of registry indices.
struct ParamRange {
    int32_t first = 0;
    int32_t count = 0;

    bool operator==(const ParamRange&) const = default;
};

// The registry's parameters whose ids begin with `prefix` (all for ""), as
// runs of neighbouring indices in registry order.
std::vector<ParamRange> moduleRanges(const ParamTable& table, const std::string& prefix);

// Re-rolls the parameters of the ranges by reach, in place: switches and
// choices are redrawn now and then, continuous values move on their skewed
// travel. Module switches, mixes, kinds, pitch offsets, macros and the Robin's
// order are never touched; feedback stays at most 0.6 of its travel and an
// audible level at least 0.3. `values` shorter than the registry is first
// grown with zeros. Returns how many values changed. Message thread.
int rollModules(const ParamTable& table, std::vector<float>& values, const std::vector<ParamRange>& ranges, Reach reach,
                Rng& rng);

// Re-rolls the steps of the current pattern; an empty one first gets the
// default 16 steps. At least one step stays on.
void rollArpPattern(ArpData& data, Reach reach, Rng& rng);

// Gives lanes of the current slot new library or random shapes. With the
// instance's 162 values, lanes that are off are left and a lane's kind comes
// from its "kind" value; without, every lane is considered and lane i is of
// kind i.
void rollShaperShapes(ShaperData& data, const float* values, Reach reach, Rng& rng);

// "Not connected", or the names joined with ", ".
std::string randomizerTargetsText(const std::vector<std::string>& names);

} // namespace vtl::flow
