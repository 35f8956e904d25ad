/*
 * Shapes tone by mixing each input sample with the outputs of one filter section per channel.
 * eqUpdate works out the mix weights and section coefficients from cutoff, resonance and, for the
 * bell, drive. eqRun applies them in place and changes only the section's memory, so eqUpdate has
 * to come first.
 */
#include "mod/FilterEq.h"

#include "core/Decibels.h"
#include "mod/FilterSlot.h"

#include <cmath>

namespace vtl::filter {

namespace {

enum EqVariant : int { kTilt, kLowShelf, kHighShelf, kLowShelf6, kHighShelf6, kBand, kAir, kAddBass };

// Variants whose low pass is the one-pole section.
bool usesOnePole(int variant)
{
    // Must agree with the switch in eqUpdate: these three cases set no coefficients for ch.sec.
    return variant == kTilt || variant == kLowShelf6 || variant == kHighShelf6;
}

} // namespace

void eqUpdate(Slot& slot, const Ctx& ctx)
{
    const int variant = slot.def->variant;
    const double rate = ctx.rate;
    const float r = std::clamp(ctx.res, 0.0f, 1.0f);
    // Resonance 0.5 gives 0, where the tilt, the shelves and the bell leave the signal flat.
    const float u = 2.0f * r - 1.0f;
    const float a = dbToRootGainPow(12.0f * u); // shelf and bell amplitude, sqrt of the gain
    const float sqrt2 = std::numbers::sqrt2_v<float>;
    for (int c = 0; c < 2; ++c) {
        EqChannel& ch = slot.st.eq.ch[c];
        const double f = ctx.freqHz[c];
        const double t = prewarpTan(f, rate);
        ch.lp.c = float(t / (1.0 + t));
        ch.m0 = 1.0f;
        ch.m1 = 0.0f;
        ch.m2 = 0.0f;
        switch (variant) {
        // At DC the low pass equals the input, leaving the gain low; far above the corner it
        // vanishes, leaving high. Resonance 1 gives -9 dB below and +9 dB above.
        case kTilt: {
            const float low = dbToGainPow(-9.0f * u);
            const float high = 1.0f / low;
            ch.m0 = high;
            ch.m2 = low - high;
            break;
        }
        case kLowShelf:
            svfSetSection(ch.sec, t / std::sqrt(double(a)), sqrt2);
            ch.m1 = sqrt2 * (a - 1.0f);
            ch.m2 = a * a - 1.0f;
            break;
        case kHighShelf:
            svfSetSection(ch.sec, t * std::sqrt(double(a)), sqrt2);
            ch.m0 = a * a;
            ch.m1 = sqrt2 * (1.0f - a) * a;
            ch.m2 = 1.0f - a * a;
            break;
        case kLowShelf6: ch.m2 = dbToGainPow(12.0f * u) - 1.0f; break;
        case kHighShelf6: {
            const float g = dbToGainPow(12.0f * u);
            ch.m0 = g;
            ch.m2 = 1.0f - g;
            break;
        }
        case kBand: {
            const float d = std::clamp(ctx.drive, 0.0f, 1.0f);
            const float q = 0.5f + 9.5f * d * d;
            // At the centre the band pass has gain 1 / k, so m1 adds a * a - 1 and the peak gain
            // is exactly a * a, whatever the width.
            const float k = 1.0f / (q * a);
            svfSetSection(ch.sec, t, k);
            ch.m1 = (a * a - 1.0f) * k;
            break;
        }
        case kAir: {
            // Boosts only, from 0 to 15 dB, with the corner held at 4000 Hz or above.
            const float air = dbToRootGainPow(15.0f * r);
            const float k = 1.6666666f;
            svfSetSection(ch.sec, std::sqrt(double(air)) * prewarpTan(std::max(f, 4000.0), rate), k);
            ch.m0 = air * air;
            ch.m1 = k * (1.0f - air) * air;
            ch.m2 = 1.0f - air * air;
            break;
        }
        default: // add bass
            // The low pass is added to the untouched input, doubling the level at DC; resonance
            // only sharpens the corner.
            svfSetSection(ch.sec, t, 1.0f / (0.6f + 1.4f * r));
            ch.m2 = 1.0f;
            break;
        }
    }
}

void eqRun(Slot& slot, float* left, float* right, int count)
{
    const bool onePole = usesOnePole(slot.def->variant);
    float* io[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        EqChannel& ch = slot.st.eq.ch[c];
        float* x = io[c];
        if (onePole) {
            for (int i = 0; i < count; ++i)
                x[i] = ch.m0 * x[i] + ch.m2 * ch.lp.lp(x[i]);
        } else {
            for (int i = 0; i < count; ++i) {
                float bp, lp;
                svfTick(ch.sec, x[i], bp, lp);
                x[i] = ch.m0 * x[i] + ch.m1 * bp + ch.m2 * lp;
            }
        }
    }
}

} // namespace vtl::filter
