// The Plate and Digital types: a figure-eight tank of two all-pass and
// delay halves fed through four input diffusers.
#include "fx/ReverbEffect.h"

namespace vtl::fx::reverb {

void Reverb::controlPlate(const Voice& V, float Z, float rts, float rth) noexcept
{
    const auto& k = smoother.smoothed;
    const float sr = sampleRate;
    const float v = sr / 29761.0f * Z;
    plateScale = v;
    if (freezeOn) {
        plateDecay = 1.0f;
        plateDamp = 0.0f;
    } else {
        const float e = -3.0f * 10645.0f * 0.5f * v;
        plateDecay = std::pow(10.0f, e / rts);
        const float r = std::min(std::pow(10.0f, e / rth) / std::max(plateDecay, 1e-6f), 1.0f);
        plateDamp = (1.0f - r) / (1.0f + r);
    }
    plateDd1 = std::clamp(k[7] * 0.7f * V.lateDiffMul, 0.0f, 0.75f);
    plateDd2 = std::clamp(k[7] * 0.5f * V.lateDiffMul, 0.0f, 0.6f);
    bandwidth = 1.0f
        - std::exp(-2.0f * std::numbers::pi_v<float> * std::min(0.49f * sr, std::min(1.2f * V.highCutHz, 0.45f * sr))
                   / sr);
    shimmerAmount = freezeOn ? 0.0f : V.shimmerAmount;
    shimmerDry = std::sqrt(1.0f - shimmerAmount * shimmerAmount);
    ratio1 = std::exp2(V.shimmerSemis1 / 12.0f);
    voice2On = false;
}

void Reverb::plate(float nL, float nR, float erL, float erR, float& outL, float& outR) noexcept
{
    const float v = plateScale;
    plateBw = flush(plateBw + bandwidth * ((nL + nR) / 2.0f - plateBw));
    float x = plateBw;
    const float inDelay[4] = {142.0f, 107.0f, 379.0f, 277.0f};
    for (int j = 0; j < 4; ++j)
        x = allpass(plateIn[j], x, inDelay[j] * 0.7f * v, j < 2 ? earlyDiff : 0.83f * earlyDiff);
    const float o[2] = {modOffset[0].advance(), modOffset[1].advance()};
    constexpr float kAp1[2] = {672.0f, 908.0f}, kDelay1[2] = {4453.0f, 4217.0f}, kAp2[2] = {1800.0f, 2656.0f},
                    kDelay2[2] = {3720.0f, 3163.0f};
    float halves[2];
    for (int h = 0; h < 2; ++h) {
        const float a = x + plateOut[1 - h];
        float r = freezeOn ? plateAp1[h].ago(std::max(int(std::lround(kAp1[h] * v)), 1))
                           : before(plateAp1[h], kAp1[h] * v + o[h]);
        float u = flush(a - plateDd1 * r);
        plateAp1[h].write(u);
        float out = r + plateDd1 * u;
        plateDelay1[h].write(flush(out));
        r = freezeOn ? plateDelay1[h].ago(std::min(int(std::lround(kDelay1[h] * v)) + 1, plateDelay1[h].mask))
                     : linear(plateDelay1[h], kDelay1[h] * v);
        plateZ[h] = flush(r + plateDamp * (plateZ[h] - r));
        float y = plateZ[h] * plateDecay;
        if (h == 0 && shimmerAmount > 0.0f)
            y = shimmer(0, y, ratio1);
        r = freezeOn ? plateAp2[h].ago(std::max(int(std::lround(kAp2[h] * v)), 1)) : before(plateAp2[h], kAp2[h] * v);
        u = flush(y + plateDd2 * r);
        plateAp2[h].write(u);
        out = r - plateDd2 * u;
        plateDelay2[h].write(flush(out));
        r = freezeOn ? plateDelay2[h].ago(std::min(int(std::lround(kDelay2[h] * v)) + 1, plateDelay2[h].mask))
                     : linear(plateDelay2[h], kDelay2[h] * v);
        halves[h] = r * plateDecay;
    }
    plateOut[0] = flush(halves[0]);
    plateOut[1] = flush(halves[1]);
    auto tap = [v](const DelayLine& line, float at) { return linear(line, at * v); };
    const float l = 0.95f
        * (tap(plateDelay1[1], 266) + tap(plateDelay1[1], 2974) - tap(plateAp2[1], 1913) + tap(plateDelay2[1], 1996)
           - tap(plateDelay1[0], 1990) - tap(plateAp2[0], 187) - tap(plateDelay2[0], 1066));
    const float r = 0.95f
        * (tap(plateDelay1[0], 353) + tap(plateDelay1[0], 3627) - tap(plateAp2[0], 1228) + tap(plateDelay2[0], 2673)
           - tap(plateDelay1[1], 2111) - tap(plateAp2[1], 335) - tap(plateDelay2[1], 121));
    outL = l + erL * erLevel;
    outR = r + erR * erLevel;
}

} // namespace vtl::fx::reverb
