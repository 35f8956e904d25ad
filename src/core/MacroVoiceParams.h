#pragma once

namespace vtl {

class ParamTable;

// The nine macros "macro1".."macro9" (registration group 6).
void addMacroParams(ParamTable& table);
// The voice-level settings: "voice_*", "master_gain", "mpe_*" (group 7).
void addVoiceParams(ParamTable& table);

} // namespace vtl
