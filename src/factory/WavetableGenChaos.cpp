// Chaos and cinematic wavetable kinds. The time-domain chaos kinds (logistic
// map, random walks, Lorenz attractor) close each cycle by end matching and
// band-limit it; the others are additive spectra.

#include "factory/WavetableGenerators.h"

#include "core/Numeric.h"
#include "factory/WavetableGen.h"

#include <cmath>

namespace vtl::content {

namespace {


} // namespace

void gLogistic(Gen& g, float* frames, int frameCount)
{
    // The highest harmonic kept is 48 to 127, fixed for the table.
    const int limit = 48 + int(80.0f * g.r[2]);
    for (int i = 0; i < frameCount; ++i) {
        // The rate starts at 3.57 and does not go above 4, the limit up to which the map keeps x
        // within 0..1. Above it x could escape and diverge.
        const float rate = 3.57f + 0.43f * tablePos(i, frameCount) * (0.6f + 0.4f * g.r[0]);
        float x = 0.1f + 0.8f * g.r[1];
        // The first 200 values are thrown away so that the stored samples show the settled orbit,
        // not the approach from the start value.
        for (int n = 0; n < 200; ++n)
            x = rate * x * (1.0f - x);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            x = rate * x * (1.0f - x);
            out[n] = 2.0f * x - 1.0f;
        }
        // End matching must come before the filter. The transform treats the frame as periodic, so
        // a step at the wrap would spread over all the harmonics.
        endMatch(out);
        g.lowpass(out, limit);
    }
}

void gWalk(Gen& g, float* frames, int frameCount)
{
    // Each walk has its own stream, so the two are unrelated yet repeat for the same seed.
    Rng rngA = g.stream(0xA11);
    Rng rngB = g.stream(0xB22);
    // The walks fill the first 4096 floats of the scratch. lowpass() works in specRe and specIm,
    // so they survive from frame to frame.
    float* walkA = g.work.data();
    float* walkB = walkA + kWtFrameSize;
    float a = 0.0f;
    float b = 0.0f;
    for (int n = 0; n < kWtFrameSize; ++n) {
        a += 0.05f * rngA.bipolar();
        walkA[n] = a;
        b += 0.05f * rngB.bipolar();
        walkB[n] = b;
    }
    // Matching both walks once is enough: a linear blend of two closed cycles is closed too.
    endMatch(walkA);
    endMatch(walkB);
    const int limit = 32 + int(96.0f * g.r[0]);
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n)
            out[n] = lerp(walkA[n], walkB[n], m);
        g.lowpass(out, limit);
    }
}

// The attractor runs in double precision; only the stored samples are floats.
void gLorenz(Gen& g, float* frames, int frameCount)
{
    constexpr double sigma = 10.0;
    constexpr double beta = 8.0 / 3.0;
    constexpr double dt = 0.004;
    // One to three steps per sample, so a frame covers about 8 to 25 units of the attractor's
    // time.
    const int stepsPerSample = int(3.0f * g.r[2]) + 1;
    for (int i = 0; i < frameCount; ++i) {
        const double m = frameCount > 1 ? double(i) / double(frameCount - 1) : 0.0;
        const double rho = 24.0 + 8.0 * m + 4.0 * double(g.r[0]);
        // Each frame restarts from the same point, so frames differ only through rho.
        double x = 1.0 + double(g.r[1]);
        double y = 1.0;
        double z = 1.0;
        // All three new values come from the old x, y and z. Writing x back early would feed the
        // new value into ny and nz and change the orbit.
        auto step = [&] {
            const double nx = x + dt * sigma * (y - x);
            const double ny = y + dt * (x * (rho - z) - y);
            const double nz = z + dt * (x * y - beta * z);
            x = nx;
            y = ny;
            z = nz;
        };
        // Runs 2000 steps, 8 time units, before recording, to get past the start-up path.
        for (int s = 0; s < 2000; ++s)
            step();
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            for (int s = 0; s < stepsPerSample; ++s)
                step();
            out[n] = float(x / 20.0);
        }
        endMatch(out);
        g.lowpass(out, 96);
    }
}

void gScatter(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0x5CA7);
    float level[200];
    float phase[200];
    float drift[200];
    // Drawn once, in the order level, phase, drift, so all frames share them. Slot 0 is never set,
    // so loops over these arrays must start at 1.
    for (int k = 1; k <= 199; ++k) {
        level[k] = rng.uniform() / std::pow(float(k), 0.8f);
        phase[k] = kTwoPiF * rng.uniform();
        drift[k] = 6.0f * rng.bipolar();
    }
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        g.clearHarmonics();
        for (int k = 1; k <= 199; ++k) {
            g.amp[size_t(k)] = level[k];
            // Amplitudes stay fixed and each phase drifts by up to 6 radians, so the waveform
            // changes over the table while its magnitude spectrum does not.
            g.phase[size_t(k)] = phase[k] + m * drift[k];
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gSwell(Gen& g, float* frames, int frameCount)
{
    for (int i = 0; i < frameCount; ++i) {
        const float c = 2.0f + tablePos(i, frameCount) * (40.0f + 80.0f * g.r[0]);
        g.clearHarmonics();
        for (int k = 1; k <= 255; ++k) {
            const float kf = float(k);
            g.amp[size_t(k)] = rolloff4(kf, c) / std::pow(kf, 0.7f);
            // Phase that grows with k squared delays each harmonic differently, which spreads the
            // energy over the cycle instead of stacking it in one peak. k * k peaks at 65025, well
            // within int.
            g.phase[size_t(k)] = 0.1f * g.r[1] * float(k * k);
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gHorizon(Gen& g, float* frames, int frameCount)
{
    static constexpr int partials[11]{2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
    for (int i = 0; i < frameCount; ++i) {
        // b sets the decay per partial. The eleventh has b^11: about 0.00004 in the first frame
        // and 0.57 in the last.
        const float b = 0.4f + 0.55f * tablePos(i, frameCount);
        g.clearHarmonics();
        g.amp[1] = 1.0f;
        float level = 1.0f;
        for (int j = 1; j <= 11; ++j) {
            level *= b;
            const size_t h = size_t(partials[j - 1]);
            g.amp[h] = level;
            g.phase[h] = (1.0f + g.r[0]) * float(j);
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gNebula(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0x4EB);
    float rate[160];
    float offset[160];
    // Each harmonic gets its own tremolo of 0.5 to 3 swings across the table, with a random start.
    // Slot 0 stays unset and is not read.
    for (int k = 1; k <= 159; ++k) {
        rate[k] = 0.5f + 2.5f * rng.uniform();
        offset[k] = kTwoPiF * rng.uniform();
    }
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        g.clearHarmonics();
        for (int k = 1; k <= 159; ++k)
            g.amp[size_t(k)] = (0.5f + 0.5f * std::sin(kTwoPiF * rate[k] * m + offset[k])) / std::pow(float(k), 0.9f);
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gTitan(Gen& g, float* frames, int frameCount)
{
    // The emphasis sits around harmonic 3 to 7 and stays there while the cutoff opens from 6 to
    // 126.
    const float bump = 3.0f + 4.0f * g.r[0];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        const float cutoff = 6.0f + 120.0f * m;
        g.clearHarmonics();
        for (int k = 1; k <= 399; ++k) {
            const float kf = float(k);
            g.amp[size_t(k)] = (1.0f + 1.5f * gaussBump(kf, bump, 2.0f)) * rolloff4(kf, cutoff) / kf;
            // Phase proportional to k only rotates the cycle and leaves its shape alone. At m = 1
            // the shift is 0.7 radians of the fundamental, about 228 samples.
            g.phase[size_t(k)] = 0.7f * m * kf;
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

} // namespace vtl::content
