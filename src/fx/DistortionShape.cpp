// The Distortion's shared shaping functions, its analog family (types 0-4)
// with the Tube's chunk in lanes, its clip family (types 5-8) and the
// feedback band after clip and diode shaping.
#include "fx/DistortionEffect.h"
#include "fx/Ramp.h"
#include "fx/SoftClip.h"

#include <algorithm>
#include <cmath>

namespace vtl::fx {

namespace {

using namespace dist;

constexpr float kTanhOf03 = 0.29131263f; // tanhP(0.3): re-centres a stage offset by 0.3

// n / cbrt(v) for v in [1, 2] (NaN passes), inline: a quadratic first
// guess u of the root of v / 2 in [0.5, 1] (or of 1 at 2), one rational
// Halley step u (t + 2 m) / (2 t + m) with t = u^3, all in float, and the
// root of 2 or 4 as a factor, the quotient taken in one division. Within
// 2.7e-7 of the true value, relative.
inline float divideByCbrt(float n, float v) noexcept
{
    // v is 2 when |x| is 1 in powClip. It then shares xm = 0.5 with v = 1, and the larger factor
    // makes up the difference, which keeps xm within the range the quadratic was fitted for.
    const bool two = v >= 2.0f;
    const float xm = two ? 0.5f : 0.5f * v;
    // For v = 1, xm is 0.5 and u comes to about 0.79357 against the true root 0.79370; the step in
    // the return line closes that gap.
    const float u = 0.49265962f + (0.69757046f - 0.19150216f * xm) * xm;
    const float t2 = u * u * u;
    constexpr float kCbrt2 = 1.25992105f;    // 2^(1/3)
    constexpr float kSqrCbrt2 = 1.58740105f; // 2^(2/3)
    return n * (2.0f * t2 + xm) / (u * (t2 + 2.0f * xm) * (two ? kSqrCbrt2 : kCbrt2));
}

inline Lanes splat(float v) noexcept
{
    return Lanes{v, v, v, v};
}

// sign() per lane.
inline Lanes signLanes(Lanes v) noexcept
{
    return pick(v > 0.0f, splat(1.0f), pick(v < 0.0f, splat(-1.0f), splat(0.0f)));
}

// std::max(a, b) per lane: b where a < b, else a.
inline Lanes maxLanes(Lanes a, Lanes b) noexcept
{
    return pick(a < b, b, a);
}

// True when no lane is infinite or NaN.
inline bool allFinite(Lanes v) noexcept
{
    // An exponent field of all ones marks both infinities and NaNs, so one integer comparison
    // covers them.
    const LaneBits finite = (reinterpret_cast<LaneBits>(v) & 0x7f800000) != 0x7f800000;
    return (finite[0] & finite[1] & finite[2] & finite[3]) != 0;
}

// divideByCbrt per lane, in the same steps.
inline Lanes divideByCbrt(Lanes n, Lanes v) noexcept
{
    // powClip3 promises the scalar's result bit for bit, so the constants and the order of
    // operations here must change together with the scalar version.
    const LaneBits two = v >= 2.0f;
    const Lanes xm = pick(two, splat(0.5f), 0.5f * v);
    const Lanes u = 0.49265962f + (0.69757046f - 0.19150216f * xm) * xm;
    const Lanes t2 = u * u * u;
    return n * (2.0f * t2 + xm) / (u * (t2 + 2.0f * xm) * pick(two, splat(1.58740105f), splat(1.25992105f)));
}

} // namespace

Lanes dist::powClip3(Lanes x) noexcept
{
    const Lanes a = absLanes(x);
    const LaneBits above = a > 1.0f;
    // Every lane is computed for all cases and the unwanted results are dropped by pick: 1 / a is
    // infinite in a zero lane, but that lane takes a. The last line then overrides the tiny and
    // the huge lanes, as the scalar's early returns do.
    const Lanes r = pick(above, 1.0f / a, a);
    const Lanes s = signLanes(x);
    const Lanes y = divideByCbrt(pick(above, s, x), r * r * r + 1.0f);
    return pick(a < 1e-9f, x, pick(a > 10000.0f, s, y));
}

float dist::powClip(float x, float p) noexcept
{
    const float a = std::abs(x);
    if (a < 1e-9f)
        return x;
    if (a > 10000.0f)
        return sign(x);
    // Above 1 the same value from |x|^-p, which cannot overflow for large p;
    // the common integer exponents without pow.
    const float r = a > 1.0f ? 1.0f / a : a;
    // For x = 2 and p = 2, r is 0.5 and root about 1.118, so the result is 1 / 1.118 = 0.894,
    // equal to 2 / sqrt(5). p must be above 0 for the general case.
    float root;
    if (p == 2.0f) {
        root = std::sqrt(r * r + 1.0f);
    } else if (p == 3.0f) {
        return divideByCbrt(a > 1.0f ? sign(x) : x, r * r * r + 1.0f);
    } else if (p == 4.0f) {
        const float r2 = r * r;
        root = std::sqrt(std::sqrt(r2 * r2 + 1.0f));
    } else {
        root = std::pow(std::pow(r, p) + 1.0f, 1.0f / p);
    }
    return a > 1.0f ? sign(x) / root : x / root;
}

float Distortion::feedbackBand(Chan& ch, float y) noexcept
{
    // The filter runs even when no feedback is in use, which keeps its state current for when the
    // knob is raised. y is returned unchanged; the filtered copy is read by diode() or clip() on
    // the next call.
    ch.mem.feedbackOut = float(ch.feedbackBand.process(double(y)));
    return y;
}

float Distortion::analog(Chan& ch, float x) noexcept
{
    Memory& m = ch.mem;
    // Dividing by g here and multiplying by it at the end leaves quiet signals at their level but
    // lowers the ceiling. With Sag at 1 and the follower at 0.25, g is 0.5: the curve is driven
    // twice as hard and its output halved.
    const float g = sagGain(ch.sagEnv);
    x = x / g;
    const float b = frontValue * 0.01f * 0.5f;
    const float snarl = role(kSnarl);
    if (type != 3 && snarl > 0.0f)
        x += (std::abs(x) + 1.0f) * snarl * 0.8f * m.snarlOut;
    const float drift = role(kDrift);
    float e = (std::abs(x) + 1.0f) * ch.driftValue * drift * 0.3f;
    x = x * (1.0f + 0.1f * drift * ch.driftValue);

    const float p1 = charRow.param1, p2 = charRow.param2, p3 = charRow.param3;
    float f;
    switch (type) {
    case 0: { // Tube
        const float a = p2;
        const int mode = int(p3);
        e += b + p1;
        if (mode == 3) {
            // A leaky store that charges while x + e exceeds 0.5 and then pulls the bias down by
            // at most 1. A constant excess of 0.1 would settle it at 0.0004 / 0.0005 = 0.8. This
            // memory is why tubeInLanes() excludes mode 3.
            m.blockCap = flush(m.blockCap * 0.9995f + std::max(x + e - 0.5f, 0.0f) * 0.004f);
            e -= std::min(2.0f * m.blockCap, 1.0f);
        }
        if (mode == 2)
            x = sign(x) * std::max(std::abs(x) - 0.06f, 0.0f) * 1.06f;
        if (mode == 5) {
            e *= 0.05f;
            f = (tanhP(a * x + e) - tanhP(e)) / a;
        } else {
            if (mode == 4)
                x = x / (1.0f + 1.5f * ch.driveEnv);
            if (mode == 1)
                x = 2.0f * x;
            const float c0 = tanhP(a * e);
            // Subtracting c0 makes zero in give zero out, and dividing by the tanh's slope at the
            // bias point keeps the small-signal gain near 1. The floor of 0.2 limits the make-up
            // at a strong bias: c0 = 0.95 would otherwise divide by 0.0975.
            f = (tanhP(a * (x + e)) - c0) / (a * std::max(1.0f - c0 * c0, 0.2f));
            if (mode == 1) {
                f *= 0.5f;
                if (ch.inEnv < 0.004f)
                    f *= ch.inEnv / 0.004f;
            }
        }
        f = powClip(f, 3.0f);
        break;
    }
    case 1: { // Tape: e becomes the signal
        e += b * 0.5f + x;
        if (character == 7)
            e += 0.25f * std::abs(e);
        if (character == 6)
            e = e * (1.0f + 0.08f * ch.driftValue);
        const float s = powClip(e, p1);
        m.tapeLp = flush(m.tapeLp + lp3500Coef * (s - m.tapeLp));
        f = s * (1.0f - p2) + m.tapeLp * p2;
        break;
    }
    case 2: { // Transformer: only the low band saturates
        m.xfmrLp = flush(m.xfmrLp + charLpCoef * (x - m.xfmrLp));
        e += p3 * 0.3f + b * 0.6f;
        const float a = p2;
        // The part above the low-pass skips the tanhP and is added back. The 0.8 before powClip
        // and the division after it keep the slope at 1 while raising the ceiling to 1.25.
        f = ((x - m.xfmrLp) + (tanhP(a * (m.xfmrLp + e)) - tanhP(a * e)) / a) * 0.8f;
        f = powClip(f, character == 4 || character == 5 ? 2.0f : 3.0f) / 0.8f;
        break;
    }
    case 3: { // Stomp Box
        m.splitLp = flush(m.splitLp + splitCoef * (x - m.splitLp));
        // With p1 above 0 the driven path takes just what the low-pass leaves over; the full-band
        // x still reaches the output through the p3 term.
        const float h = p1 > 0.0f ? x - m.splitLp : x;
        e += 4.0f * h + 0.6f * b;
        float o;
        switch (int(p2)) {
        case 3: o = tanhP(e + 0.3f) - kTanhOf03; break;
        case 2: o = powClip(e, 1.5f); break;
        case 1: o = powClip(e, 6.0f); break;
        default: o = tanhP(e); break;
        }
        if (character == 7) {
            o *= 0.6f;
            if (ch.inEnv < 0.01f)
                o *= ch.inEnv / 0.01f;
        }
        // Replaces whatever the switch produced.
        if (character == 4)
            o = powClip(0.6f * e, 8.0f);
        f = 0.7f * o + p3 * 0.5f * powClip(x, 3.0f);
        break;
    }
    default: { // Overdrive
        if (character == 2) {
            m.splitLp = flush(m.splitLp + splitCoef * (x - m.splitLp));
            x = x - m.splitLp;
        }
        e += 1.5f * x + 0.5f * b;
        if (p1 > 0.0f) {
            // Scaled by the oversampled rate so that the speed per second is the same at any
            // quality: p1 = 0.5 allows 0.255 per sample at 48000 and 0.1275 at 96000. The clamp
            // needs a step that is not negative, so p1 must stay at about 1 or below.
            const float step = (0.5f - 0.49f * p1) * 48000.0f / osRate;
            e = m.slewState + std::clamp(e - m.slewState, -step, step);
            m.slewState = flush(e);
        }
        const float c = std::clamp(e, -1.2f, 1.2f);
        f = character == 4 ? tanhP(1.5f * (c + 0.2f)) - kTanhOf03 : tanhP(1.5f * c);
        f = f / 0.94680595f; // full scale at |c| = 1.2
        // The divisor is tanh(2.5), so an input of 1 still comes out as 1 after the second stage.
        if (p2 > 1.5f)
            f = tanhP(2.5f * f) / 0.98661447f;
        if (p3 > 0.0f && ch.inEnv < p3)
            f = f * ch.inEnv / p3;
        break;
    }
    }
    const float y = f * g;
    // Follows the output after the sag gain and is read by the next call's Snarl term. It also
    // runs with Snarl at 0, so runTube() has to advance it as well.
    m.snarlOut = flush(m.snarlOut + 0.2f * (y - m.snarlOut));
    return y;
}

Distortion::TubeSteady Distortion::tubeSteady(bool unitGain) const noexcept
{
    TubeSteady steady;
    steady.unitGain = unitGain;
    const float bias = frontValue * 0.01f * 0.5f + charRow.param1;
    // With Drift at 0 the drift term is a signed zero, which vanishes when added to a nonzero bias
    // but could decide the sign of a zero one; a zero bias therefore goes the long way.
    steady.fixedBias = role(kDrift) == 0.0f && bias != 0.0f;
    const float a = charRow.param2;
    steady.e = splat(bias);
    steady.c0 = tanhP(a * steady.e);
    steady.den = a * maxLanes(1.0f - steady.c0 * steady.c0, splat(0.2f));
    steady.t5 = tanhP(steady.e * 0.05f);
    return steady;
}

Lanes Distortion::tubeLanes(Lanes x, Lanes g, Lanes driftValue, Lanes driveEnv, Lanes inEnv,
                            const TubeSteady& steady) const noexcept
{
    if (!steady.unitGain)
        x = x / g;
    const float b = frontValue * 0.01f * 0.5f;
    const float drift = role(kDrift);
    const Lanes spread = (absLanes(x) + 1.0f) * driftValue;
    // With Drift at 0 a finite spread times it is a zero, so e is the bias
    // and x is multiplied by exactly 1.
    const bool fixed = steady.fixedBias && allFinite(spread);
    Lanes e = steady.e;
    // An infinite or NaN spread times zero is NaN, so such lanes must take the full computation to
    // give what analog() gives. Mode 3 and Snarl have no counterpart below; callers rely on
    // tubeInLanes() to rule them out.
    if (!fixed) {
        e = spread * drift * 0.3f;
        x = x * (1.0f + 0.1f * drift * driftValue);
        e += b + charRow.param1;
    }

    const float a = charRow.param2;
    const int mode = int(charRow.param3);
    if (mode == 2)
        x = signLanes(x) * maxLanes(absLanes(x) - 0.06f, splat(0.0f)) * 1.06f;
    Lanes f;
    if (mode == 5) {
        e *= 0.05f;
        f = (tanhP(a * x + e) - (fixed ? steady.t5 : tanhP(e))) / a;
    } else {
        if (mode == 4)
            x = x / (1.0f + 1.5f * driveEnv);
        if (mode == 1)
            x = 2.0f * x;
        const Lanes c0 = fixed ? steady.c0 : tanhP(a * e);
        const Lanes den = fixed ? steady.den : a * maxLanes(1.0f - c0 * c0, splat(0.2f));
        f = (tanhP(a * (x + e)) - c0) / den;
        if (mode == 1) {
            f *= 0.5f;
            // The same fade as the scalar's branch: a follower at 0.002 halves the output.
            f = pick(inEnv < 0.004f, f * (inEnv / 0.004f), f);
        }
    }
    return steady.unitGain ? powClip3(f) : powClip3(f) * g;
}

void Distortion::runTube(float* left, float* right, int len) noexcept
{
    // Each sample's input stage first, with the channels' followers and drift
    // as the shaping and back() of that sample read them.
    float raw[kChunk][2];
    // The input is copied because outputRun() writes its result to left and right and still needs
    // the raw samples. The arrays hold kChunk samples, so len must not exceed that.
    for (int k = 0; k < len; ++k) {
        raw[k][0] = left[k];
        raw[k][1] = right[k];
    }
    TubeInput in;
    inputRun(raw, len, in);
    const auto& x = in.x;
    const auto& kept = in.kept;
    const auto& sag = in.sag;
    const Lanes* gs = in.gs;
    const Lanes* drift = in.drift;
    const Lanes* driveEnv = in.driveEnv;
    const Lanes* inEnv = in.inEnv;
    const bool unitGain = in.unitGain;
    const TubeSteady steady = tubeSteady(unitGain);
    // Lanes of samples j and k, left and right each.
    auto pair = [](const Lanes* v, int j, int k) { return __builtin_shufflevector(v[j], v[k], 0, 1, 4, 5); };
    auto tube = [&](Lanes in, int j, int k) {
        return tubeLanes(in, pair(gs, j, k), pair(drift, j, k), pair(driveEnv, j, k), pair(inEnv, j, k), steady);
    };
    float y[kChunk][2], dry[kChunk][2];
    float& snarlL = chans[0].mem.snarlOut;
    float& snarlR = chans[1].mem.snarlOut;
    if (quality == 0) {
        for (int k = 0; k < len; k += 2) {
            // With an odd len the last sample is paired with itself, so both halves of the vector
            // write the same values: for len = 5 the final pair is 4 and 4.
            const int j = std::min(k + 1, len - 1);
            const Lanes out = tube(Lanes{x[k][0], x[k][1], x[j][0], x[j][1]}, k, j);
            y[k][0] = out[0];
            y[k][1] = out[1];
            y[j][0] = out[2];
            y[j][1] = out[3];
        }
        for (int k = 0; k < len; ++k) {
            snarlL = flush(snarlL + 0.2f * (y[k][0] - snarlL));
            snarlR = flush(snarlR + 0.2f * (y[k][1] - snarlR));
            dry[k][0] = raw[k][0];
            dry[k][1] = raw[k][1];
        }
    } else {
        // The dry signals ride the wet ones' filters for the same delay and response.
        const int factor = 1 << quality;
        b::Lanes up[kChunk][b::OversamplerLanes::kMaxFactor];
        b::Lanes stream[kChunk], down[kChunk];
        for (int k = 0; k < len; ++k)
            stream[k] = b::Lanes{x[k][0], x[k][1], raw[k][0], raw[k][1]};
        os.upsampleRun(stream, up, len);
        for (int k = 0; k < len; ++k) {
            // Two neighbouring oversampled samples share a vector, which works because factor is
            // at least 2 and a power of two. Just lanes 0 and 1 are written back, so the dry
            // signals in lanes 2 and 3 stay unshaped.
            for (int i = 0; i < factor; i += 2) {
                const Lanes out = tubeLanes(__builtin_shufflevector(up[k][i], up[k][i + 1], 0, 1, 4, 5), gs[k],
                                            drift[k], driveEnv[k], inEnv[k], steady);
                up[k][i][0] = out[0];
                up[k][i][1] = out[1];
                up[k][i + 1][0] = out[2];
                up[k][i + 1][1] = out[3];
            }
        }
        // The snarl followers' chains run beside the downsampling's, both in
        // one vector (lanes 2 and 3 follow the dry signals and are dropped).
        Lanes snarl = {snarlL, snarlR, 0.0f, 0.0f};
        // One step per oversampled sample, as analog() would take; this has to read the shaped
        // samples in up, not the downsampled ones.
        for (int k = 0; k < len; ++k)
            for (int i = 0; i < factor; ++i)
                snarl = flushBelow(snarl + 0.2f * (up[k][i] - snarl), 1e-20f);
        snarlL = snarl[0];
        snarlR = snarl[1];
        os.downsampleRun(up, down, len);
        for (int k = 0; k < len; ++k) {
            y[k][0] = down[k][0];
            y[k][1] = down[k][1];
            dry[k][0] = down[k][2];
            dry[k][1] = down[k][3];
        }
    }
    outputRun(y, dry, raw, kept, sag, left, right, len);
}

float Distortion::clip(Chan& ch, float x, int channel) noexcept
{
    Memory& m = ch.mem;
    const float k = std::clamp(frontValue * 0.01f, 0.0f, 1.0f);
    const float n = 1.0f - k;
    float v = x + role(kBias) * 0.5f;
    if (role(kGap) > 0.0f)
        v = sign(v) * std::max(std::abs(v) - 0.3f * role(kGap), 0.0f);
    if (role(kFeedback) > 0.0f)
        v += 1.35f * role(kFeedback) * m.feedbackOut;
    // Wraps v into -1 to 1 instead of clipping it: 1.5 becomes -0.5. u is taken afterwards, so the
    // curves below see the wrapped size.
    if (familyPill && std::abs(v) > 1.0f)
        v = v - 2.0f * std::floor((v + 1.0f) / 2.0f);
    const float u = std::abs(v);

    float y;
    switch (type) {
    case 5: { // Soft Clip
        const float p = 2.0f + 14.0f * n * n;
        if (character == 3) {
            y = powClip(v + 0.25f * u, p);
        } else if (character == 2) {
            y = powClip(1.2f * std::asinh(2.0f * v) / std::asinh(2.0f), p);
        } else if (character == 1) {
            // At 1.5 the cubic reaches 1 with zero slope, so the clamp joins it without a corner.
            float c = std::clamp(v, -1.5f, 1.5f);
            c = c - 0.14814815f * c * c * c;
            y = c + 0.5f * n * (powClip(v, p) - c);
        } else {
            y = powClip(v, p);
        }
        break;
    }
    case 6: { // Hard Clip
        const float p = 6.0f + 60.0f * n * n;
        if (character == 3) {
            y = u > 1.0f ? sign(v) * (u - std::trunc(u)) : powClip(v, p);
        } else if (character == 2) {
            // Past 1 the level turns back down: 1.5 gives 0.5 and 3 gives -1, where it stays, so
            // loud peaks come out inverted.
            const float w = u > 1.0f ? 1.0f - std::min(u - 1.0f, 2.0f) : u;
            y = powClip(sign(v) * w, p);
        } else if (character == 1) {
            y = 0.91f * powClip(v / 0.7f, p);
        } else {
            y = powClip(v, p);
        }
        break;
    }
    case 7: { // Zero-Square
        ch.peak = flush(std::max(u, ch.peak * 0.9995f));
        const float s = 0.003f + 0.5f * k * k;
        if (character == 0) {
            // A comparator with a margin of 2 percent of the peak; between the two thresholds
            // compState keeps its last sign, so small ripple around zero does not toggle it.
            if (v > 0.02f * ch.peak)
                m.compState = 1.0f;
            else if (v < -0.02f * ch.peak)
                m.compState = -1.0f;
            y = k * v / (s + u) + (1.0f - k) * m.compState;
        } else {
            float c;
            if (character == 1) {
                c = v - 0.3f * ch.peak;
            } else if (character == 2) {
                c = u - 0.63f * ch.peak;
            } else if (character == 3) {
                // The sign flips at every upward zero crossing, so the pattern repeats over two
                // input cycles, an octave down. It depends on prevIn being stored after this test.
                if (v > 0.0f && m.prevIn <= 0.0f)
                    m.subFlip = -m.subFlip;
                c = u * m.subFlip;
            } else {
                c = v - 0.6f * ch.peak * (1.0f - std::min(ch.peak, 1.0f));
            }
            y = c / (s + std::abs(c));
        }
        m.prevIn = v;
        // The curves are very steep near zero when s is small, up to about 333, so without this
        // fade very quiet input would come out loud.
        if (ch.peak < 0.004f)
            y *= ch.peak / 0.004f;
        break;
    }
    default: { // Slew Clip: the output follows the input at a limited speed
        // Normally the left channel uses step A and the right step B. In mode 0 with differing
        // parameters, unless the character is 7, the steps mean rising and falling speed for both
        // channels instead.
        float L = channel == 0 ? slewStepA : slewStepB;
        const int mode = int(charRow.param3);
        const float d = v - m.slewState;
        if (mode == 0 && charRow.param1 != charRow.param2 && character != 7)
            L = d > 0.0f ? slewStepA : slewStepB;
        if (mode == 1)
            L = L * (1.1f - std::min(std::abs(m.slewState), 1.0f));
        float step;
        if (mode == 3) {
            // The speed itself has memory: it loses 8 percent per call and gains a limited push
            // towards v, so the output can run past the input and swing back.
            m.ringState = flush(m.ringState + std::clamp(0.35f * d, -L, L) - 0.08f * m.ringState);
            step = m.ringState;
        } else {
            const float hard = std::clamp(d, -L, L);
            // The knob blends from a hard speed limit to a tanhP one, which slows down gradually
            // as d nears L; the floor on L guards the division.
            step = hard + k * (L * tanhP(d / std::max(L, 1e-9f)) - hard);
            if (mode == 2 && std::abs(d) < 0.03f)
                step = 0.0f;
            if (mode == 4 && std::abs(d) > L)
                step = 1.3f * step;
        }
        m.slewState = flush(std::clamp(m.slewState + step, -2.0f, 2.0f));
        y = powClip(m.slewState, 4.0f);
        break;
    }
    }
    return feedbackBand(ch, y);
}

} // namespace vtl::fx
