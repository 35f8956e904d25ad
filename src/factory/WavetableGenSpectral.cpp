// Spectral and harmonic wavetable kinds, all additive: a feature moving through
// the spectrum (peak, comb teeth, tilt, window, odd/even crossfade), or
// harmonics picked by a rule (drawbars, power series, primes, Fibonacci, odd).

#include "factory/WavetableGenerators.h"

#include "factory/WavetableGen.h"

#include <algorithm>
#include <cmath>

namespace vtl::content {

namespace {

// 1 on the teeth 1, 1 + q, 1 + 2q, ... of a comb with spacing q.
float tooth(int q, int k)
{
    // q has to be at least 2: k % 1 is 0, so a spacing of 1 would match nothing.
    return k % q == 1 ? 1.0f : 0.0f;
}

bool isPrime(int k)
{
    if (k < 2)
        return false;
    // A composite k has a divisor no larger than its square root, so numbers below 400 need
    // divisors up to 19 at most.
    for (int j = 2; j * j <= k; ++j)
        if (k % j == 0)
            return false;
    return true;
}

} // namespace

void gPeak(Gen& g, float* frames, int frameCount)
{
    const float w = 1.0f + 4.0f * g.r[1];
    for (int i = 0; i < frameCount; ++i) {
        const float c = 1.0f + tablePos(i, frameCount) * (30.0f + 60.0f * g.r[0]);
        g.clearHarmonics();
        // The extra 0.6 keeps a fundamental once the peak has moved away from harmonic 1.
        g.amp[1] = gaussBump(1.0f, c, w) + 0.6f;
        for (int k = 2; k <= 511; ++k)
            g.amp[size_t(k)] = gaussBump(float(k), c, w);
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gComb(Gen& g, float* frames, int frameCount)
{
    const float e = 0.6f + 0.5f * g.r[0];
    for (int i = 0; i < frameCount; ++i) {
        const float x = 2.0f + 6.0f * tablePos(i, frameCount);
        const int q = int(x);
        // Neighbouring whole spacings are crossfaded, as teeth cannot sit between harmonics. x =
        // 4.25 gives q = 4 and f = 0.25: harmonics 5 and 9 weigh 0.75, 6 and 11 weigh 0.25, and
        // 21, which is on both combs, weighs 1.
        const float f = x - float(q);
        g.clearHarmonics();
        g.amp[1] = 1.0f;
        for (int k = 2; k <= 511; ++k)
            g.amp[size_t(k)] = lerp(tooth(q, k), tooth(q + 1, k), f) / std::pow(float(k), e);
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gTilt(Gen& g, float* frames, int frameCount)
{
    for (int i = 0; i < frameCount; ++i) {
        const float slope = -2.2f + 1.9f * tablePos(i, frameCount);
        g.clearHarmonics();
        for (int k = 1; k <= 511; ++k) {
            g.amp[size_t(k)] = std::pow(float(k), slope);
            // A phase proportional to k shifts the whole wave in time without changing its shape;
            // the shift is the same in all frames, so they stay aligned.
            g.phase[size_t(k)] = g.r[0] * float(k);
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gWindow(Gen& g, float* frames, int frameCount)
{
    const float half = 0.5f * (4.0f + 12.0f * g.r[1]);
    for (int i = 0; i < frameCount; ++i) {
        const float c = 1.0f + tablePos(i, frameCount) * (20.0f + 40.0f * g.r[0]);
        g.clearHarmonics();
        g.amp[1] = 0.4f;
        for (int k = 2; k <= 511; ++k) {
            const float kf = float(k);
            // A triangle that rises from c to c + half and is back at 0 at c + 2 * half; the clamp
            // removes the negative values outside. With c = 10 and half = 4, harmonic 14 gets 1,
            // and 12 and 16 get 0.5, before the square-root tilt.
            g.amp[size_t(k)] = std::clamp(1.0f - std::fabs(kf - c - half) / half, 0.0f, 1.0f) / std::sqrt(kf);
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gOddEven(Gen& g, float* frames, int frameCount)
{
    const float e = 0.8f + 0.4f * g.r[0];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        g.clearHarmonics();
        // Harmonic 1 stays out of the fade. At m = 1 the other odd harmonics are gone, and without
        // it the remaining even ones would sound an octave higher.
        g.amp[1] = 1.0f;
        for (int k = 2; k <= 511; ++k)
            g.amp[size_t(k)] = (k % 2 == 1 ? 1.0f - m : m) / std::pow(float(k), e);
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gDrawbar(Gen& g, float* frames, int frameCount)
{
    static constexpr int bars[9]{1, 2, 3, 4, 6, 8, 10, 12, 16};
    Rng rng = g.stream(0xD8A3);
    float from[9];
    float to[9];
    for (int d = 0; d < 9; ++d) {
        from[d] = float(rng.below(9)) / 8.0f;
        to[d] = float(rng.below(9)) / 8.0f;
    }
    // Applied after the draws, so it leaves the random sequence alone. It covers the start of the
    // table; to[0] can still be 0.
    from[0] = std::max(from[0], 0.5f);
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        g.clearHarmonics();
        for (int d = 0; d < 9; ++d)
            g.amp[size_t(bars[d])] = lerp(from[d], to[d], m);
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gSeries(Gen& g, float* frames, int frameCount)
{
    for (int i = 0; i < frameCount; ++i) {
        // The exponent runs from -3 to -0.5 and passes -1, the 1 / k slope of a sawtooth, at
        // position 0.8.
        const float power = -0.5f - 2.5f * (1.0f - tablePos(i, frameCount));
        g.clearHarmonics();
        for (int k = 1; k <= 511; ++k)
            g.amp[size_t(k)] = std::pow(float(k), power);
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gPrimes(Gen& g, float* frames, int frameCount)
{
    for (int i = 0; i < frameCount; ++i) {
        const float power = -1.8f + 1.2f * tablePos(i, frameCount);
        g.clearHarmonics();
        g.amp[1] = 1.0f;
        for (int k = 2; k < 400; ++k)
            if (isPrime(k))
                g.amp[size_t(k)] = std::pow(float(k), power);
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gFibonacci(Gen& g, float* frames, int frameCount)
{
    static constexpr int fib[11]{2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
    for (int i = 0; i < frameCount; ++i) {
        const float b = 0.35f + 0.6f * tablePos(i, frameCount);
        g.clearHarmonics();
        g.amp[1] = 1.0f;
        float level = 1.0f;
        for (int j = 0; j < 11; ++j) {
            // level is multiplied before use, so harmonic 2 already has b. Harmonic 233 gets b to
            // the 11th power: about 0.00001 at b = 0.35 and 0.57 at 0.95.
            level *= b;
            g.amp[size_t(fib[j])] = level;
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gOddSeries(Gen& g, float* frames, int frameCount)
{
    for (int i = 0; i < frameCount; ++i) {
        const float power = -0.6f - 1.6f * (1.0f - tablePos(i, frameCount));
        g.clearHarmonics();
        // Even harmonics keep their cleared value. At position 0.75 the exponent is -1, the odd 1
        // / k series of a square wave.
        for (int k = 1; k <= 511; k += 2)
            g.amp[size_t(k)] = std::pow(float(k), power);
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

} // namespace vtl::content
