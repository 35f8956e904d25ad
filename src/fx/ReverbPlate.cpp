// The Plate and Digital types: a figure-eight tank of two all-pass and
// delay halves fed through four input diffusers.
#include "fx/ReverbEffect.h"

#include <cstring>

namespace vtl::fx::reverb {

namespace {

// The output taps at scale 1, left then right, in the order `plate` sums
// them (tapRing names their rings), and whether each adds or subtracts.
constexpr float kTapAt[2][7] = {{266, 2974, 1913, 1996, 1990, 187, 1066}, {353, 3627, 1228, 2673, 2111, 335, 121}};
constexpr bool kTapAdds[7] = {true, true, false, true, false, false, false};
// The input diffusers' delays, before the factor 0.7 and the scale.
constexpr float kInDelay[4] = {142.0f, 107.0f, 379.0f, 277.0f};

} // namespace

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
    plateBw = flush(plateBw + bandwidth * ((nL + nR) / 2.0f - plateBw));
    float x = plateBw;
    for (int j = 0; j < 4; ++j)
        x = allpass(plateIn[j], x, kInDelay[j] * 0.7f * plateScale, j < 2 ? earlyDiff : 0.83f * earlyDiff);
    plateTank(x, erL, erR, outL, outR);
}

bool Reverb::plateInputAhead(int n) const noexcept
{
    for (int j = 0; j < 4; ++j)
        if (!readsAhead(plateIn[j], kInDelay[j] * 0.7f * plateScale, n))
            return false;
    return true;
}

void Reverb::plateInput(int n, const Lanes* dL, const Lanes* dR, const Lanes* erL, const Lanes* erR,
                        float* x) noexcept
{
    // The band limit sample by sample, then each diffuser over the call.
    const int groups = (n + 3) / 4;
    Lanes in[kChunk / 4], v[kChunk / 4], u[kChunk / 4];
    for (int g = 0; g < groups; ++g)
        in[g] = ((dL[g] + 0.3f * erL[g]) + (dR[g] + 0.3f * erR[g])) / 2.0f;
    for (int j = 0; j < n; ++j) {
        plateBw = flush(plateBw + bandwidth * (in[j / 4][j % 4] - plateBw));
        in[j / 4][j % 4] = plateBw;
    }
    for (int k = 0; k < 4; ++k) {
        const Lanes coef = Lanes{} + (k < 2 ? earlyDiff : 0.83f * earlyDiff);
        readAhead(plateIn[k], kInDelay[k] * 0.7f * plateScale, n, v);
        for (int g = 0; g < groups; ++g) {
            u[g] = flushBelow(in[g] + coef * v[g], 1e-20f);
            in[g] = v[g] - coef * u[g];
        }
        writeCall(plateIn[k], u, n);
    }
    std::memcpy(x, in, sizeof(float) * size_t(n));
}

void Reverb::plateTank(float x, float erL, float erR, float& outL, float& outR) noexcept
{
    const float v = plateScale;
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
    if (plateAhead) {
        outL = erL * erLevel;
        outR = erR * erLevel;
        return;
    }
    float sum[2];
    for (int side = 0; side < 2; ++side) {
        sum[side] = linear(tapRing(side, 0), kTapAt[side][0] * v);
        for (int k = 1; k < 7; ++k) {
            const float x = linear(tapRing(side, k), kTapAt[side][k] * v);
            sum[side] = kTapAdds[k] ? sum[side] + x : sum[side] - x;
        }
    }
    outL = 0.95f * sum[0] + erL * erLevel;
    outR = 0.95f * sum[1] + erR * erLevel;
}

const DelayLine& Reverb::tapRing(int side, int k) const noexcept
{
    const int h = k < 4 ? 1 - side : side;
    const int ring = k < 4 ? std::min(k, 3) : k - 3; // 0 and 1: delay 1, 2: allpass 2, 3: delay 2
    return ring <= 1 ? plateDelay1[h] : ring == 2 ? plateAp2[h] : plateDelay2[h];
}

bool Reverb::plateTapsAhead(int n) const noexcept
{
    // Every tap's two slots must lie clear of the call's n writes.
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 7; ++k)
            if (!(kTapAt[side][k] * plateScale + float(n + 2) <= float(tapRing(side, k).mask - 2)))
                return false;
    return true;
}

void Reverb::plateTaps(int n, float* outL, float* outR) const noexcept
{
    // `plate`'s tap sums for every sample of the call, four samples to a
    // vector: each ring took the call's n writes after its slot `start`.
    const int groups = (n + 3) / 4;
    float* out[2] = {outL, outR};
    for (int side = 0; side < 2; ++side) {
        Lanes sum[kChunk / 4], x[kChunk / 4];
        for (int k = 0; k < 7; ++k) {
            const DelayLine& line = tapRing(side, k);
            const auto start = uint32_t(line.writePos - n) & uint32_t(line.mask);
            linearAhead(line, kTapAt[side][k] * plateScale, n, start, k == 0 ? sum : x);
            if (k > 0)
                for (int q = 0; q < groups; ++q)
                    sum[q] = kTapAdds[k] ? sum[q] + x[q] : sum[q] - x[q];
        }
        for (int q = 0; q < groups; ++q) {
            const Lanes o = 0.95f * sum[q] + loadLanes(out[side] + 4 * q);
            std::memcpy(out[side] + 4 * q, &o, sizeof o);
        }
    }
}

} // namespace vtl::fx::reverb
