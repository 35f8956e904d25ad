#pragma once

#include "core/Lanes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Values and helpers shared by the filter unit and its family algorithms.
namespace vtl::filter {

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

// tanhApprox in each lane, bit for bit, NaN included. Always inlined: a
// call would move the caller's vector state through memory.
[[gnu::always_inline]] inline Lanes tanhApprox(Lanes v)
{
    const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Lanes v2 = v * v;
    Lanes t = v * (v2 + 27.0f) / (9.0f * v2 + 27.0f);
    t = pick(t < -1.0f, -one, pick(1.0f < t, one, t));
    return pick(v > 4.0f, one, pick(v < -4.0f, -one, t));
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
