#pragma once

namespace vtl {

class ParamTable;

// The nine macros "macro1".."macro9" (registration group 6), macro n
// recorded as instance n - 1.
void addMacroParams(ParamTable& table);

// The voice settings' kinds, recorded as ParamGroupRef::kind.
enum class VoiceGroup : int { Voice = 0, Output = 1, Mpe = 2 };

// The voice-level settings: "voice_*" (Voice), "master_gain" (Output),
// "mpe_*" (Mpe) (group 7); none has an instance or a common prefix.
void addVoiceParams(ParamTable& table);

} // namespace vtl
