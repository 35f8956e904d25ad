#pragma once

#include "core/ParamGroup.h"

#include <cstdint>

namespace vtl {

// Registry index of one macro, -1 until resolved.
struct MacroIndex {
    int32_t value = -1;
};

// Macro i (0-based, clamped to the nine): a group of one parameter whose id
// and name are the group's prefixes ("macro3", "Macro 3").
const ParamGroup<MacroIndex>& macroParamGroup(int i);

// The nine macros "macro1".."macro9" (registration group 6), macro n
// recorded as instance n - 1.
void addMacroParams(ParamTable& table);

// The voice settings' kinds, recorded as ParamGroupRef::kind.
enum class VoiceGroup : int { Voice = 0, Output = 1, Mpe = 2 };

// The voice-level settings: "voice_*" (Voice), "master_gain" (Output),
// "mpe_*" (Mpe) (group 7); none has an instance or a common prefix.
void addVoiceParams(ParamTable& table);

} // namespace vtl
