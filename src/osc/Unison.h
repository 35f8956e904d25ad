#pragma once

#include "osc/OscFrame.h"

#include <cstdint>

namespace vtl::osc {

// Transposition in semitones of copy i of n in stack mode `mode` (0 "Off" ..
// 8 "Center-24"); unknown modes transpose nothing.
float stackSemitones(int mode, int i, int n);

// Lays out min(max(uniVoices, 1), 16) copies into out (room for 16) and
// returns the count. Detune, level weights (constant power) and pan follow
// the frame; start phases follow the seed, so re-laying during a note keeps
// them. Audio thread.
int unisonLayout(const FrameParams& frame, uint32_t seed, UnisonCopy* out);

// Lowest harmonic an engine keeps for a low-cut control x: 0 (none) up to
// x = 0.001, else 2^(8 min(x, 1)).
float lowCutHarmonic(float x);
// Highest harmonic kept for a high-cut control x: 0 (none) from x = 0.999,
// 1 below 0, else 2^(9 min(x, 1)).
float highCutHarmonic(float x);

} // namespace vtl::osc
