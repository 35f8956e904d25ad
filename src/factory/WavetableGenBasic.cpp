// Basic shapes: closed-form single cycles and simple morphs between them.

#include "factory/WavetableGen.h"
#include "factory/WavetableGenerators.h"

#include <algorithm>
#include <cmath>

namespace vtl::content {

namespace {

// frame i, sample n = shape(m, t) for every frame.
template <typename Shape>
void eachSample(float* frames, int frameCount, Shape shape)
{
    // Shapes get m first and t second. t runs from 0 to 2047/2048 and never reaches 1, which lets
    // shapes skip the wrap.
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        float* frame = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n)
            frame[n] = shape(m, cyclePhase(n));
    }
}

// Clears the harmonics, lets setAmps(m) fill them and renders each frame.
template <typename SetAmps>
void eachAdditive(Gen& g, float* frames, int frameCount, SetAmps setAmps)
{
    for (int i = 0; i < frameCount; ++i) {
        g.clearHarmonics();
        // setAmps must write into this same g, after the clear and before the render. Phases it
        // leaves alone are zero, so the partials are sines.
        setAmps(tablePos(i, frameCount));
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

// Triangle in sine phase: 0 at t = 0, +1 at 0.25, -1 at 0.75.
float triSine(float t)
{
    // The quarter-cycle shift puts the rising zero crossing at t = 0. frac() is needed from t =
    // 0.75 on, where the sum reaches 1 and would leave the range of tri().
    return tri(frac(t + 0.25f));
}

// Saw rolled off above harmonic 2^(1 + 7m), all or only odd harmonics.
void brightness(Gen& g, float* frames, int frameCount, int step)
{
    eachAdditive(g, frames, frameCount, [&](float m) {
        // c doubles seven times over the table, from harmonic 2 to harmonic 256.
        const float c = std::exp2(1.0f + 7.0f * m);
        for (int k = 1; k <= 1023; k += step)
            g.amp[size_t(k)] = rolloff4(float(k), c) / float(k);
    });
}

} // namespace

void gSine(Gen&, float* frames, int frameCount)
{
    // The shape ignores m, so every frame of the table is the same.
    eachSample(frames, frameCount, [](float, float t) { return sinCycle(t); });
}

void gTriangle(Gen&, float* frames, int frameCount)
{
    // This triangle starts at its low point -1, unlike triSine(), which starts at 0.
    eachSample(frames, frameCount, [](float, float t) { return tri(t); });
}

void gSaw(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float, float t) { return 2.0f * t - 1.0f; });
}

void gRampDown(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float, float t) { return 1.0f - 2.0f * t; });
}

void gSquare(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float, float t) { return sq(t); });
}

void gPulse25(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float, float t) { return sq(t, 0.25f); });
}

void gPulse12(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float, float t) { return sq(t, 0.125f); });
}

void gPulse6(Gen&, float* frames, int frameCount)
{
    // A duty of 0.0625 holds the first 128 of the 2048 samples high.
    eachSample(frames, frameCount, [](float, float t) { return sq(t, 0.0625f); });
}

void gSineTri(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float m, float t) { return lerp(sinCycle(t), triSine(t), m); });
}

void gTriSaw(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float m, float t) {
        // x is where the peak sits: 0.5 gives a triangle, values near 1 a rising saw. The clamp
        // keeps 1 - x above zero at m = 1, leaving a fall of about two samples.
        const float x = std::clamp(0.5f + 0.5f * m, 0.001f, 0.999f);
        return t < x ? 2.0f * t / x - 1.0f : 1.0f - 2.0f * (t - x) / (1.0f - x);
    });
}

void gSawSquare(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float m, float t) { return lerp(saw(t), sq(t), m); });
}

void gSquarePulse(Gen&, float* frames, int frameCount)
{
    // The duty narrows from 0.5 to 0.03, so even the last frame keeps a pulse.
    eachSample(frames, frameCount, [](float m, float t) { return sq(t, 0.5f - 0.47f * m); });
}

void gWidthSweep(Gen&, float* frames, int frameCount)
{
    // The duty runs from 0.05 to 0.95 and never reaches a constant level.
    eachSample(frames, frameCount, [](float m, float t) { return sq(t, 0.05f + 0.9f * m); });
}

void gSineStack(Gen& g, float* frames, int frameCount)
{
    eachAdditive(g, frames, frameCount, [&](float m) {
        // Harmonics enter one at a time as h grows from 1 to 32. At h = 2.5 harmonics 1 and 2 are
        // full, the third has factor 0.5 and the fourth is still 0.
        const float h = 1.0f + 31.0f * m;
        for (int k = 1; k <= 32; ++k)
            g.amp[size_t(k)] = std::clamp(h - float(k) + 1.0f, 0.0f, 1.0f) / float(k);
    });
}

void gHalfSine(Gen&, float* frames, int frameCount)
{
    // The doubled half sine averages 2 / pi, about 0.64, so subtracting 0.6 removes most of its
    // offset.
    eachSample(frames, frameCount, [](float, float t) { return 2.0f * std::max(sinCycle(t), 0.0f) - 0.6f; });
}

void gRectSine(Gen&, float* frames, int frameCount)
{
    // The doubled rectified sine averages 4 / pi, about 1.273, so the wave is nearly centred and
    // spans -1.27 to 0.73.
    eachSample(frames, frameCount, [](float, float t) { return 2.0f * std::fabs(sinCycle(t)) - 1.27f; });
}

void gParabola(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float, float t) {
        // x spans -1 to +1, so the parabola is -1 at the cycle ends and +1 in the middle.
        const float x = 2.0f * t - 1.0f;
        return 1.0f - 2.0f * x * x;
    });
}

void gTrapezoid(Gen&, float* frames, int frameCount)
{
    // The gain grows from 1 to 8. At 8 the triangle clips wherever its size exceeds 1/8, which
    // leaves short slopes between flat tops.
    eachSample(frames, frameCount,
               [](float m, float t) { return std::clamp((1.0f + 7.0f * m) * tri(t), -1.0f, 1.0f); });
}

void gSoftSquare(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float, float t) { return std::tanh(4.0f * sinCycle(t)); });
}

void gRoundSaw(Gen& g, float* frames, int frameCount)
{
    eachAdditive(g, frames, frameCount, [&](float) {
        for (int k = 1; k <= 255; ++k) {
            // Amplitudes follow a saw at first and fall towards 1 / k^3 higher up. At k = 8, q is
            // 1 and the saw amplitude is halved to 1/16.
            const float q = float(k) / 8.0f;
            g.amp[size_t(k)] = 1.0f / (float(k) * (1.0f + q * q));
        }
    });
}

void gDoubleSaw(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float, float t) { return 0.5f * saw(t) + saw(2.0f * t); });
}

void gStairs(Gen&, float* frames, int frameCount)
{
    // floor() yields 0 to 3, giving four equal levels: -1, -1/3, 1/3 and 1.
    eachSample(frames, frameCount, [](float, float t) { return std::floor(4.0f * t) / 1.5f - 1.0f; });
}

void gSharkFin(Gen&, float* frames, int frameCount)
{
    // 0.9975212 = 1 - e^-6, so the rise reaches +1 at t = 0.5.
    eachSample(frames, frameCount, [](float, float t) {
        // The second half starts at +1 and decays to about -0.995, so the wrap back to -1 is
        // nearly seamless.
        return t < 0.5f ? 2.0f * (1.0f - std::exp(-12.0f * t)) / 0.9975212f - 1.0f
                        : 2.0f * std::exp(-12.0f * (t - 0.5f)) - 1.0f;
    });
}

void gExpRamp(Gen&, float* frames, int frameCount)
{
    // 53.59815 = e^4 - 1: the ramp runs from -1 to +1.
    eachSample(frames, frameCount,
               [](float, float t) { return 2.0f * (std::exp(4.0f * t) - 1.0f) / 53.59815f - 1.0f; });
}

void gSineOctaves(Gen& g, float* frames, int frameCount)
{
    eachAdditive(g, frames, frameCount, [&](float m) {
        g.amp[1] = 1.0f;
        float level = 1.0f;
        for (int j = 1; j <= 8; ++j) {
            // The level falls for each octave whether or not that octave is open yet. At m = 0.25
            // harmonic 2 gets 0.7 and harmonic 4 gets 0.49 * 0.5 = 0.245, while harmonic 8 is
            // silent.
            level *= 0.7f;
            g.amp[size_t(1) << j] = level * std::clamp(6.0f * m - float(j) + 1.0f, 0.0f, 1.0f);
        }
    });
}

void gClipSweep(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount,
               [](float m, float t) { return std::clamp((1.0f + 9.0f * m) * sinCycle(t), -1.0f, 1.0f); });
}

void gNarrowTri(Gen&, float* frames, int frameCount)
{
    eachSample(frames, frameCount, [](float m, float t) {
        // The triangle is squeezed into the first w of the cycle and the rest rests at -1. w ends
        // at 0.1, so t / w stays finite.
        const float w = 1.0f - 0.9f * m;
        return t < w ? triSine(t / w) : -1.0f;
    });
}

void gSawBright(Gen& g, float* frames, int frameCount)
{
    brightness(g, frames, frameCount, 1);
}

void gSquareBright(Gen& g, float* frames, int frameCount)
{
    // Starting at 1 with a step of 2 selects the odd harmonics, the square's spectrum.
    brightness(g, frames, frameCount, 2);
}

void gShapeMorph(Gen&, float* frames, int frameCount)
{
    // Sine -> triangle -> saw -> square in three equal stages, all in phase.
    eachSample(frames, frameCount, [](float m, float t) {
        // Each stage ends on the shape the next one starts from, so the morph has no jump. For
        // example, o = 1.5 is halfway from triangle to saw.
        const float o = 3.0f * m;
        const float s = sinCycle(t);
        const float tr = triSine(t);
        // The half-cycle shift moves the saw's rising zero crossing to t = 0, in line with the
        // sine and triangle.
        const float sw = saw(t + 0.5f);
        if (o < 1.0f)
            return lerp(s, tr, o);
        if (o < 2.0f)
            return lerp(tr, sw, o - 1.0f);
        return lerp(sw, sq(t), std::min(o - 2.0f, 1.0f));
    });
}

} // namespace vtl::content
