// The Distortion's shaper family: the drawn curve (types 16, 17), harmonic
// bars (type 18) and wavetable frames read as a transfer function (type 19).
#include "fx/DistortionEffect.h"
#include "fx/Ramp.h"
#include "fx/SoftClip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::fx {

namespace {

using namespace dist;


// Past -1..1: Beyond 0 clamps, 0.5 folds back at the edges, 1 wraps around.
float beyond(float s, float amount) noexcept
{
    // Inside -1..1 the clamp, the fold and the wrap agree, except at s = 1, where the wrap already
    // jumps to -1. At s = 1.5, c is 1, f is 0.5 and w is -0.5; amount 0.25 lies halfway between
    // the first two and gives 0.75.
    const float c = std::clamp(s, -1.0f, 1.0f);
    float r = std::fmod(s + 1.0f, 4.0f);
    if (r < 0.0f)
        r += 4.0f;
    const float f = r < 2.0f ? r - 1.0f : 3.0f - r;
    const float w = s - 2.0f * std::floor((s + 1.0f) / 2.0f);
    if (amount < 0.5f)
        return c + 2.0f * amount * (f - c);
    return f + 2.0f * (amount - 0.5f) * (w - f);
}

// A frame read at phase phi (in cycles), linearly interpolated.
float frameAt(const float* frame, float phi) noexcept
{
    // Subtracting the floor brings negative phases into one cycle as well. For a tiny negative phi
    // the result can round to 1, which puts P at kFrameSize; the masks then bring the index back
    // to 0. They need kFrameSize to be a power of two.
    const float P = (phi - std::floor(phi)) * float(kFrameSize);
    const float base = std::floor(P);
    const int j0 = int(base) & (kFrameSize - 1);
    const int j1 = (j0 + 1) & (kFrameSize - 1);
    return frame[j0] + (frame[j1] - frame[j0]) * (P - base);
}

} // namespace

float Distortion::lookup(float v) const noexcept
{
    const float index = (std::clamp(v, -1.0f, 1.0f) + 1.0f) * 0.5f * 1024.0f;
    // At v = 1 the index is 1024, so i stops at 1023 with a fraction of 1, and the read ends on
    // entry 1024 instead of going past it.
    const int i = std::min(int(index), 1023);
    return curveTable[size_t(i)] + (curveTable[size_t(i + 1)] - curveTable[size_t(i)]) * (index - float(i));
}

float Distortion::curveAt(float x) const noexcept
{
    // Averaging five reads over x - w to x + w rounds the corners of the curve. Near the ends
    // lookup clamps, so the end value counts more than once.
    const float w = role(kSmooth) * 0.12f;
    if (w <= 0.0f)
        return lookup(x);
    return (lookup(x - w) + lookup(x - w / 2.0f) + lookup(x) + lookup(x + w / 2.0f) + lookup(x + w)) / 5.0f;
}

float Distortion::shapeOnce(Chan& ch, float v, bool store) noexcept
{
    // The modes of type 17 sit one place after those of type 16.
    const bool plainType = type == 16;
    const int mode = int(charRow.param1);
    const int shift = plainType ? 0 : 1;
    if (plainType && mode == 6) // "Sticky"
        v = v + 0.3f * (ch.mem.stickyOut - v);
    // The divisor is tanh(1.5), so an input of 1 still comes out at about 1.
    if (plainType && mode == 7) // "Squeeze"
        v = tanhP(1.5f * v) / 0.90514827f;
    if (!plainType && mode == 7) // "Bias Walk"
        v = std::clamp(v + 0.2f * ch.driftValue, -1.0f, 1.0f);
    // log1p(9) equals the divisor, so 1 maps to 1 while quiet input is lifted: 0.1 becomes about
    // 0.28.
    if (mode == 1 + shift) // "Log", "Log Both"
        v = sign(v) * std::log1p(9.0f * std::abs(v)) / 2.3025851f;

    float b;
    if (mode == 2 + shift) { // "Razor": 33 steps, no interpolation
        // v = 0.1 gives 17.6, which rounds to step 18 and reads entry 576, the curve's value at
        // 0.125.
        const int e = int(std::round((std::clamp(v, -1.0f, 1.0f) + 1.0f) * 16.0f));
        b = curveTable[size_t(std::min(32 * e, 1024))];
    } else {
        b = curveAt(v);
    }
    float o;
    if (mode == 3 + shift) // "Glass"
        o = b + 0.25f * (b - v);
    else if (mode == 4 + shift) // "Twice"
        o = curveAt(b);
    else if (mode == 5 + shift) // "Growl"
        o = curveAt(std::clamp(v + 0.15f * std::abs(v), -1.0f, 1.0f));
    else
        o = b;
    if (!plainType && mode == 1 && o < 0.0f) // "Halves"
        o = 0.6f * o;
    // The "Sym" pass runs this again for -a with store off, so the output that "Sticky" leans on
    // next comes from the real signal.
    if (store)
        ch.mem.stickyOut = o;
    return o;
}

float Distortion::harmonics(Chan& ch, float x) noexcept
{
    // Dividing by the drive envelope keeps the balance of the bars much the same at any loudness,
    // and level is multiplied back in at the end. Character 1 skips this, so loudness itself
    // decides how strongly the harmonics sound.
    const float level = character == 1 ? 1.0f : std::max(ch.driveEnv, 1e-4f);
    float p = x / level + 0.5f * role(kBias);
    const float squash = role(kSquash);
    if (squash > 0.0f)
        p = p + squash * (tanhP(2.0f * p) / 0.9640276f - p);
    const float m = std::clamp(frontValue * 0.01f, 0.0f, 1.0f);
    const float a = beyond(p, role(kBeyond));

    const float fundamental = barsA[0] + (barsB[0] - barsA[0]) * m;
    float amp[kBars] = {};
    float norm = std::abs(fundamental);
    const float smooth = role(kSmooth);
    for (int h = 2; h <= kBars; ++h) {
        const size_t k = size_t(h - 1);
        const bool even = h % 2 == 0;
        if ((even && familyPill) || (userBars && ((character == 3 && !even) || (character == 2 && even))))
            continue;
        amp[k] = gainNow * (barsA[k] + (barsB[k] - barsA[k]) * m) / (1.0f + 0.4f * smooth * float(h - 1));
        norm += std::abs(amp[k]);
    }
    float sum;
    if (character == 6) { // "Stretch": partials 3 % sharp
        const float theta = std::acos(std::clamp(a, -1.0f, 1.0f));
        sum = fundamental * std::cos(theta);
        for (int h = 2; h <= kBars; ++h)
            if (amp[h - 1] != 0.0f)
                sum += amp[h - 1] * std::cos(1.03f * float(h) * theta);
    } else {
        // Character 7 lets c go past 1, where the polynomials grow quickly (4.12 for h = 2 at c =
        // 1.6); the clamp on return bounds the result.
        const float c = character == 7 ? std::clamp(p, -1.6f, 1.6f) : a;
        float previous = 1.0f, current = c;
        sum = fundamental * c;
        for (int h = 2; h <= kBars; ++h) {
            // Chebyshev recurrence: for c = cos(theta), current becomes cos(h * theta). c = 0.5
            // gives -0.5 for h = 2 and -1 for h = 3. It must step through silent bars too, because
            // the next bar needs both earlier values.
            const float next = 2.0f * c * current - previous;
            previous = current;
            current = next;
            sum += amp[h - 1] * current;
        }
    }
    norm *= 0.7f;
    return std::clamp(level * sum / std::max(norm, 1.0f), -2.0f, 2.0f);
}

float Distortion::shaperFam(Chan& ch, float x) noexcept
{
    if (type == 18)
        return harmonics(ch, x);
    float s = x + 0.5f * role(kBias);
    const float squash = role(kSquash);
    // Full squash pulls the envelope towards 0.7: an envelope of 0.35 doubles s and one of 1.4
    // halves it. The floor of 0.05 limits the gain to 14 in near silence.
    if (squash > 0.0f)
        s = s * (1.0f + squash * (0.7f / std::max(ch.driveEnv, 0.05f) - 1.0f));
    const float m = std::clamp(frontValue * 0.01f, 0.0f, 1.0f);
    const float a = beyond(s, role(kBeyond));

    if (type != 19) {
        float r = shapeOnce(ch, a, true);
        if (familyPill) // "Sym": the odd part of the curve
            r = (r - shapeOnce(ch, -a, false)) / 2.0f;
        return a + (r - a) * m;
    }

    // Table: a quarter cycle around phase 0 spans the input range (half for "Half").
    const float* frames = character == 7 ? stockFrames2 : tableSource;
    float q = 15.0f * m;
    if (character == 1)
        q += 8.0f * ch.driveEnv;
    if (character == 2)
        q *= 0.5f;
    q = std::clamp(q, 0.0f, 15.0f);
    const int A = int(q);
    // At q = 15 both frames are the last one and t is 0, so no read goes past frame 15.
    const int B = std::min(A + 1, 15);
    const float t = q - float(A);
    const float* frameA = frames + size_t(A) * size_t(kFrameSize);
    const float* frameB = frames + size_t(B) * size_t(kFrameSize);
    const float spectralA = std::cos(t * kHalfPi), spectralB = std::sin(t * kHalfPi);
    auto read = [&](float v) {
        float phi = character == 4 ? v * 0.5f : v * 0.25f;
        if (character == 5)
            phi = phi + 0.08f * std::sin(2.0f * std::numbers::pi_v<float> * phi);
        const float ra = frameAt(frameA, phi), rb = frameAt(frameB, phi);
        float R = character == 3 ? spectralA * ra + spectralB * rb : ra + (rb - ra) * t;
        // Character 7 crossfades from the first frame of tableSource to the stock frames, with m
        // also choosing the stock frame.
        if (character == 7) {
            const float base = frameAt(tableSource, phi);
            R = base + (R - base) * m;
        }
        return R;
    };
    float y = read(a);
    const float smooth = role(kSmooth);
    if (smooth > 0.0f)
        y = (y + read(a - 0.15f * smooth) + read(a + 0.15f * smooth)) / 3.0f;
    if (familyPill)
        y = (y - read(-a)) / 2.0f;
    if (character == 6)
        y += 0.05f * ch.noiseRng.bipolar();
    return y;
}

} // namespace vtl::fx
