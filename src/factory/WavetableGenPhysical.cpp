// Physical and abstract wavetable kinds: plucked, decaying, blown, bowed and
// struck spectra; and cycles drawn from geometry (superformula, cyclic spline,
// Lissajous product, nested phase modulation).

#include "factory/WavetableGenerators.h"

#include "core/Numeric.h"
#include "factory/WavetableGen.h"

#include <algorithm>
#include <cmath>

namespace vtl::content {

namespace {


} // namespace

// Harmonic k starts at |sin(pi k p)| / k, so harmonics with a node at p drop out: p = 0.25 gives
// sin(pi) = 0 for k = 4. The exponential then dulls the spectrum along the table.
void gPluck(Gen& g, float* frames, int frameCount)
{
    const float p = 0.08f + 0.3f * g.r[0];
    const float d = 0.02f + 0.08f * g.r[1];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        g.clearHarmonics();
        for (int k = 1; k <= 399; ++k) {
            const float kf = float(k);
            // The factor (k - 1) leaves the fundamental undamped while higher harmonics fade
            // faster. With m = 1 and d = 0.1, harmonic 11 is scaled by exp(-6), about 0.0025.
            g.amp[size_t(k)] = std::fabs(std::sin(kPiF * kf * p)) / kf * std::exp(-6.0f * m * d * (kf - 1.0f));
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

// A noise-excited string read at successive moments: each frame has passed
// the circular two-point averaging loop P more times than the one before.
void gKarplus(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0x6A5);
    const int passes = int(6.0f * g.r[0]) + 1;
    // At 0.5 a pass is a plain average that keeps the mean; a smaller value also drains the level,
    // so 0.48 leaves a constant signal at 0.96 per pass.
    const float loss = 0.5f - 0.02f * g.r[1];
    // x is the string itself and has to survive from one frame to the next: writing g.work
    // elsewhere in the loop would change the later frames.
    float* x = g.work.data();
    for (int n = 0; n < kWtFrameSize; ++n)
        x[n] = rng.bipolar();
    for (int i = 0; i < frameCount; ++i) {
        float* out = frames + size_t(i) * kWtFrameSize;
        std::copy(x, x + kWtFrameSize, out);
        for (int pass = 0; pass < passes; ++pass) {
            // The last sample is saved before the loop overwrites it, as is current, so both
            // inputs of the average come from the previous pass. With a loss of 0.5, a cycle 1, 0,
            // 0, 0 becomes 0.5, 0.5, 0, 0.
            float previous = x[kWtFrameSize - 1];
            for (int n = 0; n < kWtFrameSize; ++n) {
                const float current = x[n];
                x[n] = loss * (previous + current);
                previous = current;
            }
        }
        g.lowpass(out, 512);
    }
}

void gPipe(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0x919E);
    float even[200];
    for (int j = 0; j < 200; ++j)
        even[j] = 0.08f * rng.uniform();
    const float cutoff = 10.0f + 20.0f * g.r[0];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        g.clearHarmonics();
        for (int k = 1; k <= 199; ++k) {
            const float kf = float(k);
            // Odd harmonics follow 1 / k with a bump around harmonic 3 that grows with m: k = 3
            // rises from 1/3 to (1 + 2) / 3 = 1 before the roll-off. Even ones keep their small
            // random level.
            const float base = k % 2 == 1 ? (1.0f + 2.0f * m * gaussBump(kf, 3.0f, 0.8f)) / kf : even[k];
            g.amp[size_t(k)] = base * rolloff4(kf, cutoff);
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gBowed(Gen& g, float* frames, int frameCount)
{
    const float c1 = 2.5f + g.r[0];
    const float c2 = 5.5f + 2.0f * g.r[1];
    for (int i = 0; i < frameCount; ++i) {
        const float cutoff = 8.0f + 60.0f * tablePos(i, frameCount);
        g.clearHarmonics();
        for (int k = 1; k <= 399; ++k) {
            const float kf = float(k);
            // The two resonances stay at c1 and c2 in all frames; the table changes through the
            // cutoff alone.
            const float body = 1.0f + 1.2f * gaussBump(kf, c1, 0.7f) + 0.8f * gaussBump(kf, c2, 1.2f);
            g.amp[size_t(k)] = body * rolloff4(kf, cutoff) / kf;
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gStruckBar(Gen& g, float* frames, int frameCount)
{
    static constexpr int partials[7]{3, 6, 10, 15, 21, 28, 36};
    for (int i = 0; i < frameCount; ++i) {
        // For draws up to 1, b is at most 0.95, so the partials fall geometrically: b = 0.5 gives
        // 0.5, 0.25, 0.125 at harmonics 3, 6, 10.
        const float b = 0.25f + 0.6f * tablePos(i, frameCount) + 0.1f * g.r[0];
        g.clearHarmonics();
        g.amp[1] = 1.0f;
        float level = 1.0f;
        for (int j = 0; j < 7; ++j) {
            level *= b;
            g.amp[size_t(partials[j])] = level;
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gPolar(Gen& g, float* frames, int frameCount)
{
    const float e1 = 0.5f + 2.0f * g.r[1];
    const float e2 = 0.3f + 1.2f * g.r[2];
    const float e3 = 2.2f + 3.0f * g.r[3];
    const float start = std::floor(6.0f * g.r[0]) + 2.0f;
    for (int i = 0; i < frameCount; ++i) {
        const float q = start + 4.0f * tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float theta = 2.0f * kPiF * cyclePhase(n);
            const float a = q * theta / 4.0f;
            const float rho =
                std::pow(std::pow(std::fabs(std::cos(a)), e2) + std::pow(std::fabs(std::sin(a)), e3), -1.0f / e1);
            // rho / (rho + 1) keeps the output inside -1 to 1 however large rho grows. sin(theta)
            // is 0 where the cycle wraps, so the ends meet even when q is fractional and rho does
            // not close.
            out[n] = std::sin(theta) * rho / (rho + 1.0f);
        }
    }
}

// Closed Catmull-Rom spline through P random points, morphing from one point
// set to another across the table.
void gSpline(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0x5B1);
    // Gives 6 to 12 points; from, to and c hold 12, so a wider range needs larger arrays.
    const int count = 6 + int(rng.below(7));
    float from[12];
    float to[12];
    for (int j = 0; j < count; ++j) {
        from[j] = rng.bipolar();
        to[j] = rng.bipolar();
    }
    float c[12];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        for (int j = 0; j < count; ++j)
            c[j] = lerp(from[j], to[j], m);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            // a counts in segments: with 8 points, phase 0.3 gives a = 2.4, so b = 2 and f = 0.4,
            // between c[2] and c[3].
            const float a = cyclePhase(n) * float(count);
            const int b = int(a);
            const float f = a - float(b);
            // Adding count - 1 rather than subtracting 1 keeps the index non-negative for b = 0,
            // where % would give -1.
            const float p0 = c[(b + count - 1) % count];
            const float p1 = c[b % count];
            const float p2 = c[(b + 1) % count];
            const float p3 = c[(b + 2) % count];
            out[n] = 0.5f
                * (2.0f * p1 + f * (p2 - p0) + f * f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3)
                   + f * f * f * (3.0f * p1 - p0 - 3.0f * p2 + p3));
        }
    }
}

void gLissajous(Gen& g, float* frames, int frameCount)
{
    const float a = std::floor(4.0f * g.r[0]) + 1.0f;
    const float b = std::floor(5.0f * g.r[1]) + 2.0f;
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float t = cyclePhase(n);
            // The product holds harmonics a + b and |a - b|, so a = 1 with b = 3 gives 4 and 2 but
            // no fundamental; the added sine supplies it. At m = 1 the product has flipped sign.
            out[n] = std::cos(2.0f * kPiF * b * t) * std::sin(2.0f * kPiF * a * t + kPiF * m) + 0.3f * sinCycle(t);
        }
    }
}

void gNested(Gen& g, float* frames, int frameCount)
{
    const float a = 0.5f + 2.0f * g.r[0];
    for (int i = 0; i < frameCount; ++i) {
        const float index = 3.0f * tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float t = cyclePhase(n);
            // Harmonic 3 modulates harmonic 2, which modulates the fundamental. Index 0 is a plain
            // sine, and the whole ratios keep the cycle closed.
            out[n] = std::sin(2.0f * kPiF * t + index * std::sin(4.0f * kPiF * t + a * std::sin(6.0f * kPiF * t)));
        }
    }
}

} // namespace vtl::content
