#pragma once

#include "osc/Engine.h"

#include <cstdint>

namespace vtl::osc {

// One oscillator's parameter frame for one voice, filled by the voice at each
// control step and only read by the oscillator.
struct FrameParams {
    int32_t engine = 0;    // EngineType
    float pitch = 69.0f;   // semitones, every offset included
    float tuning = 440.0f; // hertz of pitch 69
    float level = 0.0f;    // linear gain
    float pan = 0.0f;      // -1..1
    float f1 = 0.0f;       // filter sends (read by the voice)
    float f2 = 0.0f;
    float sub = 0.0f;      // sub-oscillator level 0..1
    float subDrive = 0.0f; // 0..1
    int32_t subOct = 1;    // 1..3
    int32_t subShape = 0;  // 0 Sine, 1 Triangle, 2 Square, 3 Saw
    float warp2 = 0.0f;    // 0..1
    int32_t warp2Mode = 0; // 0: off
    float low = 0.0f;      // low-cut control 0..1
    float high = 1.0f;     // high-cut control 0..1
    float blendAmount[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t blendMode[4] = {0, 0, 0, 0};   // 0 Off, 1 FM, 2 FM Exp, 3 FM Clamp, 4 PD, 5 AM, 6 RM, 7 Warp
    int32_t blendSource[4] = {0, 0, 0, 0}; // 0..7 Osc A..H, 8 Noise, 9 Self, 10..19 LFO 1..10
    int32_t uniVoices = 1;
    int32_t uniStack = 0;
    float uniRange = 50.0f;  // cents
    float uniDetune = 0.25f; // share of the range
    float uniBlend = 0.5f;   // centre (0) to outer (1) copies
    float uniWidth = 0.5f;   // stereo spread -1..1
    float phase = 0.0f;      // start phase in degrees
    float rand = 0.0f;       // start-phase randomness 0..1
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    float velocity = 0.0f;
    float pressure = 0.0f;
    bool gate = false;
    int32_t quality = 1; // 0..2
};

} // namespace vtl::osc
