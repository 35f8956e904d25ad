/*
 * Shapes stereo audio with five parallel resonant band passes per channel whose weighted sum
 * imitates a sung vowel. formantUpdate turns the slot's controls into section coefficients,
 * weights and one output gain in the slot's formant state; formantRun reads that state to process
 * the audio in place, so an update has to come first. Variants below 5 hold one bass vowel and
 * slide it with the cutoff, while the rest morph through the five vowels of the voice their
 * variant selects.
 */
#include "mod/FilterFormant.h"

#include "core/Decibels.h"
#include "mod/FilterSlot.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::filter {

namespace {

// Indexed by voice, then by vowel. The morph blends neighbouring vowel rows, so their order sets
// the path of the sweep.
constexpr FormantSet kSets[4][5] = {
    {
        // bass
        {{600, 1040, 2250, 2450, 2750}, {0, -7, -9, -9, -20}, {60, 70, 110, 120, 130}},
        {{400, 1620, 2400, 2800, 3100}, {0, -12, -9, -12, -18}, {40, 80, 100, 120, 120}},
        {{250, 1750, 2600, 3050, 3340}, {0, -30, -16, -22, -28}, {60, 90, 100, 120, 120}},
        {{400, 750, 2400, 2600, 2900}, {0, -11, -21, -20, -40}, {40, 80, 100, 120, 120}},
        {{350, 600, 2400, 2675, 2950}, {0, -20, -32, -28, -36}, {40, 80, 100, 120, 120}},
    },
    {
        // tenor
        {{650, 1080, 2650, 2900, 3250}, {0, -6, -7, -8, -22}, {80, 90, 120, 130, 140}},
        {{400, 1700, 2600, 3200, 3580}, {0, -14, -12, -14, -20}, {70, 80, 100, 120, 120}},
        {{290, 1870, 2800, 3250, 3540}, {0, -15, -18, -20, -30}, {40, 90, 100, 120, 120}},
        {{400, 800, 2600, 2800, 3000}, {0, -10, -12, -12, -26}, {40, 80, 100, 120, 120}},
        {{350, 600, 2700, 2900, 3300}, {0, -20, -17, -14, -26}, {40, 60, 100, 120, 120}},
    },
    {
        // alto
        {{800, 1150, 2800, 3500, 4950}, {0, -4, -20, -36, -60}, {80, 90, 120, 130, 140}},
        {{400, 1600, 2700, 3300, 4950}, {0, -24, -30, -35, -60}, {60, 80, 120, 150, 200}},
        {{350, 1700, 2700, 3700, 4950}, {0, -20, -30, -36, -60}, {50, 100, 120, 150, 200}},
        {{450, 800, 2830, 3500, 4950}, {0, -9, -16, -28, -55}, {70, 80, 100, 130, 135}},
        {{325, 700, 2530, 3500, 4950}, {0, -12, -30, -40, -64}, {50, 60, 170, 180, 200}},
    },
    {
        // soprano
        {{800, 1150, 2900, 3900, 4950}, {0, -6, -32, -20, -50}, {80, 90, 120, 130, 140}},
        {{350, 2000, 2800, 3600, 4950}, {0, -20, -15, -40, -56}, {60, 100, 120, 150, 200}},
        {{270, 2140, 2950, 3900, 4950}, {0, -12, -26, -26, -44}, {60, 90, 100, 120, 120}},
        {{450, 800, 2830, 3800, 4950}, {0, -11, -22, -22, -50}, {40, 80, 100, 120, 120}},
        {{325, 700, 2700, 3800, 4950}, {0, -16, -35, -40, -60}, {50, 60, 170, 180, 200}},
    },
};

// Values 0 to 4 belong to the fixed vowels, where the variant is itself the vowel index;
// formantUpdate separates the two kinds by comparing with kVowelMorph.
enum FormantVariant : int { kVowelMorph = 5, kVowelWide = 6, kGrowl = 7, kSoprano = 8, kTenor = 9, kAlto = 10 };

int voiceOf(int variant)
{
    switch (variant) {
    case kSoprano: return 3;
    case kTenor: return 1;
    case kAlto: return 2;
    default: return 0;
    }
}

float widthFactor(int variant)
{
    return variant == kVowelWide ? 2.0f : variant == kGrowl ? 0.6f : 1.0f;
}

} // namespace

const FormantSet& formantTable(int voice, int vowel)
{
    return kSets[std::clamp(voice, 0, 3)][std::clamp(vowel, 0, 4)];
}

void formantUpdate(Slot& slot, const Ctx& ctx)
{
    FormantState& st = slot.st.formant;
    const int variant = slot.def->variant;
    const double rate = ctx.rate;
    // Resonance narrows the five bands together: before widthFactor the scale falls from 2 at res
    // 0 to about 0.35 at res 1.
    const float e = std::exp2(1.0f - 2.5f * std::clamp(ctx.res, 0.0f, 1.0f)) * widthFactor(variant);
    // Narrower bands get more gain, from 1 at res 0 to about 2.4 at res 1 for a plain type. The
    // floor of 1 keeps the doubled width of kVowelWide from lowering the level.
    st.gain = std::clamp(std::sqrt(2.0f / e), 1.0f, 4.0f) * (variant == kGrowl ? 0.8f : 1.0f);
    const int voice = voiceOf(variant);
    for (int c = 0; c < 2; ++c) {
        const float n = std::clamp(ctx.norm[c], 0.0f, 1.0f);
        FormantSet set;
        float shift = 1.0f;
        if (variant < kVowelMorph) {
            set = formantTable(voice, variant);
            // One octave down at n = 0, unshifted at 0.5, one octave up at 1.
            shift = std::exp2(2.0f * (n - 0.5f));
        } else {
            const float p = n * 4.0f;
            // n = 0.6 gives p = 2.4, so j = 2 and t = 0.4, between i and o. The limit of 3 makes n
            // = 1 end at t = 1 on the last vowel instead of reading past it.
            const int j = std::min(int(p), 3);
            const float t = p - float(j);
            const FormantSet& a = formantTable(voice, j);
            const FormantSet& b = formantTable(voice, j + 1);
            for (int i = 0; i < kFormants; ++i) {
                // Frequencies blend by ratio, so equal steps of t are equal musical intervals:
                // halfway from 600 to 400 Hz is about 490. Gains in dB and widths blend linearly.
                set.freq[i] = a.freq[i] * std::pow(b.freq[i] / a.freq[i], t);
                set.gainDb[i] = a.gainDb[i] + (b.gainDb[i] - a.gainDb[i]) * t;
                set.width[i] = a.width[i] + (b.width[i] - a.width[i]) * t;
            }
        }
        FormantChannel& ch = st.ch[c];
        for (int i = 0; i < kFormants; ++i) {
            const double f = std::min(0.45 * rate, double(shift * set.freq[i]));
            const double g = prewarpTan(f, rate);
            // The shift cancels out unless f was capped, so a moved vowel keeps the Q of its
            // bands. Bass a at res 0 gives 600 / (2 * 60) = 5 for its first formant.
            const double q = f / (double(e) * shift * set.width[i]);
            // k is 1 / q held between 0.0125 and 2, and both limits join on without a jump.
            const float k = q < 0.5 ? 2.0f : float(1.0 / std::min(q, 80.0));
            svfSetSection(ch.sec[i], g, k);
            ch.weight[i] = set.gainDb[i] <= -120.0f ? 0.0f : k * dbToGainPow(set.gainDb[i]);
        }
    }
}

void formantRun(Slot& slot, float* left, float* right, int count)
{
    FormantState& st = slot.st.formant;
    const bool growl = slot.def->variant == kGrowl;
    float* io[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        FormantChannel& ch = st.ch[c];
        float* x = io[c];
        for (int i = 0; i < count; ++i) {
            float sum = 0.0f;
            for (int j = 0; j < kFormants; ++j) {
                float bp, lp;
                svfTick(ch.sec[j], x[i], bp, lp);
                sum += ch.weight[j] * bp;
            }
            // x[i] is overwritten only after the five sections have read it. Growl saturates the
            // sum, bending loud output towards 1.2.
            x[i] = growl ? 1.2f * tanhApprox(1.25f * st.gain * sum) : st.gain * sum;
        }
    }
}

} // namespace vtl::filter
