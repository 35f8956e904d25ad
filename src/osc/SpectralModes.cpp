/*
 * Rebuilds one frame's spectrum from magnitudes and phases, either by moving partials to other
 * bins or by changing their level or phase in place. apply clears the outputs, limits its inputs
 * and then runs one mode, which adds its partials through deposit (fractional bins) or depositAt
 * (whole bins). Randomness comes from hash of the bin number, so the same input gives the same
 * frame on every rebuild. Nothing is kept between calls; the caller's scratch array holds
 * intermediate magnitudes for the modes that need two passes.
 */
#include "osc/SpectralModes.h"

#include "core/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vtl::osc::spectral {

namespace {

struct ModeText {
    const char* name;
    const char* tip;
};

constexpr ModeText kNames[kNumModes] = {
    {"None", "Spectral off: pick a mode"},
    {"Harmonic Stretch", "Spreads the overtones apart: brighter, airy, then screaming"},
    {"Inharmonic Stretch", "Pulls the overtones out of tune: bell, metal, clang"},
    {"Vocode", "Shapes the overtones like a mouth: vowel sweeps"},
    {"Smear", "Blurs the overtones together: soft, washy"},
    {"Random Amps", "Rerolls the overtone levels: mutant tones"},
    {"Data Compress", "Throws overtones away: lo-fi, digital"},
    {"Spectral Phaser", "Sweeps gaps through the overtones: hollow"},
    {"Disperse", "Smears the overtones in time: chirpy zaps"},
};

} // namespace

const char* modeName(int m)
{
    return kNames[std::clamp(m, 0, kNumModes - 1)].name;
}

const char* modeTip(int m)
{
    return kNames[std::clamp(m, 0, kNumModes - 1)].tip;
}

int frameCycles(int m)
{
    return m == 2 ? 8 : 1;
}

float hash(unsigned v)
{
    uint32_t x = v;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    // The two shifts amount to a last xor-shift by 16 followed by keeping the top 24 bits. A float
    // holds 24 bits exactly, so the scaled result never rounds up to 1.
    return float((x >> 24) ^ (x >> 8)) * (1.0f / 16777216.0f);
}

namespace {

struct Polar {
    float x, y;
};

// Magnitude m at angle ph.
inline Polar polar(float m, float ph)
{
    return {m * std::cos(ph), m * std::sin(ph)};
}

// Adds v at fractional bin q, split linearly between its two bins.
void deposit(float* re, float* im, float q, Polar v)
{
    const int b = int(std::floor(q));
    if (b < 0 || b > kNumBins - 1)
        return;
    const float f = q - float(b);
    re[b] += (1.0f - f) * v.x;
    im[b] += (1.0f - f) * v.y;
    // At bin 1023 the upper share is dropped, so nothing leaks into bin 1024. As an example, q =
    // 3.5 puts half of v into bin 3 and half into bin 4.
    if (b <= 1022 && f > 0.0f) {
        re[b + 1] += f * v.x;
        im[b + 1] += f * v.y;
    }
}

// Adds v at whole bin k (1..1023), as deposit does there.
inline void depositAt(float* re, float* im, int k, Polar v)
{
    re[k] += v.x;
    im[k] += v.y;
}

// avg[k] for k = 1..n: the mean of mag over bins k - reach..k + reach (within
// 1..n), bin j weighted by weight[|j - k|], each sum taken in ascending j. Bins
// whose reach stays inside run eight at a time, one sum per lane; their weight
// total is the same for all of them.
void smearMeans(const float* mag, int n, int reach, const float* weight, float* avg)
{
    // The direct form for bins near either end, where the window is cut off and the weight total
    // differs from bin to bin.
    const auto one = [&](int k) {
        float sum = 0.0f, weights = 0.0f;
        for (int j = std::max(k - reach, 1); j <= std::min(k + reach, n); ++j) {
            const float wj = weight[std::abs(j - k)];
            sum += wj * mag[j];
            weights += wj;
        }
        avg[k] = weights > 0.0f ? sum / weights : 0.0f;
    };
    int k = 1;
    for (; k <= std::min(reach, n); ++k)
        one(k);
    // Summed in the same order as in one, so both routes divide by the same float.
    float inner = 0.0f;
    for (int d = -reach; d <= reach; ++d)
        inner += weight[std::abs(d)];
    // The furthest element loaded is mag[k + 7 + reach], which this bound keeps at or below n; the
    // first loop already moved k past reach, so the lowest is mag[1].
    for (; k + 7 <= n - reach; k += 8) {
        Lanes s0 = {}, s1 = {};
        for (int d = -reach; d <= reach; ++d) {
            const float wd = weight[std::abs(d)];
            s0 += wd * loadLanes(mag + k + d);
            s1 += wd * loadLanes(mag + k + 4 + d);
        }
        for (int l = 0; l < 4; ++l) {
            avg[k + l] = inner > 0.0f ? s0[l] / inner : 0.0f;
            avg[k + 4 + l] = inner > 0.0f ? s1[l] / inner : 0.0f;
        }
    }
    for (; k <= n; ++k)
        one(k);
}

constexpr float kVowels[5][3] = {
    {730.0f, 1090.0f, 2440.0f}, {530.0f, 1840.0f, 2480.0f}, {270.0f, 2290.0f, 3010.0f},
    {570.0f, 840.0f, 2410.0f},  {300.0f, 870.0f, 2240.0f},
};

} // namespace

void apply(int m, float amount, float baseFreq, const float* mag, const float* phase, int bins, float* outRe,
           float* outIm, float* scratch, const float* cosPhase, const float* sinPhase)
{
    // Magnitude mg at bin k's own phase.
    const auto kept = [&](int k, float mg) {
        // Only cosPhase is tested, so both arrays must be given together. They replace a cosine
        // and a sine call per bin.
        return cosPhase != nullptr ? Polar{mg * cosPhase[k], mg * sinPhase[k]} : polar(mg, phase[k]);
    };
    // Deposits accumulate, so the outputs must start at zero; clearing before the return below
    // also makes an empty spectrum silent.
    std::fill_n(outRe, kNumBins, 0.0f);
    std::fill_n(outIm, kNumBins, 0.0f);
    if (bins < 1)
        return;
    const float a = std::clamp(amount, 0.0f, 1.0f);
    const int n = std::min(bins, 1023);
    constexpr float pi = std::numbers::pi_v<float>;

    switch (m) {
    case 1:
        for (int k = 1; k <= n; ++k) {
            // The fundamental stays at bin 1 and the spacing grows from 1 to 4 bins. At a = 0.5,
            // harmonic 2 lands at 3.5 and harmonic 3 at 6.
            const float q = 1.0f + float(k - 1) * (1.0f + 3.0f * a);
            if (q >= 1.0f && q < 1024.0f)
                deposit(outRe, outIm, q, kept(k, mag[k]));
        }
        break;
    case 2:
        // The frame holds 8 cycles, so harmonic k starts out at bin 8k and 127 is the last one
        // below bin 1024. At a = 1, harmonic 2 moves from 16 to 8 * 2^1.6 = 24.25.
        for (int k = 1; k <= std::min(n, 127); ++k) {
            const float q = 8.0f * std::pow(float(k), 1.0f + 0.6f * a);
            if (q >= 1.0f && q < 1024.0f)
                deposit(outRe, outIm, q, kept(k, mag[k]));
        }
        break;
    case 3: {
        const float f0 = std::max(baseFreq, 1.0f);
        // The amount walks through the five vowel rows in four segments. At a = 0.6, i = 2 and u =
        // 0.4, so the first formant is 270 + 0.4 * 300 = 390 Hz. The limit of 3 lets a = 1 end on
        // the last row with u = 1 instead of reading past it.
        const int i = std::min(int(4.0f * a), 3);
        const float u = 4.0f * a - float(i);
        float formant[3], width[3];
        for (int j = 0; j < 3; ++j) {
            formant[j] = kVowels[i][j] + u * (kVowels[i + 1][j] - kVowels[i][j]);
            // A formant midway between two harmonics is half the fundamental from each, so a width
            // of at least 0.6 of it keeps high notes from falling between the peaks.
            width[j] = std::max(60.0f + 0.08f * formant[j], 0.6f * baseFreq);
        }
        const float blend = std::min(10.0f * a, 1.0f);
        double before = 0.0, after = 0.0;
        for (int k = 1; k <= n; ++k) {
            const float f = float(k) * f0;
            const float d1 = (f - formant[0]) / width[0];
            const float d2 = (f - formant[1]) / width[1];
            const float d3 = (f - formant[2]) / width[2];
            const float r = 1.0f / (1.0f + d1 * d1) + 0.7f / (1.0f + d2 * d2) + 0.35f / (1.0f + d3 * d3);
            const float g = 1.0f + blend * (r - 1.0f);
            scratch[k] = g * mag[k];
            before += double(mag[k]) * double(mag[k]);
            after += double(scratch[k]) * double(scratch[k]);
        }
        // Restores the energy the formants took away or added. The gain stops at 8 and stays 1 for
        // a nearly silent result, which avoids a division by zero; it needs the totals of all
        // bins, hence the second loop.
        const float s = after > 1e-20 ? float(std::min(std::sqrt(before / after), 8.0)) : 1.0f;
        for (int k = 1; k <= n; ++k)
            depositAt(outRe, outIm, k, kept(k, s * scratch[k]));
        break;
    }
    case 4: {
        const float w = 1.0f + 16.0f * a;
        // At d = reach the triangular weight is already 0, because reach is at least w; 17 keeps
        // the index within weight.
        const int reach = std::clamp(int(std::ceil(w)), 1, 17);
        const float mix = std::min(3.0f * a, 1.0f);
        float weight[18]; // reach <= 17
        for (int d = 0; d <= reach; ++d)
            weight[d] = std::max(1.0f - float(d) / w, 0.0f);
        smearMeans(mag, n, reach, weight, scratch);
        for (int k = 1; k <= n; ++k) {
            // The phase shift stays within ±a·π. mag is left untouched and the means sit in
            // scratch, so no bin sees an already smeared neighbour.
            const float r = hash(7919u * unsigned(k));
            depositAt(outRe, outIm, k,
                      polar(mag[k] + mix * (scratch[k] - mag[k]), phase[k] + a * pi * (2.0f * r - 1.0f)));
        }
        break;
    }
    case 5:
        for (int k = 1; k <= n; ++k) {
            // Each level is scaled by a factor from 1 - a to just under 1 + a, so no magnitude
            // changes sign.
            const float r = hash(unsigned(k) + 0x52414e44u);
            depositAt(outRe, outIm, k, kept(k, mag[k] * (1.0f + a * (2.0f * r - 1.0f))));
        }
        break;
    case 6: {
        float peak = 0.0f;
        for (int k = 1; k <= n; ++k)
            peak = std::max(peak, mag[k]);
        const float threshold = 0.3f * a * a * peak;
        const float step = 9.0f * a;
        for (int k = 1; k <= n; ++k) {
            const float mk = mag[k];
            // Skipping zero magnitudes also guards the logarithm and the division below: a bin
            // that passes is positive, and so is peak.
            if (mk <= threshold || mk <= 0.0f)
                continue;
            float out = mk;
            // Rounds the level to steps of 9a dB below the peak. At a = 0.5, half the peak is
            // -6.02 dB, or -1.34 steps, which rounds to -1 and gives -4.5 dB. Tiny steps are
            // skipped, as dividing by them would blow up.
            if (step > 0.01f)
                out = peak * std::pow(10.0f, 0.05f * step * std::round(20.0f * std::log10(mk / peak) / step));
            depositAt(outRe, outIm, k, kept(k, out));
        }
        break;
    }
    case 7: {
        const float depth = 0.98f * std::min(5.0f * a, 1.0f);
        for (int k = 1; k <= n; ++k) {
            // The cosine repeats twice per octave, so gaps lie half an octave apart and climb one
            // octave as a goes from 0 to 1. The sixth power below narrows them; from a = 0.2 a gap
            // keeps 2% of the magnitude.
            const float u = 0.5f * (1.0f + std::cos(2.0f * pi * (2.0f * std::log2(float(k)) - 2.0f * a)));
            const float u2 = u * u;
            depositAt(outRe, outIm, k, kept(k, mag[k] * (1.0f - depth * u2 * u2 * u2)));
        }
        break;
    }
    case 8: {
        // The added phase grows with k squared, so its slope, and with it the shift in time, grows
        // with frequency. At a = 1, bin 16 gets 4π * 256 / 1024 = π.
        const float c = 4.0f * pi * a / 1024.0f;
        for (int k = 1; k <= n; ++k)
            depositAt(outRe, outIm, k, polar(mag[k], phase[k] + c * float(k) * float(k)));
        break;
    }
    default:
        for (int k = 1; k <= n; ++k)
            depositAt(outRe, outIm, k, kept(k, mag[k]));
        break;
    }
}

} // namespace vtl::osc::spectral
