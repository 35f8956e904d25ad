/*
 * Mixes two stereo sounds band by band and can then equalise the result towards one of them. Each
 * sample is split into bands, crossfaded with the weights from setKnobs, measured by band-pass
 * envelopes if sculpting is on, and run through the peak filters. Every 32 samples the envelopes
 * are turned into new filter gains, which act from the next sample. prepare must come first for a
 * new rate, as it derives all coefficients and clears the signal state; the knob weights survive
 * it.
 */
#include "osc/BlendMixer.h"

#include "core/Decibels.h"
#include "core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace vtl::osc {

namespace {

// The nine inner edges are the split corners; 60 and 16000 only help place the outer band centres.
constexpr double kEdges[BlendMixer::kBands + 1] = {60, 120, 220, 400, 700, 1200, 2000, 3400, 5800, 9800, 16000};

uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 2146121005u;
    x ^= x >> 15;
    x *= 2221713035u;
    x ^= x >> 16;
    return x;
}

} // namespace

void BlendMixer::prepare(double sampleRate)
{
    rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    // The cap keeps the corners below half the rate when the rate is low.
    for (int k = 0; k < kBands - 1; ++k)
        splitCoef[k] = float(std::exp(-twoPi * std::min(kEdges[k + 1], 0.45 * rate) / rate));
    envCoef = float(std::exp(-1.0 / (0.02 * rate)));
    for (int k = 0; k < kBands; ++k) {
        // Geometric mean of the edges: band 0 is centred at sqrt(60 * 120), about 84.9 Hz.
        centre[k] = float(std::min(std::sqrt(kEdges[k] * kEdges[k + 1]), 0.42 * rate));
        const double w0 = twoPi * double(centre[k]) / rate;
        const double alpha = std::sin(w0) / 3.2;
        bpB0[k] = float(alpha / (1.0 + alpha));
        bpA1[k] = float(-2.0 * std::cos(w0) / (1.0 + alpha));
        bpA2[k] = float((1.0 - alpha) / (1.0 + alpha));
    }
    reset();
}

void BlendMixer::reset()
{
    for (auto& s : splitState)
        std::fill(std::begin(s), std::end(s), 0.0f);
    for (auto& e : env)
        std::fill(std::begin(e), std::end(e), 0.0f);
    for (auto& band : bp)
        for (auto& signal : band)
            for (Section& s : signal)
                s = Section{};
    for (Peak& p : eq)
        p = Peak{};
    std::fill(std::begin(gain), std::end(gain), 0.0f);
    eqActive = false;
    counter = 0;
}

void BlendMixer::setKnobs(const Knobs& k)
{
    const float m = clampSafe(k.morph / 100.0f, 0.0f, 1.0f);
    // A knob at 0 gives the morph value, 100 gives 1 and -100 gives 0. With morph 40, a knob at 50
    // gives 0.4 + 0.6 * 0.5 = 0.7, and at -50 gives 0.4 * 0.5 = 0.2.
    auto w = [m](float knob) {
        const float v = clampOr(knob / 100.0f, -1.0f, 1.0f, 0.0f);
        return v >= 0.0f ? m + (1.0f - m) * v : m * (1.0f + v);
    };
    attackWeight = w(k.attack);
    const float body = w(k.body), breath = w(k.breath);
    for (int b = 0; b < kBands; ++b)
        weight[b] = b < 8 ? body : breath;

    const float s = clampSafe(k.shuffle / 100.0f, 0.0f, 1.0f);
    if (s > 0.001f) {
        // The pattern fades in up to shuffle 12.5; from there each band takes one sound alone
        // outside the attack window.
        const float z = std::min(8.0f * s, 1.0f);
        // Selects one of 32 repeatable patterns: shuffle 50 gives step 15, so n = 14655.
        const uint32_t n = uint32_t(std::floor(s * 31.999f)) * 977u;
        for (int b = 0; b < kBands; ++b) {
            const float bit = float(hash(n + 7u + 131u * uint32_t(b)) & 1u);
            weight[b] += (bit - weight[b]) * z;
        }
    }
    sculpt = clampOr(k.sculpt / 100.0f, -1.0f, 1.0f, 0.0f);
}

// Each one-pole low-pass takes its band out of what the lower bands left, and the last band keeps
// the rest. The bands therefore add up to x again, apart from rounding, so equal weights give a
// plain crossfade.
void BlendMixer::split(int signal, float x, float* bands)
{
    float* y = splitState[signal];
    float r = x;
    for (int k = 0; k < kBands - 1; ++k) {
        y[k] = flushTiny(y[k] + (1.0f - splitCoef[k]) * (r - y[k]));
        bands[k] = y[k];
        r -= y[k];
    }
    bands[kBands - 1] = r;
}

// Two cascaded band-pass sections (transposed direct form, b = b0, 0, -b0).
float BlendMixer::analyse(int band, int signal, float x)
{
    const float b0 = bpB0[band], a1 = bpA1[band], a2 = bpA2[band];
    for (Section& s : bp[band][signal]) {
        const float y = b0 * x + s.s1;
        s.s1 = flushTiny(-a1 * y + s.s2);
        s.s2 = flushTiny(-b0 * x - a2 * y);
        x = y;
    }
    return x;
}

void BlendMixer::process(float firstL, float firstR, float secondL, float secondR, int64_t sinceStart, float& outL,
                         float& outR)
{
    const double n = double(sinceStart);
    const double attackEnd = 0.04 * rate;
    // At 48000 Hz attackEnd is 1920 samples: o is 1 before that, 0.5 at sample 2880 and 0 from
    // 3840.
    const float o = n < attackEnd ? 1.0f : n < 2.0 * attackEnd ? float((2.0 * attackEnd - n) / attackEnd) : 0.0f;

    float aL[kBands], aR[kBands], bL[kBands], bR[kBands];
    split(0, firstL, aL);
    split(1, firstR, aR);
    split(2, secondL, bL);
    split(3, secondR, bR);
    float l = 0.0f, r = 0.0f;
    for (int k = 0; k < kBands; ++k) {
        const float v = weight[k] + (attackWeight - weight[k]) * o;
        l += aL[k] + v * (bL[k] - aL[k]);
        r += aR[k] + v * (bR[k] - aR[k]);
    }

    // The mix is measured before the equaliser, so the gains do not react to their own effect.
    // With sculpt off, the envelopes hold their last values.
    if (std::abs(sculpt) >= 0.001f) {
        const float c = envCoef;
        const float in[3] = {firstL + firstR, secondL + secondR, l + r};
        for (int k = 0; k < kBands; ++k)
            for (int s = 0; s < 3; ++s)
                env[s][k] = flushTiny(c * env[s][k] + (1.0f - c) * std::abs(analyse(k, s, in[s])));
    }

    if (eqActive)
        for (Peak& p : eq) {
            const float yl = p.b0 * l + p.l1;
            p.l1 = flushTiny(p.b1 * l - p.a1 * yl + p.l2);
            p.l2 = flushTiny(p.b2 * l - p.a2 * yl);
            const float yr = p.b0 * r + p.r1;
            p.r1 = flushTiny(p.b1 * r - p.a1 * yr + p.r2);
            p.r2 = flushTiny(p.b2 * r - p.a2 * yr);
            l = yl;
            r = yr;
        }

    if (counter == 0)
        updateEqualiser();
    counter = (counter + 1) & 31;
    outL = l;
    outR = r;
}

void BlendMixer::updateEqualiser()
{
    const bool on = std::abs(sculpt) >= 0.001f;
    bool any = false;
    for (int k = 0; k < kBands; ++k) {
        float target = 0.0f;
        if (on) {
            // Negative sculpt aims at the first sound, positive at the second.
            const float src = sculpt < 0.0f ? env[0][k] : env[1][k];
            // The small offset keeps the logarithm finite and makes silence against silence 0 dB.
            // Levels 0.2 against 0.1 give about 6 dB, so sculpt at 50 sets a target of about 3 dB.
            const float db = 20.0f * std::log10((src + 1e-6f) / (env[2][k] + 1e-6f));
            target = std::abs(sculpt) * std::clamp(db, -30.0f, 12.0f);
        }
        gain[k] += 0.15f * (target - gain[k]);
        // The smoothing alone would only creep towards zero; this snap lets the equaliser switch
        // off.
        if (!on && std::abs(gain[k]) < 0.01f)
            gain[k] = 0.0f;
        any = any || gain[k] != 0.0f;
    }
    if (!any) {
        // Clearing the sections here means a later start does not replay old filter states.
        if (eqActive)
            for (Peak& p : eq)
                p = Peak{};
        eqActive = false;
        return;
    }
    eqActive = true;
    for (int k = 0; k < kBands; ++k) {
        const float A = dbToRootGainPow(gain[k]);
        const float w0 = 2.0f * std::numbers::pi_v<float> * centre[k] / float(rate);
        const float alpha = std::sin(w0) / 2.4f;
        const float a0 = 1.0f + alpha / A;
        // Only coefficients are replaced; the left and right states carry on through the update.
        Peak& p = eq[k];
        p.b0 = (1.0f + alpha * A) / a0;
        p.b1 = p.a1 = -2.0f * std::cos(w0) / a0;
        p.b2 = (1.0f - alpha * A) / a0;
        p.a2 = (1.0f - alpha / A) / a0;
    }
}

} // namespace vtl::osc
