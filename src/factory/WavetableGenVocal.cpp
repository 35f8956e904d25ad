// Vocal and metallic wavetable kinds: three-formant vowel glides over a
// harmonic source, and bells, ring modulation, FM clang, gong clusters and
// plates of random partials.

#include "factory/WavetableGenerators.h"

#include "core/Numeric.h"
#include "factory/WavetableGen.h"

#include <algorithm>
#include <cmath>

namespace vtl::content {

namespace {


// Formant frequencies of one vowel, Hz.
struct VowelF {
    float f1;
    float f2;
    float f3;
};

constexpr VowelF kAh{730.0f, 1090.0f, 2440.0f};
constexpr VowelF kOh{570.0f, 840.0f, 2410.0f};
constexpr VowelF kEe{270.0f, 2290.0f, 3010.0f};
constexpr VowelF kOo{300.0f, 870.0f, 2240.0f};
constexpr VowelF kEh{530.0f, 1840.0f, 2480.0f};

// Resonance curve: 1 at centre and 0.5 at one width to either side, with slowly fading tails that
// leave some level between formants. width must not be 0.
float lorentz(float f, float centre, float width)
{
    const float x = (f - centre) / width;
    return 1.0f / (1.0f + x * x);
}

// Glides through the vowel list across the table: each frame is a harmonic
// spectrum with a 1/sqrt(k) tilt shaped by three formant peaks. The variant
// scales every formant, so variants sound like voices of different size.
void vocal(Gen& g, float* frames, int frameCount, const VowelF* vowels, int vowelCount, float bwScale, float pitchScale)
{
    // Returns with the frames unwritten; with no vowel the interpolation below would have nothing
    // to read.
    if (vowelCount < 1)
        return;
    // f0 only places the harmonics on the Hz scale of the formants; a frame holds one cycle
    // whatever f0 is.
    const float f0 = pitchScale * (95.0f + 120.0f * g.r[0]);
    const float fs = 0.85f + 0.06f * float(g.variant);
    for (int i = 0; i < frameCount; ++i) {
        g.clearHarmonics();
        const float m = tablePos(i, frameCount);
        const float p = m * float(vowelCount - 1);
        // Capping j at vowelCount - 2 lets the end of the table reach the last vowel through f:
        // five vowels at m = 1 give p = 4, j = 3 and f = 1. The max covers a single vowel, where
        // the cap is -1.
        const int j = std::max(0, std::min(vowelCount - 2, int(p)));
        const int next = std::min(j + 1, vowelCount - 1);
        const float f = p - float(j);
        const float f1 = fs * lerp(vowels[j].f1, vowels[next].f1, f);
        const float f2 = fs * lerp(vowels[j].f2, vowels[next].f2, f);
        const float f3 = fs * lerp(vowels[j].f3, vowels[next].f3, f);
        const float b1 = bwScale * (50.0f + 0.06f * f1);
        const float b2 = bwScale * (50.0f + 0.06f * f2);
        const float b3 = bwScale * (50.0f + 0.06f * f3);
        for (int k = 1; k <= 1023; ++k) {
            const float fk = float(k) * f0;
            // Harmonics above 12 kHz keep their cleared value. With f0 = 100 the last one set is
            // number 120.
            if (fk > 12000.0f)
                break;
            const float level = lorentz(fk, f1, b1) + 0.6f * lorentz(fk, f2, b2) + 0.3f * lorentz(fk, f3, b3);
            g.amp[size_t(k)] = level / std::sqrt(float(k));
            g.phase[size_t(k)] = 0.4f * float(k);
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

} // namespace

void gAhOh(Gen& g, float* frames, int frameCount)
{
    static constexpr VowelF list[]{kAh, kOh};
    vocal(g, frames, frameCount, list, 2, 1.0f, 1.0f);
}

void gEeAh(Gen& g, float* frames, int frameCount)
{
    static constexpr VowelF list[]{kEe, kAh};
    vocal(g, frames, frameCount, list, 2, 1.0f, 1.0f);
}

void gOoEe(Gen& g, float* frames, int frameCount)
{
    static constexpr VowelF list[]{kOo, kEe};
    vocal(g, frames, frameCount, list, 2, 1.0f, 1.0f);
}

void gChoir(Gen& g, float* frames, int frameCount)
{
    static constexpr VowelF list[]{kAh, kEh, kEe, kOh, kOo};
    // Formants 2.2 times as wide blur the vowels into each other, and the raised f0 spaces the
    // harmonics further apart.
    vocal(g, frames, frameCount, list, 5, 2.2f, 1.3f);
}

void gThroat(Gen& g, float* frames, int frameCount)
{
    static constexpr VowelF list[]{kOh, kAh, kEh};
    // The reverse of gChoir: half-width formants over a lower f0, so more harmonics crowd under
    // sharper peaks.
    vocal(g, frames, frameCount, list, 3, 0.5f, 0.6f);
}

void gBell(Gen& g, float* frames, int frameCount)
{
    static constexpr int partials[12]{1, 2, 3, 5, 7, 9, 12, 16, 21, 27, 34, 43};
    const float s = 0.6f + 0.4f * g.r[0];
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        g.clearHarmonics();
        for (int p = 0; p < 12; ++p) {
            const float pf = float(p);
            const size_t h = size_t(partials[p]);
            // The emphasis travels along the partial list, not along frequency. At m = 1 and s = 1
            // the last partial gets 1 / 3.2 = 0.31 and the first exp(-3) = 0.05.
            g.amp[h] = std::exp(-3.0f * std::fabs(pf / 11.0f - m * s)) / (1.0f + 0.2f * pf);
            g.phase[h] = 2.3f * pf * g.r[1];
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gRing(Gen& g, float* frames, int frameCount)
{
    const float a = std::floor(10.0f * g.r[0]) + 2.0f;
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        const float e = a + 6.0f * m;
        const float lower = std::floor(e);
        const float mix = e - lower;
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float t = cyclePhase(n);
            // Crossfading two whole multiples keeps the cycle closed, which one sine at a
            // fractional multiple would not: e = 5.25 mixes 0.75 of the fifth with 0.25 of the
            // sixth. Multiplying by the fundamental turns multiple h into harmonics h - 1 and h +
            // 1.
            out[n] = sinCycle(t) * lerp(sinCycle(lower * t), sinCycle((lower + 1.0f) * t), mix);
        }
    }
}

void gClangFm(Gen& g, float* frames, int frameCount)
{
    const float ratio = std::floor(9.0f * g.r[0]) + 5.0f;
    for (int i = 0; i < frameCount; ++i) {
        const float index = 1.0f + 8.0f * tablePos(i, frameCount);
        float* out = frames + size_t(i) * kWtFrameSize;
        for (int n = 0; n < kWtFrameSize; ++n) {
            const float t = cyclePhase(n);
            // ratio is whole, so the modulator closes with the cycle. Sidebands lie ratio
            // harmonics apart, and a rising index spreads energy to more of them.
            out[n] = std::sin(2.0f * kPiF * t + index * sinCycle(ratio * t));
        }
    }
}

void gGong(Gen& g, float* frames, int frameCount)
{
    const float w = 3.0f + 6.0f * g.r[1];
    for (int i = 0; i < frameCount; ++i) {
        const float c = 8.0f + 24.0f * g.r[0] + 40.0f * tablePos(i, frameCount);
        g.clearHarmonics();
        g.amp[1] = 0.7f;
        for (int k = 2; k <= 255; ++k) {
            const float kf = float(k);
            // The sine of k gives a harmonic the same weight, from 0 to 1, in all frames, so the
            // moving bump uncovers an irregular but repeatable pattern without a random stream.
            g.amp[size_t(k)] = (0.5f + 0.5f * std::sin(1.7f * kf)) * gaussBump(kf, c, w);
            // Phase that grows with the square of k delays harmonics by different amounts, which
            // spreads the energy over the cycle instead of piling it into one peak.
            g.phase[size_t(k)] = 0.37f * float(k * k);
        }
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

void gPlate(Gen& g, float* frames, int frameCount)
{
    Rng rng = g.stream(0xB1A7E);
    int harmonic[64];
    float from[64];
    float to[64];
    for (int p = 0; p < 64; ++p) {
        harmonic[p] = 1 + int(rng.below(180));
        from[p] = rng.uniform();
        to[p] = rng.uniform();
    }
    for (int i = 0; i < frameCount; ++i) {
        const float m = tablePos(i, frameCount);
        g.clearHarmonics();
        g.amp[1] = 0.5f;
        // Partials may share a harmonic or land on the fundamental, so they add up rather than
        // overwrite. This relies on clearHarmonics in each frame; otherwise levels would pile up
        // across the table.
        for (int p = 0; p < 64; ++p)
            g.amp[size_t(harmonic[p])] += lerp(from[p], to[p], m) / (1.0f + 0.02f * float(harmonic[p]));
        g.additive(frames + size_t(i) * kWtFrameSize);
    }
}

} // namespace vtl::content
