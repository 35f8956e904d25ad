// The Distortion's diode family (types 9-12) and wave folders (types 13-15).
#include "fx/DistortionEffect.h"
#include "fx/Ramp.h"
#include "fx/SoftClip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::fx {

namespace {

using namespace dist;


} // namespace

// Works in place on one channel's Memory. The peak follower is updated first, from the raw x, so
// the pill, the dead zone and the feedback added below do not influence it. Types 9 to 11 shape
// the feedback-laden w, while type 12 lands in the default branch.
float Distortion::diode(Chan& ch, float x) noexcept
{
    Memory& m = ch.mem;
    ch.peak = flush(std::max(std::abs(x), ch.peak * 0.9995f));
    const float A = std::clamp(frontValue * 0.01f, -1.0f, 1.0f);
    if (familyPill && type != 12)
        x = std::abs(x) - 0.63f * ch.peak;
    // A smoothstep gate that scales with the peak: with a peak of 1 and Dead Zone at 1, z is 0.3,
    // so inputs up to 0.15 vanish, 0.225 is halved and 0.3 upward passes whole. The peak's floor
    // of 0.05 keeps the zone from shrinking to nothing in silence.
    const float deadZone = role(kDeadZone);
    if (deadZone > 0.0f) {
        const float z = std::max(ch.peak, 0.05f) * deadZone * 0.3f;
        const float t = std::clamp((std::abs(x) - 0.5f * z) / std::max(0.5f * z, 1e-5f), 0.0f, 1.0f);
        x = x * t * t * (3.0f - 2.0f * t);
    }
    const float snarl = role(kSnarl);
    // feedbackOut was stored by feedbackBand() at the end of the previous call, so the loop has
    // one sample of delay.
    const float w = snarl > 0.0f ? x + 1.1f * snarl * m.feedbackOut : x;
    const float knee = role(kKnee);
    const float p = 1.5f + 10.0f * (1.0f - knee);
    const float p1 = charRow.param1, p2 = charRow.param2, p3 = charRow.param3;

    float r;
    switch (type) {
    case 9: {             // Diode 1
        if (p3 == 1.0f) { // "Log"
            r = p1 * sign(w) * std::log1p(4.0f * std::abs(w)) / 1.609438f;
        } else {
            // The knob moves the two halves' ceilings apart: with A at 0.5 and p1 at 1, positive
            // input levels off at 1.3 and negative at 0.7. Scaling by v outside and 1 / v inside
            // keeps the slope at zero the same on both sides.
            const float v = (w >= 0.0f ? 1.0f + 0.6f * A : 1.0f - 0.6f * A) * p1;
            r = v * powClip(w / v, std::max(p * p2, 1.2f));
            if (p3 == 2.0f) // "Leaky"
                r += 0.15f * w;
        }
        r = r / p1;
        break;
    }
    case 10: { // Diode 2: a smooth dead band around 0 per half
        const int mode = int(p2);
        float up, down;
        if (mode == 4) {
            up = 0.0f, down = 0.3f;
        } else if (mode == 3) {
            // The band narrows as the signal grows, from 0.4 in silence to 0.1 once the peak
            // reaches 0.5.
            up = down = 0.1f + 0.3f * (1.0f - std::min(2.0f * ch.peak, 1.0f));
        } else if (mode == 2) {
            up = 0.5f * (1.0f - 0.8f * A) * p1, down = 1.5f * (1.0f - 0.8f * A) * p1;
        } else {
            up = (1.0f - 0.8f * A) * p1, down = (1.0f + 0.8f * A) * p1;
        }
        const float th = w >= 0.0f ? up : down;
        const float s = 0.01f + 0.05f * knee;
        const float d = std::abs(w) - th;
        // The first half is a smooth max(d, 0); the second is that same expression at w = 0, where
        // d is -th. Their difference is 0 at w = 0, so the output does not jump there even when up
        // and down differ.
        const float bracket = (d + std::sqrt(d * d + s * s)) / 2.0f - (std::sqrt(th * th + s * s) - th) / 2.0f;
        r = sign(w) * bracket;
        if (mode == 5 && std::abs(bracket) < 0.5f)
            r = std::round(10.0f * r) / 10.0f;
        // A gate with hysteresis: above 0.2 it opens, and it closes when the peak has decayed
        // below 0.1. In between the latch keeps its state, and the dead band's r is replaced by w.
        if (mode == 1) {
            if (std::abs(w) > 0.2f)
                m.gateLatch = 1.0f;
            else if (ch.peak < 0.1f)
                m.gateLatch = 0.0f;
            r = w * m.gateLatch;
        }
        r = powClip(1.2f * r, p);
        break;
    }
    case 11: { // Asym
        const float mode = p3;
        if (mode == -1.0f) {
            r = w > 0.0f ? 1.0f - std::exp(-w) : 0.9f * w / (1.0f + 0.2f * std::abs(w));
        } else {
            const float P = (1.0f + 0.5f * A) * p1;
            const float N = p2;
            if (mode == -2.0f) {
                // Past P the curve folds back at 0.8 of the slope, so with P = 1 an input of 1.5
                // gives 0.6. Large inputs would run ever further down, hence the stop at -N.
                float c = w >= P ? P - 0.8f * (w - P) : w;
                c = std::max(c, -N) / P;
                r = powClip(c, 3.0f);
            } else if (w >= 0.0f) {
                r = powClip(w / P, mode != 0.0f ? std::abs(mode) : p);
            } else {
                // Dividing by P gives this half the slope 1 / P at zero, matching the positive
                // half, so there is no kink at the crossing; its floor is -N / P.
                r = N * powClip(w / N, std::max(p, 2.0f)) / P;
            }
        }
        break;
    }
    default: { // Rectify: R 0 half-wave, 0.5 full-wave, 1 over-rectified
        const float R = std::clamp((A + 1.0f) / 2.0f, 0.0f, 1.0f);
        const float mp = std::max(ch.peak, 0.05f);
        const float s = mp * knee * 0.08f;
        const float a = std::sqrt(w * w + s * s) - s;
        const float h = sign(w) * a;
        // over is 0 at R = 0.5, where g already equals a, so switching to |a - over| above that
        // point is continuous.
        const float over = mp * (R - 0.5f) * 2.0f * (p1 + 0.7f);
        float g = std::max(h, 0.0f) + 2.0f * R * std::max(-h, 0.0f);
        if (R > 0.5f)
            g = std::abs(a - over);
        switch (int(p2)) {
        case 0: r = std::max(g - p1 * ch.peak, 0.0f); break;
        case 1: r = (std::max(w, 0.0f) + g) / 2.0f; break;
        case 2: r = 2.0f * g - ch.peak; break;
        case 4:
            m.ringerLp = flush(m.ringerLp + 0.002f * (w - m.ringerLp));
            r = 0.5f * (m.ringerLp + 1e-6f < 0.0f ? -w : w) + 0.5f * g;
            break;
        case 5: r = powClip(3.0f * g, 8.0f); break;
        case 6: r = tanhP(1.5f * g); break;
        default: r = g; break;
        }
        // This family's pill rectifies a second time here, after recentring by the peak, instead
        // of at the top of the function. Below and above R = 0.5 it repeats the two formulas used
        // for g.
        if (familyPill) {
            const float d = r - 0.63f * ch.peak;
            float e = std::sqrt(d * d + s * s);
            if (R <= 0.5f) {
                e = sign(d) * (e - s);
                r = std::max(e, 0.0f) + 2.0f * R * std::max(-e, 0.0f);
            } else {
                r = std::abs(std::abs(e - s) - over);
            }
        }
        r = powClip(r, 4.0f);
        break;
    }
    }
    if (role(kSlew) > 0.0f) {
        m.diodeSlew = flush(m.diodeSlew + slewCoef * (r - m.diodeSlew));
        r = m.diodeSlew;
    }
    return feedbackBand(ch, r);
}

float Distortion::fold(Chan& ch, float x) noexcept
{
    Memory& m = ch.mem;
    // Lower notes are driven harder and higher ones less: 55 Hz doubles the input, 880 Hz halves
    // it. The floor of 20 Hz guards the division, and the clamp bounds the result.
    const float track = familyPill ? std::clamp(std::sqrt(220.0f / std::max(ch.pitchHz, 20.0f)), 0.4f, 2.5f) : 1.0f;
    float Y = track * x + 0.006f * frontValue;
    const int n = std::clamp(int(std::round(role(kStages))), 1, 32);
    const float spacing = role(kSpacing), rebound = role(kRebound), corner = role(kCorner);

    if (type == 14) { // Sine Fold
        const float a = Y * (0.7f + 0.6f * spacing);
        // L is odd, so for the plain sine the clamp stops at a crest or trough where the slope is
        // 0; two stages stop at 3, where the sine is -1. Further input then holds that value
        // without a corner.
        const float L = float(2 * n - 1);
        const float th = std::clamp(a, -L, L) * kHalfPi;
        float f;
        switch (character) {
        case 1: f = std::sin(th) + 0.3f * std::sin(3.0f * th); break;
        case 2: f = std::sin(th + 0.3f * std::sin(th)); break;
        case 3: f = std::sin(th) * (0.7f + 0.3f * std::cos(2.3f * th)); break;
        case 4: f = (std::sin(th) + std::sin(1.07f * th)) / 2.0f; break;
        case 5: f = std::sin(th) - 0.3f * std::sin(5.0f * th); break;
        case 6: f = std::sin(th) + 0.1f * std::sin(9.0f * th); break;
        case 7: f = std::sin(1.5f * th); break;
        default: f = std::sin(th); break;
        }
        const float t = tanhP(Y);
        float r = t + (f - t) * (0.3f + 0.7f * rebound);
        if (corner > 0.0f) {
            m.foldLp = flush(m.foldLp + cornerCoef * (r - m.foldLp));
            r = m.foldLp;
        }
        return r;
    }

    const float p1 = charRow.param1, p2 = charRow.param2;
    const int mode = int(charRow.param3);
    if (type == 13) { // Linear Fold
        const float bounce = (0.2f + 0.8f * rebound) * p1;
        const float growth = 1.0f + 0.3f * ((0.6f + 0.8f * spacing) * p2 - 1.0f);
        const float lower = mode == 4 ? -0.7f : -1.0f;
        const float offset = mode == 4 ? 0.7f : 1.0f;
        float T = 1.0f;
        // One reflection per stage, ending early once Y lies inside. With bounce and growth at 1,
        // an input of 3.5 goes to -1.5 and then to -0.5; a single stage would leave it at -1.5 for
        // the clamp below.
        for (int i = 0; i < n; ++i) {
            if (Y > T)
                Y = T - bounce * (Y - T);
            else if (Y < lower * T)
                Y = lower * T - bounce * (Y + offset * T);
            else
                break;
            T = std::max(growth * T, 0.3f);
        }
        const float c = std::clamp(Y, -1.5f, 1.5f);
        const float z = std::clamp(corner + (mode == 3 ? 0.5f : 0.0f), 0.0f, 1.0f);
        // The sine reaches 1 and -1 with zero slope and stays there, so z at 1 rounds the corners
        // and limits to that range, while z at 0 lets c through up to 1.5 either way.
        const float q = c < -1.0f ? -1.0f : std::sin(std::min(c, 1.0f) * kHalfPi);
        float r = c + (q - c) * z;
        if (mode == 1)
            r = (r + std::round(4.0f * r) / 4.0f) / 2.0f;
        if (mode == 2) {
            m.foldLp = flush(m.foldLp + lp6000Coef * (r - m.foldLp));
            r = m.foldLp;
        }
        return r;
    }

    // West Coast: cells summed in cell order, each a smooth ramp from its threshold.
    const int cells = int(p1);
    const float y = Y * (charRow.driveDb > 0.0f ? 1.5f : 1.0f) * (1.0f + 0.15f * float(std::min(n, 8)) / 8.0f);
    const float X = std::abs(y);
    const float height = 1.0f + rebound;
    const float u = 0.55f * (0.6f + 0.8f * spacing) * p2;
    const float z = (0.3f * corner + 0.02f) * (0.3f * corner + 0.02f);
    float W = X;
    // Alternating signs make the slope of W switch between 1 and -rebound at successive
    // thresholds. With rebound and u at 1, two cells and X = 2.5, W is about 2.5 - 3 + 1 = 0.5.
    // Mode 4 indexes cellTilt, which has six entries, so p1 must not exceed 6 there.
    for (int k = 0; k < cells; ++k) {
        float t = u * float(k + 1);
        if (mode == 2)
            t *= k % 2 == 1 ? 1.17f : 0.86f;
        else if (mode == 3)
            t *= 1.0f + 0.4f * ch.peak;
        else if (mode == 4)
            t *= cellTilt[size_t(k)];
        const float s = k % 2 == 0 ? -height : height;
        const float d = X - t;
        if (mode == 1) {
            const float e = 4.0f * d;
            const float sigma = e > 4.97f ? 1.0f : e < -4.97f ? 0.0f : (tanhP(e) + 1.0f) / 2.0f;
            W += s * d * sigma;
        } else {
            W += s * (d + std::sqrt(d * d + z)) / 2.0f;
        }
    }
    // Updated after the loop, so mode 3's thresholds use the peak of earlier samples, and from the
    // scaled X rather than x.
    ch.peak = flush(std::max(X, ch.peak * 0.9995f));
    return tanhP(sign(y) * W);
}

} // namespace vtl::fx
