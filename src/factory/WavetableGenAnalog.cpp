// Analog and digital wavetable kinds: resonant low-pass spectra, sync, drifting
// pulse width, detuned stacks and drive; quantisation, decimation, phase
// distortion, two-operator FM, bit logic and a random step sequence.

#include "factory/WavetableGenerators.h"

#include "core/Numeric.h"
#include "factory/WavetableGen.h"

#include <cmath>

namespace vtl::content {

namespace {


// Saw (or odd-only square) spectrum under a fourth-order roll-off at cutoff c
// harmonics, with a Gaussian resonance bump of height q and width w at c.
void ladderFrame(Gen& g, float* out, float c, float w, float q, int step)
{
    // Needed before each fill: a step of 2 writes only odd harmonics, so old even ones would
    // otherwise sound. It also zeroes the phases, making every partial a plain sine.
    g.clearHarmonics();
    for (int k = 1; k <= 1023; k += step) {
        const float kf = float(k);
        g.amp[size_t(k)] = (rolloff4(kf, c) + q * gaussBump(kf, c, w)) / kf;
    }
    g.additive(out);
}

} // namespace

void gLadderSaw(Gen& g, float* frames, int frameCount)
{
    // q lies between 0.3 and 2.3 and holds for the whole table; only the cutoff moves from frame
    // to frame.
    const float q = 0.3f + 2.0f * g.r[0];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        // The cutoff climbs six octaves at an even rate per frame. With r[1] = 0 it goes from
        // harmonic 2 to harmonic 128.
        const float c = std::exp2(1.0f + 6.0f * m + g.r[1]);
        // The bump widens with the cutoff, from 1.0 at c = 2 to 32.5 at c = 128, so it keeps a
        // similar relative width.
        ladderFrame(g, frames + size_t(i) * kWtFrameSize, c, 0.5f + 0.25f * c, q, 1);
    }
}

void gLadderSquare(Gen& g, float* frames, int frameCount)
{
    const float q = 0.2f + 1.6f * g.r[0];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        // With r[1] = 0 the cutoff runs from 2^1.5, about harmonic 2.8, to 2^7 = 128.
        const float c = std::exp2(1.5f + 5.5f * m + g.r[1]);
        ladderFrame(g, frames + size_t(i) * kWtFrameSize, c, 0.5f + 0.3f * c, q, 2);
    }
}

void gSyncLead(Gen& g, float* frames, int frameCount)
{
    const float a = 2.0f + 5.0f * g.r[0];
    const float b = 0.5f * g.r[1];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            // The inner ramp restarts 1 + a * m times per frame. With a = 3 the last frame holds 4
            // full ramps; a fractional count cuts the final ramp short at the frame end.
            const float p = frac(cyclePhase(n) * (1.0f + a * m));
            // The second shape is a half sine between 0 and 1, mixed in by at most one half.
            out[n] = lerp(2.0f * p - 1.0f, std::sin(kPiF * p), b);
        }
    }
}

void gDriftPulse(Gen& g, float* frames, int frameCount)
{
    const float e = 0.08f + 0.3f * g.r[0];
    const float b = 0.5f * (0.3f + 0.5f * g.r[1]);
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        // The duty moves from 0.5 to e while the sine adds two full wobbles. The wobble is zero at
        // m = 0 and m = 1, so the end frames have exactly the duties 0.5 and e.
        const float d = 0.5f + m * (e - 0.5f) + 0.05f * std::sin(4.0f * kPiF * m);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float t = cyclePhase(n);
            out[n] = lerp(sq(t, d), saw(t), b);
        }
    }
}

void gSawStack(Gen& g, float* frames, int frameCount)
{
    const float a = 0.4f * (0.4f + 0.6f * g.r[0]);
    const float d = 0.3f + 0.4f * g.r[1];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float t = cyclePhase(n);
            // The pulse slides half a cycle over the table against a fixed saw. Since a is at most
            // 0.4, the sum stays within -1 to +1.
            out[n] = 0.6f * saw(t) + (frac(t + 0.5f * m) < d ? a : -a);
        }
    }
}

void gDrivenTri(Gen& g, float* frames, int frameCount)
{
    const float a = 4.0f + 12.0f * g.r[0];
    const float b = 0.3f * g.r[1];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        const float gain = 1.0f + a * m;
        // Dividing by tanh(gain) keeps the unbiased peaks at +1 and -1 at any drive. The gain is
        // at least 1, so the divisor is never zero.
        const float norm = std::tanh(gain);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n)
            out[n] = std::tanh(gain * (tri(cyclePhase(n)) + b * m)) / norm;
    }
}

void gCrush(Gen& g, float* frames, int frameCount)
{
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        // Steps per unit fall from 128 to 2. The last frame can therefore hold only -1, -0.5, 0,
        // 0.5 and 1.
        const float levels = std::exp2(7.0f - 6.0f * m);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float t = cyclePhase(n);
            const float x = lerp(sinCycle(t), saw(t), g.r[0]);
            out[n] = std::round(x * levels) / levels;
        }
    }
}

void gDecimate(Gen& g, float* frames, int frameCount)
{
    const float third = 0.7f * g.r[0];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        // The held steps per cycle fall from 512 to 4. At 4 the sine is read at phases 0, 0.25,
        // 0.5 and 0.75, giving 0, 1, 0 and -1.
        const float steps = std::exp2(2.0f + 7.0f * (1.0f - m));
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float q = std::floor(cyclePhase(n) * steps) / steps;
            out[n] = sinCycle(q) + third * sinCycle(3.0f * q);
        }
    }
}

void gPhaseBend(Gen& g, float* frames, int frameCount)
{
    // r[0] is below 1, so the mode is 0, 1 or 2 and stays the same for the whole table.
    const int mode = int(3.0f * g.r[0]);
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        // The knee d ends at 0.02 rather than 0, which keeps the division by d finite.
        const float d = 0.5f - 0.48f * m;
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float t = cyclePhase(n);
            // The first half of the cosine is squeezed into 0..d and the second stretched over the
            // rest. With d = 0.25, t = 0.25 already reads phase 0.5.
            const float bent = t < d ? 0.5f * t / d : 0.5f + 0.5f * (t - d) / (1.0f - d);
            float phase = bent;
            if (mode == 1)
                phase = (t < 0.5f ? 0.0f : 0.5f) + 0.5f * frac(2.0f * bent);
            else if (mode == 2)
                phase = bent * (1.0f + m);
            out[n] = -std::cos(2.0f * kPiF * phase);
        }
    }
}

void gTwoOp(Gen& g, float* frames, int frameCount)
{
    const float index = 2.0f + 6.0f * g.r[0];
    // The ratio is a whole number from 1 to 7, so the modulator completes its cycles within the
    // frame and the wave closes without a step.
    const float ratio = std::floor(7.0f * g.r[1]) + 1.0f;
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float t = cyclePhase(n);
            out[n] = std::sin(2.0f * kPiF * t + index * m * sinCycle(ratio * t));
        }
    }
}

void gLogic(Gen& g, float* frames, int frameCount)
{
    const int mul = int(9.0f * g.r[0]) + 3;
    for (int i = 0; i < frameCount; ++i) {
        const int z = int(32.0f * tablePos(i, frameCount));
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const int x = int(64.0f * cyclePhase(n));
            // The mask keeps the product within six bits, so v stays in 0..63 and the next line
            // maps it to -1..+1. With mul = 3 and z = 0, x = 1 gives 1 ^ 3 = 2.
            const int v = x ^ ((x * mul + z) & 63);
            out[n] = float(v) / 31.5f - 1.0f;
        }
    }
}

void gStepSeq(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0x5EED);
    float from[16];
    float to[16];
    // Both patterns are drawn before any frame is written, so all frames share them. The draws
    // alternate between from and to; changing that order changes the table for a given seed.
    for (int k = 0; k < 16; ++k) {
        from[k] = rng.bipolar();
        to[k] = rng.bipolar();
    }
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            // The phase stays below 1, so s is 0..15 and each step lasts 128 samples.
            const int s = int(16.0f * cyclePhase(n));
            out[n] = lerp(from[s], to[s], m);
        }
    }
}

} // namespace vtl::content
