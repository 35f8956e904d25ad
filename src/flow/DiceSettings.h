#pragma once

#include "core/Json.h"
#include "core/Rng.h"

#include <cstdint>

namespace vtl::flow {

// The kind of sound a dice roll aims at.
enum class Aim : int32_t { Keys = 0, Pads = 1, Bass = 2, Leads = 3, Plucks = 4, Textures = 5, Drums = 6 };
constexpr int kNumAims = 7;

// A part of the patch a roll may re-roll; bit i of DiceSettings::only is part i.
enum class DicePart : int32_t { Oscillators = 0, Filters = 1, Envelopes = 2, Effects = 3, Lfos = 4 };
constexpr int kNumDiceParts = 5;

// The CPU limit of a roll.
enum class CpuCap : int32_t { Auto = 0, Pct30 = 1, Pct40 = 2, Pct50 = 3, Off = 4 };

// Display names; values outside the enumeration are clamped to it.
const char* aimName(Aim aim);
const char* dicePartName(DicePart part);
const char* cpuCapName(CpuCap cap);

// The settings of a dice roll of the patch, as the editor keeps them.
struct DiceSettings {
    uint32_t aims = 0; // bit i: aim i may be chosen; 0: any aim
    uint32_t only = 0; // bit i: part i is re-rolled; 0: every part
    int32_t reach = 1; // Reach, 0..4
    int32_t cpu = 0;   // CpuCap, 0..4

    Json toJson() const;
    // Never fails: a member counts when it is a boolean or number; missing
    // or mistyped members keep their defaults, values are masked or clamped.
    static DiceSettings fromJson(const Json& j);

    bool operator==(const DiceSettings&) const = default;
};

// An index below n other than `current`, uniformly; `current` outside 0..n-1
// excludes nothing. -1 for n <= 0 and 0 for n == 1, both without a draw;
// otherwise exactly one draw.
int randomPresetIndex(int n, int current, Rng& rng);

} // namespace vtl::flow
