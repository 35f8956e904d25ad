/*
 * Turns two harmonic numbers into cut-off frequencies and runs a high-pass and a low-pass over a
 * stereo pair in place. set decides once per chunk which cuts are on and redesigns those that
 * moved; process then sends each channel through four biquads in series. Coefficients are shared
 * by both channels, states are not.
 */
#include "osc/LowHighCut.h"

#include <cmath>

namespace vtl::osc::wt {

namespace {

// Twice the section Q of an eighth-order Butterworth filter.
constexpr float kTwiceQ[4] = {1.0196f, 1.20268f, 1.79996f, 5.12584f};

void clearStates(Biquad* sections)
{
    for (int i = 0; i < 8; ++i)
        sections[i].s1 = sections[i].s2 = 0.0f;
}

// Bilinear-transform biquads with gain normalised by a0. Only coefficients are written, so a
// moving cut-off keeps the ringing states.
void design(Biquad* sections, float freq, float rate, bool highPass)
{
    const float w = 2.0f * 3.14159265358979f * freq / rate;
    const float c = std::cos(w), s = std::sin(w);
    for (int k = 0; k < 4; ++k) {
        const float alpha = s / kTwiceQ[k];
        const float a0 = 1.0f + alpha;
        Biquad& q = sections[k];
        if (highPass) {
            q.b0 = q.b2 = (1.0f + c) / 2.0f / a0;
            q.b1 = -(1.0f + c) / a0;
        } else {
            q.b0 = q.b2 = (1.0f - c) / 2.0f / a0;
            q.b1 = (1.0f - c) / a0;
        }
        q.a1 = -2.0f * c / a0;
        q.a2 = (1.0f - alpha) / a0;
        Biquad& right = sections[k + 4];
        right.b0 = q.b0;
        right.b1 = q.b1;
        right.b2 = q.b2;
        right.a1 = q.a1;
        right.a2 = q.a2;
    }
}

void run(Biquad* sections, float* x, int count)
{
    for (int i = 0; i < count; ++i) {
        float v = x[i];
        for (int k = 0; k < 4; ++k) {
            Biquad& q = sections[k];
            v = q.process(v);
            // Decaying states would otherwise sink into denormal numbers, which many processors
            // handle slowly.
            if (std::abs(q.s1) < 1e-20f)
                q.s1 = 0.0f;
            if (std::abs(q.s2) < 1e-20f)
                q.s2 = 0.0f;
        }
        x[i] = v;
    }
}

} // namespace

void LowHighCut::set(float lowCut, float highCut, float noteFreq, float sampleRate)
{
    const float low = lowCut > 0.0f ? lowCut * noteFreq : 0.0f;
    const float high = highCut > 0.0f ? highCut * noteFreq : 0.0f;
    const float limit = 0.45f * sampleRate;
    // Harmonic 2 of a 110 Hz note cuts at 220 Hz; at 48 kHz the upper limit is 21600 Hz.
    const bool lowNow = low > 5.0f && low < limit;
    const bool highNow = high > 0.0f && high < limit;
    // Only the step from off to on clears, since states left from earlier audio would click.
    if (lowNow && !lowOn)
        clearStates(hp);
    if (highNow && !highOn)
        clearStates(lp);
    lowOn = lowNow;
    highOn = highNow;
    if (lowOn && low != lastLow) {
        design(hp, low, sampleRate, true);
        lastLow = low;
    }
    if (highOn && high != lastHigh) {
        design(lp, std::fmax(high, 1.0f), sampleRate, false);
        lastHigh = high;
    }
}

void LowHighCut::process(float* left, float* right, int count)
{
    if (count <= 0)
        return;
    if (lowOn) {
        run(hp, left, count);
        run(hp + 4, right, count);
    }
    if (highOn) {
        run(lp, left, count);
        run(lp + 4, right, count);
    }
}

void LowHighCut::clear()
{
    clearStates(lp);
    clearStates(hp);
    lastHigh = lastLow = -1.0f;
}

} // namespace vtl::osc::wt
