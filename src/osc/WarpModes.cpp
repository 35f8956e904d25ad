#include "osc/WarpModes.h"

#include "core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace vtl::osc {

namespace {

constexpr WarpModeInfo kModes[] = {
    {"None", "", "Warp off"},
    {"Sync", "Sync", "Hard sync: restarts the wave faster and faster for a tearing sweep"},
    {"Formant", "Sync", "Synced read under a smooth window: a vocal, resonant sweep"},
    {"Fractalize", "Sync", "Blends in four quick copies of the wave: glassy and busy"},
    {"Bend +", "Alt Warp", "Slows the start of the cycle and rushes its end"},
    {"Bend -", "Alt Warp", "Rushes the start of the cycle and slows its end"},
    {"Bend +/-", "Alt Warp", "Squeezes both halves toward the middle of the cycle"},
    {"PWM", "Alt Warp", "Pulse-width style: the wave plays in a shrinking part of the cycle"},
    {"Asym +", "Alt Warp", "Stretches the first half, squeezes the second"},
    {"Asym -", "Alt Warp", "Squeezes the first half, stretches the second"},
    {"Asym +/-", "Alt Warp", "Stretches and squeezes each quarter in turn"},
    {"Flip", "Alt Warp", "Turns the end of each cycle upside down"},
    {"Mirror", "Alt Warp", "Plays part of the wave and then back again"},
    {"P-Quantize", "Alt Warp", "Steps the read position: gritty, stair-stepped tones"},
    {"Odd/Even", "Alt Warp", "Shifts the balance of odd and even overtones"},
    {"Draw", "Draw", "Bends the read position along your drawn curve"},
    {"Draw Amp", "Draw", "Shapes the wave through your drawn transfer curve"},
    {"Bend", "Geometry", "Gently pushes the read position back and forth"},
    {"Skew", "Geometry", "Leans the wave forward in the cycle"},
    {"LP Filter", "Filter", "Low-pass that follows the note: darker"},
    {"HP Filter", "Filter", "High-pass that follows the note: thinner"},
    {"Sine Shaper", "Saturation", "Bends the wave through a sine: round, then ringing"},
    {"Tube", "Saturation", "Warm, slightly lopsided valve drive"},
    {"Soft Sat.", "Saturation", "Gentle saturation that rounds the peaks"},
    {"Overdrive", "Saturation", "Smooth drive that grows into a hard edge"},
    {"Tape Sat.", "Saturation", "Soft tape compression with a touch of grit"},
    {"Stomp Box", "Saturation", "Pedal-style fuzz with an offset bite"},
    {"Transformer", "Saturation", "Thick, iron-core saturation"},
    {"Soft Clip", "Clip", "Rounds off the peaks before they clip"},
    {"Hard Clip", "Clip", "Drives into a hard ceiling: buzzy and loud"},
    {"Zero-Square", "Clip", "Pushes the wave toward a square around zero"},
    {"Diode 1", "Diode & Asym", "Diode-style clipping: bright and edgy"},
    {"Diode 2", "Diode & Asym", "Sharper diode knee: tight and aggressive"},
    {"Asym", "Diode & Asym", "Drives the top harder than the bottom: even overtones"},
    {"Linear Fold", "Fold", "Folds the peaks back down in straight lines"},
    {"Sine Fold", "Fold", "Smooth sine folding: rich, rubbery overtones"},
    {"West Coast", "Fold", "Classic folder blend: bright, bouncy harmonics"},
    {"Overflow", "Fold", "Wraps the wave around like a counter running over"},
    {"Bias Fold", "Fold", "Folds with an offset: lopsided, growling tones"},
    {"Rectify", "Rectify", "Flips the bottom half up: an octave-up buzz"},
    {"Half Rect", "Rectify", "Cuts the bottom half away: hollow and punchy"},
    {"Doubler", "Rectify", "Reads the wave faster, up to an octave higher"},
    {"Bitcrush", "Digital", "Fewer levels per sample: crunchy lo-fi steps"},
    {"Harmonics", "Digital", "Adds the next few overtones on top"},
    {"Cheby Odd", "Digital", "Adds odd overtones: hollow, reedy edge"},
    {"Ripple", "Digital", "Adds fine wiggles to the wave: metallic shimmer"},
    {"Exciter", "Digital", "Sparkling high overtones for air"},
};

// A drawn curve (65 points over 0..1) at t, linear between points; each point
// is limited to 0..1 as it is read, and a non-finite t reads point 0.
float curveAt(const float* curve, float t)
{
    float x = t * 64.0f;
    if (!(x > 0.0f))
        x = 0.0f;
    if (x > 64.0f)
        x = 64.0f;
    int i = int(x);
    if (i > 63)
        i = 63;
    const float f = x - float(i);
    auto point = [&](int k) { return clampSafe(curve[k], 0.0f, 1.0f); };
    const float a = point(i);
    return a + f * (point(i + 1) - a);
}

float mixed(float x, float a, float y)
{
    return x + std::min(4.0f * a, 1.0f) * (y - x);
}

float sign(float x)
{
    return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f;
}

float fracOf(float p)
{
    return p - std::floor(p);
}

// Chebyshev polynomials T_0..T_n of c = x limited to -1..1.
template <int N>
void chebyshev(float x, float (&t)[N + 1])
{
    const float c = std::clamp(x, -1.0f, 1.0f);
    t[0] = 1.0f;
    t[1] = c;
    for (int n = 1; n < N; ++n)
        t[n + 1] = 2.0f * c * t[n] - t[n - 1];
}

// Asymmetric split at m: the first half of the output cycle over [0, m).
float asym(float p, float m)
{
    return p < m ? 0.5f * p / m : 0.5f + 0.5f * (p - m) / (1.0f - m);
}

} // namespace

int numWarpModes()
{
    return int(std::size(kModes));
}

const WarpModeInfo& warpModeInfo(int m)
{
    return kModes[std::clamp(m, 0, numWarpModes() - 1)];
}

bool warpIsPhaseMode(int m)
{
    return m >= 0 && m < 42 && ((0x2000006b7feull >> m) & 1u) != 0;
}

float warpPhase(int m, float p, float amount, const float* curve)
{
    if (!(amount > 0.0f))
        return p;
    const float a = std::min(amount, 1.0f);
    switch (m) {
    case 1:
    case 2: return p * (1.0f + 15.0f * a);
    case 3: return (1.0f - a) * p + a * fracOf(4.0f * p);
    case 4: return std::pow(p, 1.0f + 3.0f * a);
    case 5: return 1.0f - std::pow(1.0f - p, 1.0f + 3.0f * a);
    case 6: {
        const float e = 1.0f + 3.0f * a;
        return p < 0.5f ? 0.5f * std::pow(2.0f * p, e) : 1.0f - 0.5f * std::pow(2.0f - 2.0f * p, e);
    }
    case 7: {
        const float w = 1.0f - 0.95f * a;
        return p < w ? p / w : 0.0f;
    }
    case 8: return asym(p, 0.5f + 0.45f * a);
    case 9: return asym(p, 0.5f - 0.45f * a);
    case 10: {
        const float m1 = 0.25f + 0.2f * a, m2 = 0.75f + 0.2f * a;
        if (p < m1)
            return 0.25f * p / m1;
        if (p < 0.5f)
            return 0.25f + 0.25f * (p - m1) / (0.5f - m1);
        if (p < m2)
            return 0.5f + 0.25f * (p - 0.5f) / (m2 - 0.5f);
        return 0.75f + 0.25f * (p - m2) / (1.0f - m2);
    }
    case 12: {
        const float mm = 1.0f - 0.5f * a;
        return p < mm ? p : (1.0f - p) * mm / (1.0f - mm);
    }
    case 13: {
        const float n = std::max(1024.0f * std::exp2(-9.0f * a), 2.0f);
        return std::floor(p * n) / n;
    }
    case 15:
        if (curve == nullptr)
            return p;
        return p + a * (curveAt(curve, p) - p);
    case 17:
        return p + (0.9f * a / (2.0f * std::numbers::pi_v<float>)) * std::sin(2.0f * std::numbers::pi_v<float> * p);
    case 18: return p + 0.95f * a * p * (1.0f - p);
    case 41: return p * (1.0f + a);
    default: return p;
    }
}

float warpSample(int m, float x, float amount, const float* curve, float phase)
{
    if (!(amount > 0.0f))
        return x;
    const float a = std::min(amount, 1.0f);
    constexpr float pi = std::numbers::pi_v<float>;
    using wt::warp::tri;
    switch (m) {
    case 2: {
        const float window = 0.5f - 0.5f * std::cos(2.0f * pi * fracOf(phase));
        return x * (1.0f + std::min(4.0f * a, 1.0f) * (window - 1.0f));
    }
    case 11: return fracOf(phase) >= 1.0f - 0.5f * a ? -x : x;
    case 16: {
        if (curve == nullptr)
            return x;
        const float t = (std::clamp(x, -1.0f, 1.0f) + 1.0f) * 0.5f;
        const float y = 2.0f * curveAt(curve, t) - 1.0f;
        return x + a * (y - x);
    }
    case 21: return mixed(x, a, std::sin(pi * x * (0.5f + 1.5f * a)));
    case 22: {
        const float g = 1.0f + 9.0f * a, b = 0.25f * a;
        return mixed(x, a, 1.2f * (std::tanh(g * x + b) - std::tanh(b)));
    }
    case 23: return x * (1.0f + 9.0f * a) / (1.0f + 9.0f * a * std::abs(x));
    case 24: {
        const float g = 1.0f + 14.0f * a;
        return mixed(x, a, std::tanh(g * x) / std::tanh(g));
    }
    case 25: {
        const float g = 1.0f + 6.0f * a;
        return mixed(x, a, std::atan(g * x + 0.15f * a * x * x) / std::atan(g));
    }
    case 26: {
        const float u = (1.0f + 30.0f * a) * x + 0.2f * a;
        return mixed(x, a, sign(u) * (1.0f - std::exp(-std::abs(u))));
    }
    case 27: {
        const float v = x * (1.0f + 8.0f * a);
        return mixed(x, a, std::tanh(v + 0.25f * a * v * std::abs(v)));
    }
    case 28: {
        const float v = std::clamp(x * (1.0f + 5.0f * a), -1.5f, 1.5f);
        return mixed(x, a, v - (4.0f / 27.0f) * v * v * v);
    }
    case 29: return std::clamp(x * (1.0f + 15.0f * a), -1.0f, 1.0f);
    case 30: return sign(x) * std::pow(std::abs(x), 1.0f / (1.0f + 9.0f * a));
    case 31: {
        const float k = 1.0f + 10.0f * a;
        return mixed(x, a, sign(x) * (1.0f - std::exp(-k * std::abs(x))) / (1.0f - std::exp(-k)));
    }
    case 32: {
        const float g = 1.0f + 20.0f * a;
        const float gx = g * x;
        const float g2 = g * g, gx2 = gx * gx;
        return mixed(x, a, x * std::sqrt(std::sqrt(1.0f + g2 * g2)) / std::sqrt(std::sqrt(1.0f + gx2 * gx2)));
    }
    case 33: {
        const float k = 1.0f + 9.0f * a;
        const float y =
            x >= 0.0f ? std::tanh(k * x) / std::tanh(k) : 0.7f * std::tanh(0.35f * k * x) / std::tanh(0.35f * k);
        return mixed(x, a, y);
    }
    case 34: return tri(x * (1.0f + 7.0f * a) + 1.0f);
    case 35: return mixed(x, a, std::sin(x * (1.0f + 7.0f * a) * pi * 0.5f));
    case 36: {
        const float v = x * (1.0f + 7.0f * a);
        return mixed(x, a, 0.6f * std::sin(v * pi * 0.5f) + 0.4f * tri(1.7f * v + 1.0f));
    }
    case 37: {
        const float v = x * (1.0f + 7.0f * a);
        return v - 2.0f * std::floor((v + 1.0f) * 0.5f);
    }
    case 38: {
        const float g = 1.0f + 6.0f * a, b = 0.6f * a;
        return tri(g * x + b + 1.0f) - tri(b + 1.0f);
    }
    case 39: return (1.0f - a) * x + a * (2.0f * std::abs(x) - 1.0f);
    case 40: return (1.0f - a) * x + a * (2.0f * std::max(x, 0.0f) - 1.0f);
    case 42: {
        const float q = std::exp2(15.0f * (1.0f - a));
        return std::round(x * q) / q;
    }
    case 43: {
        float t[6];
        chebyshev<5>(x, t);
        return x + 0.7f * a * (0.5f * t[2] + 0.35f * t[3] + 0.25f * t[4] + 0.2f * t[5]);
    }
    case 44: {
        float t[8];
        chebyshev<7>(x, t);
        return x + a * (0.6f * t[3] + 0.4f * t[5] + 0.3f * t[7]) / 1.3f;
    }
    case 45: return x + 0.2f * a * std::sin(24.0f * pi * x);
    case 46: {
        float t[12];
        chebyshev<11>(x, t);
        return x + 0.15f * a * (t[8] + t[11]);
    }
    default: return x;
    }
}

namespace wt::warp {

float speed(int m, float amount)
{
    if (!(amount > 0.0f))
        return 1.0f;
    const float a = std::min(amount, 1.0f);
    switch (m) {
    case 1:
    case 2: return 1.0f + 15.0f * a;
    case 3:
    case 4:
    case 5:
    case 6:
    case 15: return 1.0f + 3.0f * a;
    case 7: return 1.0f / (1.0f - 0.95f * a);
    case 8:
    case 9: return 0.5f / (0.5f - 0.45f * a);
    case 10: return 0.25f / (0.25f - 0.2f * a);
    case 17: return 1.0f + 0.9f * a;
    case 18: return 1.0f + 0.95f * a;
    case 41: return 1.0f + a;
    default: return 1.0f;
    }
}

bool isFilter(int m)
{
    return m == 19 || m == 20;
}

bool needsOversampling(int m)
{
    if (m > 20)
        return true;
    return m >= 0 && ((0x1a88eu >> m) & 1u) != 0;
}

float filterCutoff(int m, float amount, float hz)
{
    const float a = std::clamp(amount, 0.0f, 1.0f);
    if (m == 19)
        return hz * std::exp2(9.0f * (1.0f - a));
    return hz * std::exp2(7.0f * a - 1.0f);
}

float oddEven(float a, float b, float amount)
{
    const float even = 0.5f * (a + b);
    const float odd = 0.5f * (a - b);
    const float t = std::clamp(amount, 0.0f, 1.0f);
    if (t <= 0.5f)
        return odd + (1.0f - 2.0f * t) * even;
    return (2.0f - 2.0f * t) * odd + (2.0f * t - 1.0f) * even;
}

} // namespace wt::warp
} // namespace vtl::osc
