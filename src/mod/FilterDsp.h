#pragma once

#include "core/Lanes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Values and helpers shared by the filter unit and its family algorithms.
namespace vtl::filter {

// The filter unit's control grid: coefficients change every kGridSamples
// samples, and the ladder runs flush tiny states to zero at each grid point.
constexpr int kGridSamples = 8;

// The values of one FilterUnit::process call.
struct Params {
    int type = 0; // row of the type table
    float cutoffHz = 20000.0f;
    float res = 0.0f;       // 0..1
    float drive = 0.0f;     // 0..1
    float spread = 0.0f;    // 0..1: octaves between the left and right cutoffs and the centre
    int poles = 4;          // 1..4
    float postDrive = 0.0f; // 0..1
    int driveType = 0;      // a PostDrive
    float mix = 1.0f;       // dry/wet 0..1
    float noteHz = 261.63f; // the note playing through the filter
    int oversample = 1;     // 0 never, 1 types that ask for it, 2 also two-pole, SVF and multi
};

// The control context handed to a family's update.
struct Ctx {
    double rate = 48000.0;                // the rate the family runs at
    float freqHz[2] = {1000.0f, 1000.0f}; // left and right cutoffs, 20..20000
    float norm[2] = {0.5f, 0.5f};         // cutNorm of freqHz
    float res = 0.0f;
    float drive = 0.0f;
    int poles = 4;
    float noteHz = 261.63f;
};

// Rational tanh: exact at 0 and +-4 with matching slope at 0; saturates to +-1 outside.
inline float tanhApprox(float v)
{
    if (v > 4.0f)
        return 1.0f;
    if (v < -4.0f)
        return -1.0f;
    const float v2 = v * v;
    return std::clamp(v * (v2 + 27.0f) / (9.0f * v2 + 27.0f), -1.0f, 1.0f);
}

// tanhApprox in each lane, bit for bit, NaN included. Past +-3 the rational
// form exceeds +-1 and the clamp gives +-1, so an argument first clamped to
// +-4 gives the same value (172 / 171 clamps to 1 at 4) and keeps v * v from
// overflowing. Always inlined: a call would move the caller's vector state
// through memory.
[[gnu::always_inline]] inline Lanes tanhApprox(Lanes v)
{
    const Lanes x = clampLanes(v, -4.0f, 4.0f);
    const Lanes x2 = x * x;
    return clampLanes(x * (x2 + 27.0f) / (9.0f * x2 + 27.0f), -1.0f, 1.0f);
}

// Soft clip to a ceiling c.
inline float softClip(float x, float c)
{
    return c * tanhApprox(x / c);
}

// Denormal-range values are snapped to exact zero.
inline float flushTiny(float v)
{
    return std::abs(v) < 1e-15f ? 0.0f : v;
}

// Bilinear prewarp tan(pi f / rate), the corner limited to 0.497 of the rate.
inline double prewarpTan(double hz, double rate)
{
    return std::tan(std::numbers::pi * std::min(hz, 0.497 * rate) / rate);
}

} // namespace vtl::filter
