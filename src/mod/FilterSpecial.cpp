/*
 * Processes stereo audio with one of nine effects, chosen by the type's algo number. The effects
 * share one block of channel state, and its two general parameters change meaning with the
 * algorithm: specialUpdate writes them in one case and the run reads them in the matching case, so
 * the two must be changed together. specialInit carves delay lines for the diffusor alone, before
 * the first update, which limits its delays to the line sizes. The phaser handles both channels in
 * one loop; the rest run one channel after the other.
 */
#include "mod/FilterSpecial.h"

#include "core/Decibels.h"
#include "mod/FilterSlot.h"

#include <cmath>
#include <numbers>

namespace vtl::filter {

namespace {

// These are TypeDef's algo numbers, so the values are fixed; 13 is the reverb and 19 belongs to
// the state-variable filters.
enum Algo : int {
    kPhaser = 9,
    kDiffusor = 10,
    kShifter = 11,
    kRing = 14,
    kCrush = 15,
    kShaper = 16,
    kGrain = 17,
    kHold = 18,
    kRadio = 20,
};

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Longest delay of each line, 2.5 * (kDiffusorMs + 0.31) ms: for the first, 2.5 * 1.61 = 4.025 ms.
// A change to that table, or to the scale and offset in specialUpdate, has to be carried over
// here.
constexpr double kDiffusorSeconds[kDiffusorLines] = {0.004025, 0.006025, 0.009275, 0.014525, 0.023025, 0.036775};
constexpr float kDiffusorMs[kDiffusorLines] = {1.3f, 2.1f, 3.4f, 5.5f, 8.9f, 14.4f};

inline float hilbertSection(Hilbert::Section& s, float c, float x)
{
    const float y = c * (x + s.y2) - s.x2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = flushTiny(y);
    return s.y1;
}

inline double wrap01(double phase)
{
    // floor also brings negative phases back, -0.25 to 0.75, which the downward shifter needs.
    return phase - std::floor(phase);
}

// Nearest whole number, halves away from zero.
inline float roundHalfAway(float v)
{
    return std::round(v);
}

// Advances the hold counter; true when a new value is taken (every rateParam samples).
inline bool holdDue(SpecialChannel& ch)
{
    ch.counter += 1.0f;
    if (ch.counter < ch.rateParam)
        return false;
    // Keeping the remainder makes fractional periods right on average: a period of 2.5 takes a
    // value after 3 samples, then after 2.
    ch.counter -= ch.rateParam;
    return true;
}

// Both channels per sample, so that their stage chains overlap.
void phaserRun(SpecialChannel (&ch)[2], int stages, bool invert, float* left, float* right, int count)
{
    const float a0 = ch[0].rateParam, a1 = ch[1].rateParam;
    const float fb0 = ch[0].amountParam, fb1 = ch[1].amountParam;
    float* s0 = ch[0].stage;
    float* s1 = ch[1].stage;
    const float sign = invert ? -0.5f : 0.5f;
    for (int i = 0; i < count; ++i) {
        float u0 = left[i] + fb0 * ch[0].feedback;
        float u1 = right[i] + fb1 * ch[1].feedback;
        if (std::abs(u0) > 3.0f)
            u0 = softKnee(u0);
        if (std::abs(u1) > 3.0f)
            u1 = softKnee(u1);
        for (int j = 0; j < stages; ++j) {
            // One-pole low pass in trapezoidal form; twice its output minus the input is a
            // first-order all-pass.
            const float v0 = a0 * (u0 - s0[j]);
            const float v1 = a1 * (u1 - s1[j]);
            const float lp0 = s0[j] + v0;
            const float lp1 = s1[j] + v1;
            s0[j] = lp0 + v0;
            s1[j] = lp1 + v1;
            u0 = 2.0f * lp0 - u0;
            u1 = 2.0f * lp1 - u1;
        }
        ch[0].feedback = u0;
        ch[1].feedback = u1;
        // Equal parts of input and all-passed signal cancel where they are in opposite phase; the
        // inverted sign swaps cuts and peaks.
        left[i] = 0.5f * left[i] + sign * u0;
        right[i] = 0.5f * right[i] + sign * u1;
    }
    for (SpecialChannel& c : ch) {
        for (int j = 0; j < stages; ++j)
            c.stage[j] = flushTiny(c.stage[j]);
        c.feedback = flushTiny(c.feedback);
    }
}

void channelRun(SpecialChannel& ch, const TypeDef& def, float* x, int count)
{
    const float rp = ch.rateParam;
    const float amt = ch.amountParam;
    switch (def.algo) {
    case kDiffusor:
        for (int i = 0; i < count; ++i) {
            float u = x[i];
            for (int j = 0; j < kDiffusorLines; ++j) {
                const float z = ch.line[j].read(ch.lineDelay[j]);
                const float v = u - amt * z;
                ch.line[j].write(flushTiny(v));
                u = z + amt * v;
            }
            x[i] = u;
        }
        break;
    case kShifter:
        for (int i = 0; i < count; ++i) {
            // The shifted output is fed back, so each pass moves it further; the saturation holds
            // the loop near 4.
            const float u = 4.0f * tanhApprox((x[i] + amt * ch.feedback) / 4.0f);
            float re, im;
            ch.hilbert.tick(u, re, im);
            ch.phase = wrap01(ch.phase + double(rp));
            const float p = kTwoPi * float(ch.phase);
            // The two outputs lie 90 degrees apart, so one sideband cancels, and the sign of the
            // increment picks which.
            const float y = re * std::cos(p) + im * std::sin(p);
            ch.feedback = y;
            x[i] = y;
        }
        break;
    case kRing: {
        const auto carrier = [amt](double phase) {
            const float q = std::sin(kTwoPi * float(phase));
            return q + amt * (1.0015f * tanhApprox(4.0f * q) - q);
        };
        for (int i = 0; i < count; ++i) {
            ch.phase = wrap01(ch.phase + double(rp));
            float y = x[i] * carrier(ch.phase);
            if (def.variant == 1) {
                ch.phase2 = wrap01(ch.phase2 + 1.5 * double(rp));
                // The second carrier runs a fifth higher; the root of 2 makes up for the level
                // lost to another sine.
                y *= std::numbers::sqrt2_v<float> * carrier(ch.phase2);
            }
            x[i] = y;
        }
        break;
    }
    case kCrush:
        for (int i = 0; i < count; ++i) {
            if (holdDue(ch))
                ch.held = x[i];
            // amt is the number of steps per unit: at 8, a held 0.3 becomes round(2.4) / 8 = 0.25.
            x[i] = roundHalfAway(amt * ch.held) / amt;
        }
        break;
    case kShaper:
        for (int i = 0; i < count; ++i) {
            // Keeps an infinite input from reaching sin, whose NaN would stay in the filter state.
            const float m = std::clamp(rp * x[i], -1e6f, 1e6f);
            const float t = tanhApprox(m);
            // amt fades from saturation to a sine that folds back: m = 1 gives 1, m = 2 gives 0.
            const float w = t + amt * (std::sin(m * std::numbers::pi_v<float> / 2.0f) - t);
            float bp, lp;
            svfTick(ch.sec[0], w, bp, lp);
            x[i] = 0.8f * lp;
        }
        break;
    case kGrain:
        for (int i = 0; i < count; ++i) {
            ch.phase = wrap01(ch.phase + double(rp));
            const float w = std::sin(std::numbers::pi_v<float> * float(ch.phase));
            const float w2 = w * w;
            float bp, lp;
            svfTick(ch.sec[0], x[i], bp, lp);
            // The fourth power of the half sine starts and ends each grain at zero; at phase 0.25
            // it is 0.25.
            x[i] = amt * w2 * w2 * ch.sec[0].k * bp;
        }
        break;
    case kHold:
        for (int i = 0; i < count; ++i) {
            // feedback is a coefficient here, not a signal. It is zero or negative, so part of the
            // last held value is subtracted.
            if (holdDue(ch))
                ch.held = 4.0f * tanhApprox((x[i] + ch.feedback * ch.held) / 4.0f);
            x[i] = def.variant == 1 ? x[i] - ch.held : ch.held;
        }
        break;
    case kRadio: {
        const float k = ch.sec[0].k;
        for (int i = 0; i < count; ++i) {
            float bp1, lp1, bp2, lp2;
            svfTick(ch.sec[0], x[i], bp1, lp1);
            svfTick(ch.sec[1], k * bp1, bp2, lp2);
            const float s = amt * 2.5f * k * bp2;
            // Rounded to steps of 1/32 and scaled to a peak of about 0.8: 0.5 after tanh gives 16
            // * 0.8 / 32 = 0.4.
            x[i] = roundHalfAway(32.0f * tanhApprox(s)) * 0.8f / 32.0f;
        }
        break;
    }
    default: break;
    }
}

} // namespace

void Hilbert::tick(float x, float& re, float& im)
{
    float ya = x, yb = x;
    for (int i = 0; i < 4; ++i) {
        ya = hilbertSection(a[i], kCoefA[i], ya);
        yb = hilbertSection(b[i], kCoefB[i], yb);
    }
    // Chain A goes out one sample late, which sets the 90 degrees between re and im, so aPrev is
    // read before it is replaced.
    re = aPrev;
    aPrev = ya;
    im = yb;
}

void specialInit(Slot& slot)
{
    if (slot.def->algo != kDiffusor)
        return;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < kDiffusorLines; ++j) {
            const long n = std::lround(slot.rate * kDiffusorSeconds[j]);
            slot.st.special.ch[c].line[j] = carveLine(slot, c, int(n) + (n < 3 ? 10 : 8));
        }
}

void specialUpdate(Slot& slot, const Ctx& ctx)
{
    const TypeDef& def = *slot.def;
    const double rate = ctx.rate;
    const float r = std::clamp(ctx.res, 0.0f, 1.0f);
    const float d = std::clamp(ctx.drive, 0.0f, 1.0f);
    for (int c = 0; c < 2; ++c) {
        SpecialChannel& ch = slot.st.special.ch[c];
        const double f = ctx.freqHz[c];
        switch (def.algo) {
        case kPhaser:
            ch.rateParam = onePoleCoef(f, rate);
            ch.amountParam = 0.85f * r;
            break;
        case kDiffusor: {
            // From 2.5 at norm 0 to 0.25 at norm 1: the first left line goes from 156 to 16
            // samples at 48 kHz.
            const double scale = 2.5 * std::pow(0.1, double(ctx.norm[c]));
            const double offset = c == 0 ? 0.0 : 0.31;
            for (int j = 0; j < kDiffusorLines; ++j) {
                const long n = std::lround(rate * scale * (offset + kDiffusorMs[j]) / 1000.0);
                // The inner max keeps the upper bound from falling below the lower one, which
                // std::clamp requires.
                ch.lineDelay[j] = int(std::clamp(n, 2L, long(std::max(ch.line[j].size, 2))));
            }
            ch.amountParam = 0.3f + 0.45f * r;
            break;
        }
        case kShifter: {
            const float shift = bodeShiftHz(float(f)) * (def.variant == 1 ? -1.0f : 1.0f);
            ch.rateParam = float(shift / rate);
            ch.amountParam = 0.9f * r;
            break;
        }
        case kRing:
            ch.rateParam = float(f / rate);
            ch.amountParam = r;
            break;
        case kCrush:
            // Holds at 2.205 times the cutoff: 1000 Hz at 48 kHz gives a period of 21.8 samples. A
            // period of 1 takes every sample.
            ch.rateParam = (f >= 19500.0 || rate <= 2.205 * f) ? 1.0f : float(rate / std::max(2.205 * f, 40.0));
            ch.amountParam = std::exp2(3.0f + 12.0f * r);
            break;
        case kShaper:
            ch.rateParam = dbToGainPow(30.0f * d);
            ch.amountParam = r;
            svfSetSection(ch.sec[0], prewarpTan(f, rate), std::numbers::sqrt2_v<float>);
            break;
        case kGrain:
            ch.rateParam = float(grainRateHz(float(f)) / rate);
            ch.amountParam = 1.5f + 1.5f * r;
            svfSetSection(ch.sec[0], prewarpTan(f, rate), 1.0f / (0.7f + 11.0f * r));
            break;
        case kHold:
            ch.rateParam = float(rate / std::max(f, 20.0));
            ch.feedback = -0.85f * r;
            break;
        case kRadio: {
            const double g = prewarpTan(std::clamp(f, 150.0, 8000.0), rate);
            const float k = 1.0f / (1.0f + 9.0f * r);
            svfSetSection(ch.sec[0], g, k);
            svfSetSection(ch.sec[1], g, k);
            ch.amountParam = 1.25f + 2.25f * r;
            break;
        }
        default: break;
        }
    }
}

void specialRun(Slot& slot, float* left, float* right, int count)
{
    const TypeDef& def = *slot.def;
    if (def.algo == kPhaser) {
        phaserRun(slot.st.special.ch, std::clamp(def.poles, 1, kMaxPhaserStages), def.variant == 1, left, right, count);
        return;
    }
    channelRun(slot.st.special.ch[0], *slot.def, left, count);
    channelRun(slot.st.special.ch[1], *slot.def, right, count);
}

} // namespace vtl::filter
