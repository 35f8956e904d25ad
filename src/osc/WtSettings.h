#pragma once

#include <cstdint>

namespace vtl::osc::wt {

// What the wavetable core plays for one render call, made from an engine's
// knobs and modes (wavetableSettings) and copied whole into the core.
struct WtSettings {
    float position = 0.0f;    // 0: first frame, 1: last
    int32_t frameMode = 0;    // 0 "Linear" (cross-fade frames), 1 "Stepped"
    int32_t warpMode = 0;     // 0..46
    float warpAmount = 0.0f;  // 0..1
    int32_t warp2Mode = 0;    // 0..46, the oscillator's second warp
    float warp2Amount = 0.0f; // 0..1
    int32_t spectralMode = 0; // 0..8, 0 off
    float spectralAmount = 0.0f;
    int32_t foldShape = 0; // 0 "Linear", 1 "Sine", 2 "Triangle"
    float foldAmount = 0.0f;
    float feedback = 0.0f;
    const float* warpCurve = nullptr; // 65 points, may be null
    const float* warp2Curve = nullptr;
};

} // namespace vtl::osc::wt
