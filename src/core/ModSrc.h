#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vtl {

// Modulation source codes. Codes not listed (the gaps, above 100, -1) mean no
// source. Ranges: Env1 + n for envelopes 1..32, Lfo1 + n for LFOs 1..10,
// Macro1 + n for macros 1..9, OscA + n for oscillators A..H.
enum class ModSrc : int16_t {
    None = -1,
    Env1 = 0,
    Lfo1 = 32,
    Macro1 = 48,
    Velocity = 64,
    Key = 65,
    Random = 66,
    Alt = 67,
    OscA = 80,
    Noise = 88,
    Noise2 = 89,
    Filter1 = 90,
    Filter2 = 91,
    ModWheel = 96,
    Aftertouch = 97,
    Pressure = 98,
    Slide = 99,
    PitchBend = 100,
};

std::string modSrcName(ModSrc src);
bool modSrcIsPerVoice(ModSrc src);
bool modSrcDefaultBipolar(ModSrc src);
// The 72 codes in use, ascending.
std::vector<ModSrc> allModSources();

} // namespace vtl
