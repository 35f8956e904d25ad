#pragma once

// Generators of the factory wavetable kinds beyond the basic shapes. Each one
// fills frameCount frames of 2048 samples (frame i at frames + 2048 * i) from
// the draws, variant and seed of its context, writes every frame and never
// fails. Called by the wavetable catalogue only, on the thread that builds the
// table; a context serves one table at a time.

#include <cmath>

namespace vtl::content {

struct Gen;

// Gaussian bump of height 1 at centre, standard deviation width.
inline float gaussBump(float x, float centre, float width)
{
    const float d = (x - centre) / width;
    return std::exp(-0.5f * d * d);
}

// Fourth-order Butterworth-shaped roll-off 1 / sqrt(1 + (k / cutoff)^8).
inline float rolloff4(float k, float cutoff)
{
    const float x = k / cutoff;
    const float x2 = x * x;
    const float x4 = x2 * x2;
    return 1.0f / std::sqrt(1.0f + x4 * x4);
}

// Analog
void gLadderSaw(Gen& g, float* frames, int frameCount);
void gLadderSquare(Gen& g, float* frames, int frameCount);
void gSyncLead(Gen& g, float* frames, int frameCount);
void gDriftPulse(Gen& g, float* frames, int frameCount);
void gSawStack(Gen& g, float* frames, int frameCount);
void gDrivenTri(Gen& g, float* frames, int frameCount);

// Digital
void gCrush(Gen& g, float* frames, int frameCount);
void gDecimate(Gen& g, float* frames, int frameCount);
void gPhaseBend(Gen& g, float* frames, int frameCount);
void gTwoOp(Gen& g, float* frames, int frameCount);
void gLogic(Gen& g, float* frames, int frameCount);
void gStepSeq(Gen& g, float* frames, int frameCount);

// Vocal
void gAhOh(Gen& g, float* frames, int frameCount);
void gEeAh(Gen& g, float* frames, int frameCount);
void gOoEe(Gen& g, float* frames, int frameCount);
void gChoir(Gen& g, float* frames, int frameCount);
void gThroat(Gen& g, float* frames, int frameCount);

// Metallic
void gBell(Gen& g, float* frames, int frameCount);
void gRing(Gen& g, float* frames, int frameCount);
void gClangFm(Gen& g, float* frames, int frameCount);
void gGong(Gen& g, float* frames, int frameCount);
void gPlate(Gen& g, float* frames, int frameCount);

// Spectral
void gPeak(Gen& g, float* frames, int frameCount);
void gComb(Gen& g, float* frames, int frameCount);
void gTilt(Gen& g, float* frames, int frameCount);
void gWindow(Gen& g, float* frames, int frameCount);
void gOddEven(Gen& g, float* frames, int frameCount);

// Harmonic
void gDrawbar(Gen& g, float* frames, int frameCount);
void gSeries(Gen& g, float* frames, int frameCount);
void gPrimes(Gen& g, float* frames, int frameCount);
void gFibonacci(Gen& g, float* frames, int frameCount);
void gOddSeries(Gen& g, float* frames, int frameCount);

// Chaos
void gLogistic(Gen& g, float* frames, int frameCount);
void gWalk(Gen& g, float* frames, int frameCount);
void gLorenz(Gen& g, float* frames, int frameCount);
void gScatter(Gen& g, float* frames, int frameCount);

// Cinematic
void gSwell(Gen& g, float* frames, int frameCount);
void gHorizon(Gen& g, float* frames, int frameCount);
void gNebula(Gen& g, float* frames, int frameCount);
void gTitan(Gen& g, float* frames, int frameCount);

// Physical
void gPluck(Gen& g, float* frames, int frameCount);
void gKarplus(Gen& g, float* frames, int frameCount);
void gPipe(Gen& g, float* frames, int frameCount);
void gBowed(Gen& g, float* frames, int frameCount);
void gStruckBar(Gen& g, float* frames, int frameCount);

// Abstract
void gPolar(Gen& g, float* frames, int frameCount);
void gSpline(Gen& g, float* frames, int frameCount);
void gLissajous(Gen& g, float* frames, int frameCount);
void gNested(Gen& g, float* frames, int frameCount);

// Processed
void gFoldP(Gen& g, float* frames, int frameCount);
void gCrushedP(Gen& g, float* frames, int frameCount);
void gRectP(Gen& g, float* frames, int frameCount);
void gCombP(Gen& g, float* frames, int frameCount);
void gShapedP(Gen& g, float* frames, int frameCount);

// Textures
void gGrain(Gen& g, float* frames, int frameCount);
void gDust(Gen& g, float* frames, int frameCount);
void gHaze(Gen& g, float* frames, int frameCount);
void gFiber(Gen& g, float* frames, int frameCount);

} // namespace vtl::content
