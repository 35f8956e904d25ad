// Processed and texture wavetable kinds: a simple source pushed through a
// waveshaper whose amount grows across the table (fold, quantise, rectify,
// comb, Chebyshev); and noisy spectra, some redrawn for every frame.

#include "factory/WavetableGenerators.h"

#include "core/Numeric.h"
#include "factory/WavetableGen.h"

#include <algorithm>
#include <cmath>

namespace vtl::content {

namespace {


// Source shapes of the processed kinds at phase x: 0 sine, 1 triangle, 2 saw,
// 3 a square with a little sine.
float source(int shape, float x)
{
    // Only the triangle wraps its phase here; gCombP passes phases above 1, and saw and sq are
    // handed them as they are. Values outside 1 to 3 become a sine.
    switch (shape) {
    case 1: return tri(frac(x));
    case 2: return saw(x);
    case 3: return 0.3f * sinCycle(x) + 0.7f * sq(x);
    default: return sinCycle(x);
    }
}

} // namespace

void gFoldP(Gen& g, float* frames, int frameCount)
{
    const int shape = int(4.0f * g.r[1]);
    for (int i = 0; i < frameCount; ++i) {
        const float gain = 1.0f + tablePos(i, frameCount) * (4.0f + 8.0f * g.r[0]);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float w = gain * source(shape, cyclePhase(n)) + 1.0f;
            // Folds by reflection: v is w wrapped into 0 to 4, using floor so that negative w
            // wraps too, and the upper half runs back down. A driven value of 1.5 gives v = 2.5
            // and 0.5 out; -1.5 gives v = 3.5 and -0.5.
            const float v = w - 4.0f * std::floor(w / 4.0f);
            out[n] = v < 2.0f ? v - 1.0f : 3.0f - v;
        }
    }
}

void gCrushedP(Gen& g, float* frames, int frameCount)
{
    const float e = 0.6f + 0.4f * g.r[0];
    const int shape = int(4.0f * g.r[1]);
    for (int i = 0; i < frameCount; ++i) {
        // levels counts steps per unit of amplitude. With e = 1 it falls from 64 to 2, where a
        // sample of 0.3 becomes round(0.6) / 2 = 0.5.
        const float levels = std::exp2(6.0f - 5.0f * tablePos(i, frameCount) * e);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n)
            out[n] = std::round(levels * source(shape, cyclePhase(n))) / levels;
    }
}

void gRectP(Gen& g, float* frames, int frameCount)
{
    const int shape = int(4.0f * g.r[1]);
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        const float offset = 0.3f * g.r[0] * m;
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float s = source(shape, cyclePhase(n));
            // Full-wave rectifying makes both halves positive, so a sine moves up an octave. The
            // offset makes the halves unequal and keeps some fundamental: with 0.3, inputs 1 and
            // -1 give 1.6 and 0.4.
            out[n] = lerp(s, 2.0f * std::fabs(s + offset) - 1.0f, m);
        }
    }
}

void gCombP(Gen& g, float* frames, int frameCount)
{
    const float e = 0.5f + 0.5f * g.r[0];
    const int shape = int(3.0f * g.r[1]) + 1;
    for (int i = 0; i < frameCount; ++i) {
        const float delay = 0.37f * tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float t = cyclePhase(n);
            // Adding a delayed copy weakens harmonics for which the delay is near half a period:
            // with e = 1 and a delay of 0.25, harmonics 2, 6 and 10 cancel.
            out[n] = source(shape, t) + e * source(shape, t + delay);
        }
    }
}

void gShapedP(Gen& g, float* frames, int frameCount)
{
    const float order = float(int(6.0f * g.r[0]) + 3);
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            // acos is NaN outside -1 to 1, so rounding past the peak of the sine must be cut.
            const float v = std::clamp(sinCycle(cyclePhase(n)), -1.0f, 1.0f);
            // cos(order * acos(v)) is a Chebyshev polynomial for a whole order, and turns a
            // full-level sine into that harmonic. Order 3 maps 0.5 to cos(pi) = -1.
            out[n] = lerp(v, std::cos(order * std::acos(v)), m);
        }
    }
}

// Every frame is a new random variation of one Gaussian cluster.
void gGrain(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0x6A1A);
    const float c = 10.0f + 80.0f * g.r[0];
    const float w = 6.0f + 30.0f * g.r[1];
    for (int i = 0; i < frameCount; ++i) {
        g.clearHarmonics();
        for (int k = 1; k <= 399; ++k) {
            const float kf = float(k);
            // The 0.15 / k part keeps low harmonics present when the cluster sits far above them.
            // The random factor stays between 0.3 and 1, so it removes no harmonic.
            g.amp[size_t(k)] = (0.15f / kf + gaussBump(kf, c, w)) * (0.3f + 0.7f * rng.uniform());
            g.phase[size_t(k)] = kTwoPiF * rng.uniform();
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

// Every frame is a new pattern of band-limited clicks.
void gDust(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0xD057);
    const int impulses = int(30.0f * g.r[0]) + 6;
    const int limit = 64 + int(200.0f * g.r[1]);
    for (int i = 0; i < frameCount; ++i) {
        float* out = frames + size_t(i) * kWtFrameSize;
        std::fill(out, out + kWtFrameSize, 0.0f);
        for (int j = 0; j < impulses; ++j) {
            // Drawing the value in its own statement fixes the order of the two draws. A second
            // click on the same sample replaces the first.
            const float value = 8.0f * rng.bipolar();
            out[rng.below(kWtFrameSize)] = value;
        }
        g.lowpass(out, limit);
    }
}

void gHaze(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0x4A2E);
    // One phase set serves all frames, so neighbouring frames change smoothly. It is indexed by k
    // itself, so 500 entries cover harmonics 1 to 499.
    float phases[500];
    for (float& p : phases)
        p = kTwoPiF * rng.uniform();
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        const float c = 4.0f + m * (60.0f + 100.0f * g.r[0]);
        const float w = 2.0f + 0.5f * c;
        g.clearHarmonics();
        for (int k = 1; k <= 499; ++k) {
            const float kf = float(k);
            g.amp[size_t(k)] = gaussBump(kf, c, w) / std::sqrt(kf);
            g.phase[size_t(k)] = phases[k] + 0.05f * m * kf;
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

// Random partials under a slope that brightens across the table; levels and
// phases are redrawn for every frame.
void gFiber(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0xF1B);
    for (int i = 0; i < frameCount; ++i) {
        // At m = 1 the slope lies between -0.95 and -0.05, depending on the draw. Harmonic 100
        // gets 0.0016 at slope -1.4 and 0.1 at -0.5, before its random level.
        const float slope = -1.4f + 0.9f * tablePos(i, frameCount) * (g.r[0] + 0.5f);
        g.clearHarmonics();
        for (int k = 1; k <= 599; ++k) {
            g.amp[size_t(k)] = std::pow(float(k), slope) * rng.uniform();
            g.phase[size_t(k)] = kTwoPiF * rng.uniform();
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

} // namespace vtl::content
