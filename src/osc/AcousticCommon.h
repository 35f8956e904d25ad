/*
 * Small inline readers that turn render arguments and recipe numbers into bounded values, so the
 * engine's code can index, divide and convert without checking again. Missing knob, copy or ratio
 * arrays give a default instead of an error.
 */
#pragma once

#include "content/SampleData.h"
#include "core/Numeric.h"
#include "osc/Engine.h"
#include "osc/SampleTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Helpers shared by the Acoustic engine's files.
namespace vtl::osc::acoustic {

constexpr int kBlock = 32;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kRefHz = 261.63f;

// Knob positions (0..1) read in place of a missing or non-finite knob.
constexpr float kKnobDefaults[kNumEngineKnobs] = {0.5f, 0.5f,  0.5f, 0.0f,    0.0f,   0.0f, 0.5f, 0.5f, 0.0f,
                                                  1.0f, 0.67f, 0.0f, 0.4167f, 0.175f, 0.0f, 0.5f, 0.0f, 0.0f};

inline float knobAt(const RenderArgs& args, int slot)
{
    if (args.knobs == nullptr || !std::isfinite(args.knobs[slot]))
        return kKnobDefaults[slot];
    return std::clamp(args.knobs[slot], 0.0f, 1.0f);
}

// Phase counts cycles, so 0.25 reads entry 1024. A tiny negative phase can round up to a full 1.0;
// the clamp then keeps i at 4095, and t[i + 1] needs a table of 4097 entries.
inline float sineAt(float phase)
{
    const float* t = sineTable();
    const float x = (phase - std::floor(phase)) * 4096.0f;
    const int i = std::clamp(int(x), 0, 4095);
    return t[i] + (x - float(i)) * (t[i + 1] - t[i]);
}

inline float wrap01(float p)
{
    return p - std::floor(p);
}

inline float copyRatio(const RenderArgs& args, int j)
{
    return args.copies != nullptr ? clampSafe(args.copies[j].ratio, 0.01f, 16.0f) : 1.0f;
}

inline float ratioInput(const RenderArgs& args, int i)
{
    return args.fmRatio != nullptr ? clampSafe(args.fmRatio[i], 0.0f, 16.0f) : 1.0f;
}

inline int roundedInt(float v, int lo, int hi)
{
    return roundClamp(double(v), lo, hi);
}

inline int truncatedInt(float v)
{
    return truncClamp(double(v), -1000000, 1000000);
}

inline int zoneFrames(const SampleData* s)
{
    // A sample without a usable rate counts as empty, since no playback step could be derived from
    // it.
    if (s == nullptr || !(s->sampleRate > 0.0) || !std::isfinite(s->sampleRate))
        return 0;
    return std::min(s->numFrames, int(std::min(s->left.size(), size_t(INT32_MAX))));
}


} // namespace vtl::osc::acoustic
