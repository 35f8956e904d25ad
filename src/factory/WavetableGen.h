#pragma once

// Toolkit shared by the factory wavetable generators.
//
// A generator is a plain function `void gName(Gen&, float* frames, int frameCount)`.
// The frames block holds frameCount x 2048 floats (frame i at 2048 * i), zero
// filled by the caller; frameCount is the kind's frame count (1 or 32). A
// generator writes every frame, reads only the context fields below and never
// fails; with frameCount <= 0 it writes nothing. Generators hold no state
// between calls, so tables can be generated on several threads at once, each
// with its own context.
//
// Generators are named after their kind (gSine, gLadderSaw, ...). The basic
// shapes are declared here; the other families in content/WavetableGenerators.h.
// The catalogue (content/FactoryWavetables.cpp) maps kinds to them.

#include "content/WavetableData.h"
#include "core/Rng.h"
#include "platform/Vdsp.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vtl::content {

constexpr int kWtFrameSize = WavetableData::kFrameSize;
constexpr int kWtBins = 1025; // DFT bins 0..1024 of one frame

// Generator context: one per generated wavetable, zero-filled on creation.
struct Gen {
    Gen();

    // The shared 2048-point setup; only read.
    vdsp::FftSetup fft = nullptr;

    float r[8] = {};   // eight uniform draws in [0, 1), fixed per table
    int variant = 0;   // the entry's variant number
    uint64_t seed = 1; // the table seed

    std::vector<float> specRe; // spectrum of one frame, bins 0..1024
    std::vector<float> specIm;
    std::vector<float> amp;   // per-harmonic amplitude read by additive()
    std::vector<float> phase; // per-harmonic phase (radians) read by additive()
    std::vector<float> work;  // 8192 floats of scratch

    // out[n] = sum over k = 1..1023 of amp[k] * sin(2 pi k n / 2048 + phase[k]).
    // Entries 0 and 1024 are ignored; amp and phase are left unchanged.
    void additive(float* out);

    // Removes DC and every harmonic above limit from one frame, in place
    // (unity gain for the harmonics kept). limit >= 1024 only removes DC.
    void lowpass(float* frame, int limit);

    // Clears amp and phase (all 1025 entries).
    void clearHarmonics();

    // Plain DFT of one frame into specRe/specIm (bins 0..1024).
    void forward(const float* frame);
    // Frame from specRe/specIm (bins 0..1024); inverse of forward().
    void inverse(float* frame);

    // A generator's own random stream, seeded with seed ^ streamConstant:
    // uniform() is the draw u, bipolar() the signed draw, below(q) the integer draw.
    Rng stream(uint64_t streamConstant) const { return Rng(seed ^ streamConstant); }
};

// Generator signature.
using GenFn = void (*)(Gen&, float* frames, int frameCount);

// Notation shared by all generators (single precision throughout).
inline float frac(float x)
{
    return x - std::floor(x);
}
// Triangle starting at -1, peaking at +1 at x = 0.5 (x in [0, 1)).
inline float tri(float x)
{
    return x < 0.5f ? 4.0f * x - 1.0f : 3.0f - 4.0f * x;
}
inline float saw(float x)
{
    return 2.0f * frac(x) - 1.0f;
}
inline float sq(float x, float duty = 0.5f)
{
    return frac(x) < duty ? 1.0f : -1.0f;
}
inline float lerp(float a, float b, float m)
{
    return a + m * (b - a);
}
// Table position of frame i: 0 for the first frame, 1 for the last, 0 for one frame.
inline float tablePos(int i, int frameCount)
{
    return frameCount > 1 ? float(i) / float(frameCount - 1) : 0.0f;
}
// Cycle phase of sample n.
inline float cyclePhase(int n)
{
    return float(n) / float(kWtFrameSize);
}
// sin(2 pi t)
inline float sinCycle(float t)
{
    return std::sin(6.28318530717958647692f * t);
}

// End matching: removes the linear ramp from x[0] to x[2047] so the cycle
// closes without a step.
void endMatch(float* frame);

// Basic shapes.
void gSine(Gen&, float* frames, int frameCount);
void gTriangle(Gen&, float* frames, int frameCount);
void gSaw(Gen&, float* frames, int frameCount);
void gRampDown(Gen&, float* frames, int frameCount);
void gSquare(Gen&, float* frames, int frameCount);
void gPulse25(Gen&, float* frames, int frameCount);
void gPulse12(Gen&, float* frames, int frameCount);
void gPulse6(Gen&, float* frames, int frameCount);
void gSineTri(Gen&, float* frames, int frameCount);
void gTriSaw(Gen&, float* frames, int frameCount);
void gSawSquare(Gen&, float* frames, int frameCount);
void gSquarePulse(Gen&, float* frames, int frameCount);
void gWidthSweep(Gen&, float* frames, int frameCount);
void gSineStack(Gen&, float* frames, int frameCount);
void gHalfSine(Gen&, float* frames, int frameCount);
void gRectSine(Gen&, float* frames, int frameCount);
void gParabola(Gen&, float* frames, int frameCount);
void gTrapezoid(Gen&, float* frames, int frameCount);
void gSoftSquare(Gen&, float* frames, int frameCount);
void gRoundSaw(Gen&, float* frames, int frameCount);
void gDoubleSaw(Gen&, float* frames, int frameCount);
void gStairs(Gen&, float* frames, int frameCount);
void gSharkFin(Gen&, float* frames, int frameCount);
void gExpRamp(Gen&, float* frames, int frameCount);
void gSineOctaves(Gen&, float* frames, int frameCount);
void gClipSweep(Gen&, float* frames, int frameCount);
void gNarrowTri(Gen&, float* frames, int frameCount);
void gSawBright(Gen&, float* frames, int frameCount);
void gSquareBright(Gen&, float* frames, int frameCount);
void gShapeMorph(Gen&, float* frames, int frameCount);

} // namespace vtl::content
