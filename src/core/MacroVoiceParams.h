#pragma once

#include "core/ParamGroup.h"

#include <cstdint>
#include <vector>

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

// Registry index of each voice setting, -1 until resolved.
struct VoiceParamIndex {
    int32_t mode = -1;
    int32_t count = -1;
    int32_t porta = -1;
    int32_t glide = -1;
    int32_t always = -1;
    int32_t scaled = -1;
    int32_t velCurve = -1;
    int32_t globalVel = -1;
    int32_t masterGain = -1;
    int32_t bendRange = -1;
    int32_t mpeOn = -1;
    int32_t mpeBendRange = -1;
    int32_t tuning = -1;
    int32_t velResponse = -1;
    int32_t ceiling = -1;
    int32_t midiChannel = -1;
};

// The voice settings' groups in registration order: "voice_" (Voice),
// "master_" (Output, "master_gain"), "voice_", "mpe_" (Mpe), "voice_"; no
// name prefixes, no instances.
const std::vector<ParamGroup<VoiceParamIndex>>& voiceParamGroups();
// Every voice setting's index; a setting `table` lacks stops the program.
VoiceParamIndex voiceParamIndex(const ParamTable& table);

// The voice-level settings (group 7), from voiceParamGroups.
void addVoiceParams(ParamTable& table);

} // namespace vtl
