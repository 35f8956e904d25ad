/*
 * Runs a small reverb per channel: feedback combs in parallel, their sum through two series
 * all-passes, then a mix with the direct signal. reverbInit carves the delay lines and has to come
 * first, since reverbUpdate limits the comb delays to the carved sizes; reverbRun then uses the
 * coefficients of the last update. Two variants filter the input and keep their comb lengths,
 * while the others let the cutoff stretch or shrink six combs.
 */
#include "mod/FilterReverb.h"

#include "mod/FilterSlot.h"

#include <cmath>

namespace vtl::filter {

namespace {

enum ReverbVariant : int { kFilter, kFilter2, kDark, kMetal };

constexpr float kFourCombMs[4] = {7.3f, 9.1f, 11.7f, 13.3f};
constexpr float kFilter2Mult[6] = {1.0f, 1.13f, 1.27f, 1.41f, 1.6f, 1.83f};
constexpr float kMetalMult[6] = {1.0f, 1.37f, 1.79f, 2.23f, 2.91f, 3.31f};
constexpr double kRightOffsetMs = 0.37;

// Feedback and wet level at res 0 and their rise to res 1, all-pass gain and
// comb damping corner, by variant.
struct ReverbTuning {
    float fb, fbPerRes, wet, wetPerRes, apGain;
    double dampHz; // 0: undamped
};
// Rows follow ReverbVariant. Feedback at full res stays under 1 in each row, 0.98 at the highest,
// so the combs die away.
constexpr ReverbTuning kTunings[4] = {
    {0.55f, 0.4f, 0.2f, 0.45f, 0.6f, 6000.0},
    {0.4f, 0.55f, 0.3f, 0.5f, 0.5f, 9000.0},
    {0.5f, 0.4f, 0.2f, 0.45f, 0.6f, 2500.0},
    {0.7f, 0.28f, 0.4f, 0.5f, 0.5f, 0.0},
};

bool fourCombs(int variant)
{
    return variant == kFilter || variant == kDark;
}

const float* multipliers(int variant)
{
    return variant == kMetal ? kMetalMult : kFilter2Mult;
}

// Whole samples in t milliseconds, truncated.
int ms(double rate, double t)
{
    return int(rate * t / 1000.0);
}

// A line read its full length back, so that it delays by its nominal length.
inline float readFull(const Delay& line)
{
    return line.read(line.size - 1);
}

} // namespace

void reverbInit(Slot& slot)
{
    const int v = slot.def->variant;
    const double rate = slot.rate;
    for (int c = 0; c < 2; ++c) {
        ReverbChannel& ch = slot.st.reverb.ch[c];
        const double o = c == 0 ? 0.0 : kRightOffsetMs;
        if (fourCombs(v)) {
            // One slot more than the delay, because readFull looks size - 1 back: 7.3 ms at 48 kHz
            // is 350 samples in a line of 351.
            for (int j = 0; j < 4; ++j)
                ch.comb[j] = carveLine(slot, c, ms(rate, o + kFourCombMs[j]) + 1);
            ch.allpass[0] = carveLine(slot, c, ms(rate, 2.9 + o / 2.0) + 1);
            ch.allpass[1] = carveLine(slot, c, ms(rate, 1.7) + 1);
        } else {
            // The comb size reached at norm 0. It has to match the starting sizes in reverbUpdate,
            // which clamps a delay too long for its line.
            const double base = v == kMetal ? 6.0 : 12.0;
            for (int j = 0; j < kReverbMaxCombs; ++j)
                ch.comb[j] = carveLine(slot, c, ms(rate, base * double(multipliers(v)[j]) + o) + 8);
            ch.allpass[0] = carveLine(slot, c, ms(rate, o + 1.3) + 1);
            ch.allpass[1] = carveLine(slot, c, ms(rate, 0.7) + 1);
        }
    }
}

void reverbUpdate(Slot& slot, const Ctx& ctx)
{
    ReverbState& st = slot.st.reverb;
    const int v = slot.def->variant;
    const double rate = ctx.rate;
    const float r = std::clamp(ctx.res, 0.0f, 1.0f);
    const ReverbTuning& t = kTunings[std::clamp(v, 0, 3)];
    st.combFb = t.fb + t.fbPerRes * r;
    st.wetLevel = t.wet + t.wetPerRes * r;
    st.apGain = t.apGain;
    const float dampCoef = onePoleCoef(std::min(0.4 * rate, t.dampHz), rate);
    for (int c = 0; c < 2; ++c) {
        ReverbChannel& ch = st.ch[c];
        for (OnePole& d : ch.damp)
            d.c = dampCoef;
        if (fourCombs(v)) {
            const double f = v == kDark ? 0.5 * ctx.freqHz[c] : ctx.freqHz[c];
            // Damping falls with res to 0.21, or to 0.51 for the dark variant, whose low pass also
            // sits an octave lower.
            const float k = std::numbers::sqrt2_v<float> - (v == kDark ? 0.9f : 1.2f) * r;
            svfSetSection(ch.input, prewarpTan(f, rate), k);
            continue;
        }
        // A higher cutoff makes a smaller room: norm 0 to 1 takes 12 ms down to 0.75 ms, and 6 ms
        // to about 0.61 ms for the metal variant.
        const double size = v == kMetal ? 6.0 * std::exp2(-3.3 * ctx.norm[c]) : 12.0 * std::exp2(-4.0 * ctx.norm[c]);
        const double o = c == 0 ? 0.0 : kRightOffsetMs;
        for (int j = 0; j < kReverbMaxCombs; ++j) {
            const double d = rate * (size * double(multipliers(v)[j]) + o) / 1000.0;
            ch.combDelay[j] = float(std::clamp(d, 2.0, double(ch.comb[j].size - 2)));
        }
    }
}

void reverbRun(Slot& slot, float* left, float* right, int count)
{
    ReverbState& st = slot.st.reverb;
    const int v = slot.def->variant;
    const bool four = fourCombs(v);
    const int combs = four ? 4 : kReverbMaxCombs;
    const bool damped = v != kMetal;
    const float apIn = four ? 0.3f : 0.25f;
    float* io[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        ReverbChannel& ch = st.ch[c];
        float* x = io[c];
        for (int i = 0; i < count; ++i) {
            float u = x[i];
            if (four) {
                float bp, lp;
                svfTick(ch.input, x[i], bp, lp);
                u = lp;
            }
            float sum = 0.0f;
            for (int j = 0; j < combs; ++j) {
                float z = four ? readFull(ch.comb[j]) : ch.comb[j].readLin(ch.combDelay[j]);
                if (damped)
                    z = ch.damp[j].lp(z);
                // Saturation bounds the loop near 4 while quiet signals pass almost unchanged.
                ch.comb[j].write(flushTiny(4.0f * tanhApprox((st.combFb * z + u) / 4.0f)));
                sum += z;
            }
            float a = apIn * sum;
            // The same gain in both paths, with opposite signs, keeps the level flat across
            // frequency and only smears the echoes in time.
            for (Delay& line : ch.allpass) {
                const float z = readFull(line);
                const float w = a - st.apGain * z;
                line.write(flushTiny(w));
                a = z + st.apGain * w;
            }
            // Four-comb types keep the filtered input at full level; the others lower the dry part
            // as wet rises, to 0.6 at wet 0.8.
            x[i] = four ? u + st.wetLevel * a : x[i] * (1.0f - 0.5f * st.wetLevel) + st.wetLevel * a;
        }
    }
}

} // namespace vtl::filter
