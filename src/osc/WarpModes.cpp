/*
 * Warps an oscillator's wave in two ways picked by one mode number: warpPhase moves the read
 * position and warpSample reshapes the value read. Modes 14, 19 and 20 pass through both unchanged
 * and have their own helpers, oddEven and filterCutoff. The rest of wt::warp describes the same
 * curves to an antialiasing reader: how fast they read, how many reads suit a frequency, where
 * they jump, and the integral of some shapers. Those functions repeat the formulas, so a curve
 * changed in one place must be changed in the others. No state is kept.
 */
#include "osc/WarpModes.h"

#include "core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace vtl::osc {

namespace {

// The position in this array is the mode number. Inserting an entry anywhere but at the end would
// shift the cases of every switch below, the two bit masks and the numbers shaperPill passes in.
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
    // The negated test also sends NaN to 0, which would otherwise make the conversion to int
    // undefined.
    if (!(x > 0.0f))
        x = 0.0f;
    if (x > 64.0f)
        x = 64.0f;
    int i = int(x);
    // At t = 1 this reads the last segment with f = 1, so point i + 1 never goes past entry 64.
    // For t = 0.51, x is 32.64: 64% of the way from point 32 to point 33.
    if (i > 63)
        i = 63;
    const float f = x - float(i);
    auto point = [&](int k) { return clampSafe(curve[k], 0.0f, 1.0f); };
    const float a = point(i);
    return a + f * (point(i + 1) - a);
}

float mixed(float x, float a, float y)
{
    // Fades from the dry sample to y and is all y from a = 0.25. Shapers that are not the identity
    // at amount 0 need this to start without a step.
    return x + std::min(4.0f * a, 1.0f) * (y - x);
}

float sign(float x)
{
    return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f;
}

// Chebyshev polynomials T_0..T_n of c = x limited to -1..1.
template <int N>
void chebyshev(float x, float (&t)[N + 1])
{
    const float c = std::clamp(x, -1.0f, 1.0f);
    t[0] = 1.0f;
    t[1] = c;
    // T_n(cos θ) = cos nθ, so a full-scale cosine yields its nth harmonic alone. For c = 0.5, T_2
    // is -0.5 and T_3 is -1. The last pass writes t[N], the final entry.
    for (int n = 1; n < N; ++n)
        t[n + 1] = 2.0f * c * t[n] - t[n - 1];
}

// Asymmetric split at m: the first half of the output cycle over [0, m).
float asym(float p, float m)
{
    // Needs m strictly between 0 and 1; the callers keep it within 0.05..0.95. With m = 0.75, p =
    // 0.375 reads position 0.25.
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
    // The set bits are 1 to 10, 12, 13, 15, 17, 18 and 41, the cases warpPhase handles; a new
    // phase mode needs its bit here. The range test comes first because shifting by a negative or
    // too large count is undefined.
    return m >= 0 && m < 42 && ((0x2000006b7feull >> m) & 1u) != 0;
}

// Expects p within one cycle, from 0 to 1. Modes 1, 2 and 41 return positions beyond 1 (up to 16
// cycles for the first two), so the result must be wrapped before it indexes a table.
float warpPhase(int m, float p, float amount, const float* curve)
{
    // Written as a negation so that a NaN amount also leaves the phase alone.
    if (!(amount > 0.0f))
        return p;
    const float a = std::min(amount, 1.0f);
    switch (m) {
    case 1:
    case 2: return p * (1.0f + 15.0f * a);
    // Not a mix of waves but of positions: the slope is 1 + 3a and the position falls back by a at
    // each quarter. At a = 0.5, p = 0.3 reads 0.15 + 0.5 * 0.2 = 0.25.
    case 3: return (1.0f - a) * p + a * fracPart(4.0f * p);
    case 4: return std::pow(p, 1.0f + 3.0f * a);
    // Mode 4 mirrored about the middle of the cycle: at a = 1, p = 0.5 reads 0.9375 here and
    // 0.0625 there.
    case 5: return 1.0f - std::pow(1.0f - p, 1.0f + 3.0f * a);
    case 6: {
        const float e = 1.0f + 3.0f * a;
        return p < 0.5f ? 0.5f * std::pow(2.0f * p, e) : 1.0f - 0.5f * std::pow(2.0f - 2.0f * p, e);
    }
    case 7: {
        // w ends at 0.05, so the division stays finite. Past w the position rests at 0, which
        // holds the wave's first sample for the rest of the cycle.
        const float w = 1.0f - 0.95f * a;
        return p < w ? p / w : 0.0f;
    }
    case 8: return asym(p, 0.5f + 0.45f * a);
    case 9: return asym(p, 0.5f - 0.45f * a);
    case 10: {
        // Both inner splits move later while 0.5 stays put, so quarters one and three stretch and
        // two and four shrink. At a = 1, p = 0.2 reads 0.25 * 0.2 / 0.45 = 0.11.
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
        // The way back starts at mm, where the way out ended, and reaches 0 at p = 1, so the turn
        // is continuous. For an amount so small that mm rounds to 1, any p below 1 takes the first
        // branch and the zero divisor is not used.
        const float mm = 1.0f - 0.5f * a;
        return p < mm ? p : (1.0f - p) * mm / (1.0f - mm);
    }
    case 13: {
        // The step count falls from 1024 to 2 and need not be whole: at a = 0.5 it is 45.25, which
        // leaves a short last step. jumps repeats this formula and has to match it.
        const float n = std::max(1024.0f * std::exp2(-9.0f * a), 2.0f);
        return std::floor(p * n) / n;
    }
    case 15:
        if (curve == nullptr)
            return p;
        return p + a * (curveAt(curve, p) - p);
    case 17:
        // The slope stays between 1 - 0.9a and 1 + 0.9a, so the position never runs backwards;
        // both ends of the cycle stay fixed.
        return p + (0.9f * a / (2.0f * std::numbers::pi_v<float>)) * std::sin(2.0f * std::numbers::pi_v<float> * p);
    case 18: return p + 0.95f * a * p * (1.0f - p);
    case 41: return p * (1.0f + a);
    default: return p;
    }
}

// Only modes 2 and 11 use phase and only mode 16 uses curve, so other modes can be called with 0
// and null.
float warpSample(int m, float x, float amount, const float* curve, float phase)
{
    if (!(amount > 0.0f))
        return x;
    const float a = std::min(amount, 1.0f);
    constexpr float pi = std::numbers::pi_v<float>;
    using wt::warp::tri;
    switch (m) {
    case 2: {
        // The window is 0 at whole phases and 1 halfway between. From a = 0.25 it applies in full
        // and silences the moment the synced read restarts, and jumps accordingly reports nothing
        // for this mode.
        const float window = 0.5f - 0.5f * std::cos(2.0f * pi * fracPart(phase));
        return x * (1.0f + std::min(4.0f * a, 1.0f) * (window - 1.0f));
    }
    case 11: return fracPart(phase) >= 1.0f - 0.5f * a ? -x : x;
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
        // Subtracting tanh(b) removes the offset the bias would add, so an input of 0 stays 0.
        return mixed(x, a, 1.2f * (std::tanh(g * x + b) - std::tanh(b)));
    }
    // Keeps ±1 in place and is the identity as a nears 0, so it needs no mixed. At a = 1, 0.1
    // becomes 1 / 1.9 = 0.53.
    case 23: return x * (1.0f + 9.0f * a) / (1.0f + 9.0f * a * std::abs(x));
    case 24: {
        const float g = 1.0f + 14.0f * a;
        // Dividing by tanh(g) maps an input of ±1 to ±1; g is at least 1, so the divisor is never
        // 0.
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
        // At v = 1.5 the cubic reaches 1.5 - 0.5 = 1 with slope 0, so the limit joins it without a
        // corner.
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
        // Fourth roots taken as two square roots; the numerator scales the curve so that ±1 maps
        // to ±1.
        return mixed(x, a, x * std::sqrt(std::sqrt(1.0f + g2 * g2)) / std::sqrt(std::sqrt(1.0f + gx2 * gx2)));
    }
    case 33: {
        const float k = 1.0f + 9.0f * a;
        // The negative side has less drive and ends at -0.7 for x = -1; this inequality of the
        // halves creates the even harmonics.
        const float y =
            x >= 0.0f ? std::tanh(k * x) / std::tanh(k) : 0.7f * std::tanh(0.35f * k * x) / std::tanh(0.35f * k);
        return mixed(x, a, y);
    }
    // The + 1 aligns the triangle so that it returns its input while the driven value stays within
    // ±1. At a = 1, x = 0.2 is driven to 1.6 and folds back to 0.4.
    case 34: return tri(x * (1.0f + 7.0f * a) + 1.0f);
    case 35: return mixed(x, a, std::sin(x * (1.0f + 7.0f * a) * pi * 0.5f));
    case 36: {
        const float v = x * (1.0f + 7.0f * a);
        return mixed(x, a, 0.6f * std::sin(v * pi * 0.5f) + 0.4f * tri(1.7f * v + 1.0f));
    }
    case 37: {
        const float v = x * (1.0f + 7.0f * a);
        // Wraps v into -1 up to 1: 1.5 becomes 1.5 - 2 = -0.5.
        return v - 2.0f * std::floor((v + 1.0f) * 0.5f);
    }
    case 38: {
        const float g = 1.0f + 6.0f * a, b = 0.6f * a;
        // The second term is the fold's value at x = 0, so the bias leaves silence at 0.
        return tri(g * x + b + 1.0f) - tri(b + 1.0f);
    }
    case 39: return (1.0f - a) * x + a * (2.0f * std::abs(x) - 1.0f);
    case 40: return (1.0f - a) * x + a * (2.0f * std::max(x, 0.0f) - 1.0f);
    case 42: {
        // q is the number of steps per unit, from 32768 down to 1. At a = 0.8 it is 8, and 0.3
        // becomes round(2.4) / 8 = 0.25.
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
        // 1.3 is the sum of the three weights, so the added part stays within ±a.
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
    // Apart from mode 15, whose slope depends on the drawn curve, the modes listed get the
    // steepest slope of their warpPhase curve. At full amount mode 7 gives 1 / 0.05 = 20 and mode
    // 8 gives 0.5 / 0.05 = 10. Mode 12 counts as 1 although its way back is faster; osReads deals
    // with that itself.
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

namespace {

// 1 up to f1, then doubling for every octave above it, at most rmax.
int doubling(float f, float f1, int rmax)
{
    int r = 1;
    // For f = 0.05, f1 = 0.02 and rmax = 4, r goes 1, 2, 4 and stops. rmax has to be a power of
    // two, or the result could exceed it.
    while (r < rmax && f > f1 * float(r))
        r *= 2;
    return r;
}

} // namespace

int osReads(int m, float amount, float f)
{
    // f is a frequency in cycles per sample, so 0.0025 stands for 120 Hz at 48 kHz. The negated
    // tests return 0 for NaN as well.
    if (!(amount > 0.0f) || !(f > 0.0f))
        return 0;
    const float a = std::min(amount, 1.0f);
    switch (m) {
    case 1: return doubling(f, 0.02f, 4);
    case 2: return doubling(f, 0.04f, 2);
    case 4:
    case 5:
    case 8:
    case 9:
    case 10:
    case 15:
    case 18: return f > 0.0025f ? 1 : 0; // their corners alias from about 120 Hz at 48 kHz
    case 6: return f > 0.06f ? 1 : 0;
    // The squeezed wave runs at f times the speed, and that is what the threshold applies to: f =
    // 0.05 at full amount counts as 1.0 and gives 4.
    case 7: return doubling(f * speed(m, a), 0.36f, 8);
    case 12: {
        // The return reads the table (1 - 0.5a) / 0.5a times faster than
        // its level was chosen for.
        const float back = (1.0f - 0.5f * a) / (0.5f * a);
        // back falls to 4 at a = 0.4, so this covers all larger amounts. At a = 0.2 it is 9, and f
        // = 0.01 then gives 0.09, hence 2.
        if (back <= 4.0f)
            return 1;
        return f * back > 0.4f ? 4 : f * back > 0.04f ? 2 : 1;
    }
    case 13: return doubling(f, 0.0075f, 4);
    case 24: return doubling(f, 0.025f, 2);
    case 32: return doubling(f, 0.015f, 2);
    case 37: return f > 0.02f ? 4 : f > 0.0035f ? 2 : 1; // the table's steep edge wraps several times
    default: return 0;
    }
}

// Lists the unwrapped positions in lo..hi, hi excluded, where the warped wave can jump, in rising
// order. at needs room for max entries and further jumps are dropped. Mode 3 from 2.2 to 3.3 gives
// 2.25, 2.5, 2.75 and 3.25.
int jumps(int m, float amount, double lo, double hi, double* at, int max)
{
    if (!(amount > 0.0f) || !(hi > lo) || max < 1)
        return 0;
    const float a = std::min(amount, 1.0f);
    // Positions within a cycle, and for "P-Quantize" the step count.
    float within[3];
    int count = 0;
    float steps = 0.0f;
    switch (m) {
    case 1:
    case 15:
    case 41: within[count++] = 0.0f; break;
    case 3:
        within[count++] = 0.25f;
        within[count++] = 0.5f;
        within[count++] = 0.75f;
        break;
    case 11:
        within[count++] = 0.0f;
        // The sign flips where the inverted end begins and flips back at the wrap above.
        within[count++] = 1.0f - 0.5f * a;
        break;
    case 13: steps = std::max(1024.0f * std::exp2(-9.0f * a), 2.0f); break;
    default: return 0;
    }
    int n = 0;
    for (double cycle = std::floor(lo); cycle < hi && n < max; cycle += 1.0) {
        if (steps > 0.0f) {
            // Steps at k / steps for k = 0 (the wrap) up to below 1.
            const double first = std::max(std::ceil((lo - cycle) * double(steps)), 0.0);
            // first skips the steps before lo: with lo = 2.3 and 45.25 steps, 0.3 * 45.25 = 13.6
            // starts the loop at k = 14. In later cycles the product is negative and k starts at
            // 0.
            for (double k = first; k < double(steps) && n < max; k += 1.0) {
                const double e = cycle + double(float(k) / steps);
                if (e >= hi)
                    break;
                // Rounding k / steps to float can put the first step just before lo.
                if (e >= lo)
                    at[n++] = e;
            }
            continue;
        }
        for (int j = 0; j < count && n < max; ++j) {
            const double e = cycle + double(within[j]);
            if (e >= lo && e < hi)
                at[n++] = e;
        }
    }
    return n;
}

// Must list the same modes as the cases of antiderivative, which returns 0 for any other mode once
// the amount is above 0.
bool hasAntiderivative(int m)
{
    switch (m) {
    case 26:
    case 29:
    case 30:
    case 34:
    case 36:
    case 37:
    case 38:
    case 42:
    case 45: return true;
    default: return false;
    }
}

namespace {

// An antiderivative of tri: periodic over 4 (tri's mean is 0), continuous.
double triIntegral(double t)
{
    const double r = t - 4.0 * std::floor(t * 0.25);
    // Both pieces are 0 at r = 2, and the second is 0 again at r = 4, so no step appears between
    // pieces or periods.
    return r < 2.0 ? 0.5 * r * r - r : 3.0 * (r - 2.0) - 0.5 * (r * r - 4.0);
}

double triOf(double t)
{
    const double r = t - 4.0 * std::floor(t * 0.25);
    return r < 2.0 ? r - 1.0 : 3.0 - r;
}

} // namespace

// Integrates warpSample over x for the modes in hasAntiderivative. Only differences between two
// results carry meaning, so a constant may be added freely, but a step in the result would distort
// the average between two inputs.
double antiderivative(int m, double x, float amount)
{
    const double plain = 0.5 * x * x;
    if (!(amount > 0.0f))
        return plain;
    const double a = std::min(amount, 1.0f);
    // Has to match the fade in mixed, or the integral belongs to another curve.
    const double mix = std::min(4.0 * a, 1.0); // the share of the shaped wave in "mixed" modes
    constexpr double pi = std::numbers::pi;
    switch (m) {
    case 26: {
        const double k = 1.0 + 30.0 * a;
        const double u = std::abs(k * x + 0.2 * a);
        // The - 1 makes the two sides of u = 0 meet at 0. Dividing by k undoes the drive, as each
        // driven case here does.
        return plain + mix * ((u - 1.0 + std::exp(-u)) / k - plain);
    }
    case 29: {
        const double g = 1.0 + 15.0 * a;
        // Both branches equal 0.5 / g at the clip point |x| = 1 / g, so the integral is continuous
        // there.
        return std::abs(g * x) <= 1.0 ? g * plain : std::abs(x) - 0.5 / g;
    }
    case 30: {
        const double e = 1.0 / (1.0 + 9.0 * a);
        return std::pow(std::abs(x), e + 1.0) / (e + 1.0);
    }
    case 34: {
        const double g = 1.0 + 7.0 * a;
        return triIntegral(g * x + 1.0) / g;
    }
    case 36: {
        const double g = 1.0 + 7.0 * a;
        const double v = g * x;
        const double shaped = -1.2 / (pi * g) * std::cos(0.5 * pi * v) + 0.4 * triIntegral(1.7 * v + 1.0) / (1.7 * g);
        return plain + mix * (shaped - plain);
    }
    case 37: {
        // The wrap w(v) = v - 2 floor((v + 1) / 2) integrates to w(v)^2 / 2,
        // continuous across the wraps.
        const double g = 1.0 + 7.0 * a;
        const double v = g * x;
        const double w = v - 2.0 * std::floor((v + 1.0) * 0.5);
        return 0.5 * w * w / g;
    }
    case 38: {
        const double g = 1.0 + 6.0 * a, b = 0.6 * a;
        // The constant that warpSample subtracts becomes a term linear in x.
        return triIntegral(g * x + b + 1.0) / g - triOf(b + 1.0) * x;
    }
    case 42: {
        // round(u) (halves away from zero) integrates from 0 to |u| to
        // k (|u| - k + 1/2) + k (k - 1) / 2 with k = round(|u|); even in u.
        const double q = std::exp2(15.0 * (1.0 - a));
        const double u = std::abs(x * q);
        const double k = std::floor(u + 0.5);
        // For u = 2.3, k is 2 and the sum is 2 * 0.8 + 1 = 2.6. q divides twice: once for the
        // output scale and once for the change of variable from x to u.
        return (k * (u - k + 0.5) + 0.5 * k * (k - 1.0)) / (q * q);
    }
    case 45: return plain - 0.2 * a * std::cos(24.0 * pi * x) / (24.0 * pi);
    default: return 0.0;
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
    // The set bits are 1, 2, 3, 7, 11, 13, 15 and 16; the other modes up to 20 return false.
    return m >= 0 && ((0x1a88eu >> m) & 1u) != 0;
}

float filterCutoff(int m, float amount, float hz)
{
    // Low-pass goes from 512 * hz down to hz, high-pass from hz / 2 up to 64 * hz. Any mode other
    // than 19 is treated as high-pass.
    const float a = std::clamp(amount, 0.0f, 1.0f);
    if (m == 19)
        return hz * std::exp2(9.0f * (1.0f - a));
    return hz * std::exp2(7.0f * a - 1.0f);
}

float oddEven(float a, float b, float amount)
{
    // When b is the wave half a cycle after a, even harmonics are equal in both and odd ones have
    // opposite signs, so sum and difference separate them. Amount 0 returns a unchanged, 0.5 only
    // the odd part and 1 only the even part.
    const float even = 0.5f * (a + b);
    const float odd = 0.5f * (a - b);
    const float t = std::clamp(amount, 0.0f, 1.0f);
    if (t <= 0.5f)
        return odd + (1.0f - 2.0f * t) * even;
    return (2.0f - 2.0f * t) * odd + (2.0f * t - 1.0f) * even;
}

} // namespace wt::warp
} // namespace vtl::osc
