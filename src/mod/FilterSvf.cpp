/*
 * Filters both channels with one or two state-variable sections and, in some modes, saturation
 * around them. svfUpdate translates the slot's type into a mode and writes the section
 * coefficients with the gains and limits that mode uses; svfRun picks the loop for that mode and
 * moves samples through it, so an update has to come before the first run. A new mode needs an
 * entry in both switches. svfSetSection leaves the integrator states alone, which lets settings
 * change while sound is running.
 */
#include "mod/FilterSvf.h"

#include "core/Decibels.h"
#include "mod/FilterSlot.h"

#include <cmath>
#include <numbers>

namespace vtl::filter {

namespace {

// Per-sample loops, one per type shape.
enum Mode : int {
    // The first sixteen values equal the type's variant number, and the five from kTwoPoleLp
    // follow variants 20 to 24. modeOf converts by arithmetic, so the order has to stay.
    kLp,
    kLp24,
    kHp,
    kHp24,
    kBp,
    kBp24,
    kNotch,
    kNotch24,
    kPeak,
    kMorph,
    kGentleLp,
    kGentleNotch,
    kGentleHp,
    kGentleBp,
    kWasp,
    kGrit,
    kTwoPoleLp,
    kTwoPoleBp,
    kTwoPoleHp,
    kSallenLp,
    kSallenHp,
    kScreamLp,
    kScreamBp,
    kMulti,
};

// Multi-family modes.
enum MultiMode : int { kMLp = 0, kMHp = 1, kMBpn = 2, kMNotch = 3, kMPeak = 4 };

constexpr float kSqrt2 = 1.41421356f;

int modeOf(const TypeDef& def)
{
    switch (def.algo) {
    case 3: return (def.variant >= 20 && def.variant <= 24) ? kTwoPoleLp + (def.variant - 20) : kTwoPoleLp;
    case 5: return kMulti;
    case 19: return def.variant == 1 ? kScreamBp : kScreamLp;
    default: return (def.variant >= 0 && def.variant <= 15) ? def.variant : kLp;
    }
}

// Damping and bell gain of a peak section: lift A^2 at the cutoff.
void setPeak(SvfSection& s, double g, float q, float liftDb)
{
    // The root gain enters twice: it lowers the damping and, squared, sets the height. For 6 dB a
    // * a is about 2, so k * bp, which equals x at the cutoff, is added once more.
    const float a = dbToRootGainPow(liftDb);
    const float k = 1.0f / (q * a);
    svfSetSection(s, g, k);
    // Has to follow svfSetSection, which clears bellGain.
    s.bellGain = (a * a - 1.0f) * k;
}

// A section's output in a multi mode; a peak in parallel gives only its boost.
inline float multiOut(const SvfSection& s, int mode, float x, float bp, float lp, bool fullBell)
{
    switch (mode) {
    case kMLp: return lp;
    case kMHp: return x - s.k * bp - lp;
    case kMBpn: return s.k * bp;
    case kMNotch: return x - s.k * bp;
    // Without fullBell the dry x is left out, so a parallel sum does not fill in what the other
    // section removes.
    default: return (fullBell ? x : 0.0f) + s.bellGain * bp;
    }
}

template <class Step>
inline void runWith(SvfState& st, float* left, float* right, int count, Step step)
{
    forBoth(left, right, count, [&](int c, float x) { return step(st.ch[c], x); });
}

} // namespace

void svfSetSection(SvfSection& s, double g, float k)
{
    s.k = k;
    // Solves the feedback loop without a delay in it; k is the damping, the inverse of Q. With g =
    // 1 and k = 1.414 all three coefficients are 1 / 3.414 = 0.293.
    const double a1 = 1.0 / (1.0 + g * (g + double(k)));
    s.a1 = float(a1);
    s.a2 = float(g * a1);
    s.a3 = float(g * g * a1);
    s.bellGain = 0.0f;
}

void svfInit(Slot&)
{
}

void svfUpdate(Slot& slot, const Ctx& ctx)
{
    SvfState& st = slot.st.svf;
    const TypeDef& def = *slot.def;
    const float r = std::clamp(ctx.res, 0.0f, 1.0f);
    const float d = std::clamp(ctx.drive, 0.0f, 1.0f);
    const double rate = ctx.rate;
    st.mode = modeOf(def);
    st.multiFirst = std::clamp(def.variant, 0, 4);
    // In the multi family poles holds the second section's mode, not a slope.
    st.multiSecond = std::clamp(def.poles, 0, 4);
    // A notch placed second needs the whole signal to pass through it, since a parallel path would
    // fill it in, and two parallel peaks would lose the dry signal. Low pass with notch is serial;
    // low pass with peak is parallel.
    st.multiSerial = st.multiSecond == kMNotch
        || ((st.multiFirst == kMNotch || st.multiFirst == kMPeak) && st.multiSecond == kMPeak);

    for (int c = 0; c < 2; ++c) {
        SvfChannel& ch = st.ch[c];
        ch.preGain = 1.0f;
        // Zero means the mode does not read a limit; the modes that clip set their own below.
        ch.stateLimit = 0.0f;
        ch.postGain = 1.0f;
        const double fc = ctx.freqHz[c];
        const double g = prewarpTan(fc, rate);
        SvfSection& s1 = ch.sec[0];
        SvfSection& s2 = ch.sec[1];
        switch (st.mode) {
        case kLp:
        case kHp:
        // Damping runs from 1.414, flat up to the cutoff, down to 0.024 at full res; being
        // positive, it lets the ringing die away.
        case kBp: svfSetSection(s1, g, kSqrt2 - 1.39f * r); break;
        case kLp24:
        case kHp24:
            // The two dampings of a fourth-order Butterworth filter. Only the second section takes
            // the resonance, so the peak is not doubled.
            svfSetSection(s1, g, 1.8478f);
            svfSetSection(s2, g, 0.7654f - 0.745f * r);
            break;
        case kBp24:
            svfSetSection(s1, g, kSqrt2 - 1.3f * r);
            svfSetSection(s2, g, kSqrt2 - 1.3f * r);
            break;
        case kNotch: svfSetSection(s1, g, kSqrt2 - 1.2f * r); break;
        case kNotch24:
            svfSetSection(s1, g, 2.0f - 1.2f * r);
            svfSetSection(s2, g, 2.0f - 1.2f * r);
            break;
        case kPeak: setPeak(s1, g, 0.8f + 6.0f * r, 6.0f + 18.0f * r); break;
        case kMorph: svfSetSection(s1, g, kSqrt2 - 1.3f * r); break;
        case kGentleLp:
        case kGentleNotch:
        case kGentleHp:
        case kGentleBp:
            svfSetSection(s1, g, 1.6f - 1.1f * r);
            ch.stateLimit = 3.0f;
            break;
        case kWasp:
            svfSetSection(s1, g, 1.5f - 1.45f * r);
            ch.preGain = 2.0f;
            ch.stateLimit = 0.8f;
            ch.postGain = 0.6f;
            break;
        case kGrit:
            svfSetSection(s1, g, kSqrt2 - 1.38f * r);
            // More drive pushes harder into a lower limit: from gain 1 and limit 3 to gain 8 and
            // limit 0.5, with the output cut to 0.4.
            ch.preGain = 1.0f + 7.0f * d;
            ch.stateLimit = 3.0f - 2.5f * d;
            ch.postGain = 1.0f / (1.0f + 1.5f * d);
            break;
        case kTwoPoleLp:
        case kTwoPoleBp:
        case kTwoPoleHp:
            svfSetSection(s1, g, kSqrt2 - 1.36f * r);
            ch.stateLimit = 2.5f;
            break;
        case kSallenLp:
        case kSallenHp:
            // Damping turns negative above res 0.88, so the filter can oscillate by itself; the
            // clipped states in svfRun hold its level.
            svfSetSection(s1, g, kSqrt2 - 1.6f * r);
            ch.stateLimit = 1.0f;
            break;
        case kScreamLp:
        case kScreamBp:
            // Negative above res 0.8. 1 + g * (g + k) stays above zero even at k = -0.3, so the
            // coefficients remain finite.
            svfSetSection(s1, g, 1.2f - 1.5f * r);
            ch.preGain = 1.0f + d;
            ch.stateLimit = 1.5f / (1.0f + 3.0f * d);
            ch.postGain = 1.0f / (1.0f + 0.5f * d);
            break;
        case kMulti: {
            // The second section sits two octaves up, capped below half the rate: 15 kHz at 48 kHz
            // gives 21.6 kHz instead of 60.
            const double g2 = prewarpTan(std::min(4.0 * fc, 0.45 * rate), rate);
            const double gs[2] = {g, g2};
            const int modes[2] = {st.multiFirst, st.multiSecond};
            for (int i = 0; i < 2; ++i) {
                if (modes[i] == kMPeak)
                    setPeak(ch.sec[i], gs[i], 0.9f + 4.0f * r, 6.0f + 12.0f * r);
                else
                    svfSetSection(ch.sec[i], gs[i], kSqrt2 - 1.3f * r);
            }
            break;
        }
        default: break;
        }
    }
}

void svfRun(Slot& slot, float* left, float* right, int count)
{
    SvfState& st = slot.st.svf;
    float bp, lp;
    switch (st.mode) {
    case kLp:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            svfTick(ch.sec[0], x, bp, lp);
            return lp;
        });
        break;
    case kHp:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            svfTick(ch.sec[0], x, bp, lp);
            // What the band and low outputs leave of the input; the three add up to x.
            return x - ch.sec[0].k * bp - lp;
        });
        break;
    case kBp:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            svfTick(ch.sec[0], x, bp, lp);
            // Scaling by k keeps the gain at the cutoff at 1 for any res.
            return ch.sec[0].k * bp;
        });
        break;
    case kNotch:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            svfTick(ch.sec[0], x, bp, lp);
            return x - ch.sec[0].k * bp;
        });
        break;
    case kLp24:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            svfTick(ch.sec[0], x, bp, lp);
            // Relies on svfTick reading its input before it writes lp.
            svfTick(ch.sec[1], lp, bp, lp);
            return lp;
        });
        break;
    case kHp24:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            svfTick(ch.sec[0], x, bp, lp);
            // Taken now because the second tick overwrites bp and lp.
            const float h = x - ch.sec[0].k * bp - lp;
            svfTick(ch.sec[1], h, bp, lp);
            return h - ch.sec[1].k * bp - lp;
        });
        break;
    case kBp24:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            svfTick(ch.sec[0], x, bp, lp);
            svfTick(ch.sec[1], ch.sec[0].k * bp, bp, lp);
            return ch.sec[1].k * bp;
        });
        break;
    case kNotch24:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            svfTick(ch.sec[0], x, bp, lp);
            const float n = x - ch.sec[0].k * bp;
            svfTick(ch.sec[1], n, bp, lp);
            return n - ch.sec[1].k * bp;
        });
        break;
    case kPeak:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            svfTick(ch.sec[0], x, bp, lp);
            return x + ch.sec[0].bellGain * bp;
        });
        break;
    case kMorph:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            svfTick(ch.sec[0], x, bp, lp);
            return 0.5f * lp + 0.7f * ch.sec[0].k * bp;
        });
        break;
    case kGentleLp:
    case kGentleNotch:
    case kGentleHp:
    case kGentleBp: {
        const int shape = st.mode;
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            SvfSection& s = ch.sec[0];
            const float xs = softClip(x, 2.0f);
            svfTick(s, xs, bp, lp);
            float y;
            switch (shape) {
            case kGentleLp: y = lp; break;
            case kGentleNotch: y = xs - s.k * bp; break;
            case kGentleHp: y = xs - s.k * bp - lp; break;
            default: y = s.k * bp; break;
            }
            // Clipped after y is formed, so the limit acts from the next sample on and tames the
            // ringing.
            s.ic1 = softClip(s.ic1, ch.stateLimit);
            return y;
        });
        break;
    }
    case kWasp:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            SvfSection& s = ch.sec[0];
            svfTick(s, softClip(ch.preGain * x, 1.2f), bp, lp);
            const float y = ch.postGain * (lp + 0.3f * bp);
            // The negative side clips at 0.48 and the positive at 0.8; the lopsided wave adds even
            // harmonics.
            s.ic1 = s.ic1 >= 0.0f ? softClip(s.ic1, ch.stateLimit) : softClip(s.ic1, 0.48f);
            return y;
        });
        break;
    case kGrit:
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            SvfSection& s = ch.sec[0];
            const float xs = std::clamp(softClip(ch.preGain * x, 2.0f), -1.2f, 1.2f);
            svfTick(s, xs, bp, lp);
            s.ic1 = std::clamp(s.ic1, -ch.stateLimit, ch.stateLimit);
            return lp * ch.postGain;
        });
        break;
    case kTwoPoleLp:
    case kTwoPoleBp:
    case kTwoPoleHp: {
        const int shape = st.mode;
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            SvfSection& s = ch.sec[0];
            const float xs = softClip(x, 1.5f);
            svfTick(s, xs, bp, lp);
            const float y = shape == kTwoPoleLp ? lp : shape == kTwoPoleBp ? s.k * bp : xs - s.k * bp - lp;
            s.ic1 = softClip(s.ic1, ch.stateLimit);
            return y;
        });
        break;
    }
    case kSallenLp:
    case kSallenHp: {
        const bool high = st.mode == kSallenHp;
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            SvfSection& s = ch.sec[0];
            const float xs = softClip(x, 1.5f);
            svfTick(s, xs, bp, lp);
            const float y = high ? xs - s.k * bp - lp : lp;
            s.ic1 = softClip(s.ic1, ch.stateLimit);
            // The second state is limited too, since with negative damping both would grow.
            s.ic2 = softClip(s.ic2, 3.0f);
            return y;
        });
        break;
    }
    case kScreamLp:
    case kScreamBp: {
        const bool band = st.mode == kScreamBp;
        runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
            SvfSection& s = ch.sec[0];
            svfTick(s, softClip(ch.preGain * x, 1.5f), bp, lp);
            // bp is not scaled by k as in the other band passes: k crosses zero at res 0.8 and
            // would silence it.
            const float y = (band ? bp : lp) * ch.postGain;
            s.ic1 = softClip(s.ic1, ch.stateLimit);
            s.ic2 = softClip(s.ic2, 3.0f * ch.stateLimit + 1.0f);
            return y;
        });
        break;
    }
    case kMulti: {
        const int m1 = st.multiFirst;
        const int m2 = st.multiSecond;
        if (st.multiSerial) {
            runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
                svfTick(ch.sec[0], x, bp, lp);
                // The second section hears only this result, so a peak has to pass x as well as
                // its boost.
                const float out1 = multiOut(ch.sec[0], m1, x, bp, lp, true);
                svfTick(ch.sec[1], out1, bp, lp);
                return multiOut(ch.sec[1], m2, out1, bp, lp, true);
            });
        } else {
            runWith(st, left, right, count, [&](SvfChannel& ch, float x) {
                svfTick(ch.sec[0], x, bp, lp);
                const float out1 = multiOut(ch.sec[0], m1, x, bp, lp, false);
                svfTick(ch.sec[1], x, bp, lp);
                // Both sections filter the same x. A low pass with a peak gives lp plus the boost
                // alone.
                return out1 + multiOut(ch.sec[1], m2, x, bp, lp, false);
            });
        }
        break;
    }
    default: break;
    }
}

} // namespace vtl::filter
