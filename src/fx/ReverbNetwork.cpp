// The Hall, Room, Vintage, Basin and Shimmer types: sixteen modulated
// feedback lines with all-passes, damping and a Hadamard mix.
#include "fx/ReverbEffect.h"

namespace vtl::fx::reverb {

void Reverb::controlNetwork(const Voice& V, float Z, float rts, float rth) noexcept
{
    const float sr = sampleRate;
    for (int i = 0; i < 16; ++i) {
        lineLength[i] = kLineMs[i] * 0.001f * sr;
        apLength[i] = kApMs[i] * 0.001f * sr * Z;
    }
    if (freezeOn) {
        std::fill(std::begin(lineGain), std::end(lineGain), 1.0f);
        std::fill(std::begin(lineDamp), std::end(lineDamp), 0.0f);
        shimmerAmount = 0.0f;
    } else {
        // Four lines at a time: the loop gains and their high-frequency ratios.
        for (int g0 = 0; g0 < 16; g0 += 4) {
            float gains[4], highs[4];
            for (int j = 0; j < 4; ++j) {
                const float loop = apLength[g0 + j] + lineLength[g0 + j] * Z;
                gains[j] = -3.0f * loop / rts;
                highs[j] = -3.0f * loop / rth;
            }
            for (int j = 0; j < 4; ++j) {
                gains[j] = std::pow(10.0f, gains[j]);
                highs[j] = std::pow(10.0f, highs[j]);
            }
            for (int j = 0; j < 4; ++j) {
                const float r = std::min(highs[j] / std::max(gains[j], 1e-6f), 1.0f);
                lineGain[g0 + j] = gains[j];
                lineDamp[g0 + j] = (1.0f - r) / (1.0f + r);
            }
        }
        shimmerAmount = std::min(1.4f * V.shimmerAmount, 0.8f);
    }
    shimmerDry = std::sqrt(1.0f - shimmerAmount * shimmerAmount);
    ratio1 = std::exp2(V.shimmerSemis1 / 12.0f);
    voice2On = V.shimmerSemis2 != 0.0f;
    ratio2 = std::exp2(V.shimmerSemis2 / 12.0f);
}

void Reverb::network(float nL, float nR, float erL, float erR, float& outL, float& outR) noexcept
{
    if (grit > 0.0f) {
        const float q = std::exp2(16.0f - 8.0f * grit);
        nL = quantise(nL, q);
        nR = quantise(nR, q);
    }
    const float Z = sizeRamp.advance();
    // Every ring's read as `before` makes it, in passes over arrays: the
    // positions, the scalar loads, then the arithmetic of all 32 at once.
    const float* store = netStore.data();
    const auto pos = uint32_t(netCount); // the masks keep its low bits
    auto ago = [&](int ring, int d) {
        return store[size_t(netStart[ring]) + ((pos - uint32_t(d)) & uint32_t(netMask[ring]))];
    };
    alignas(16) float read[32];
    if (freezeOn) {
        for (int i = 0; i < 16; ++i) {
            (void)modOffset[i].advance();
            read[i] = ago(i, std::clamp(int(std::lround(lineLength[i] * Z)), 1, netMask[i]));
            read[16 + i] = ago(16 + i, std::clamp(int(std::lround(apLength[i])), 1, netMask[16 + i]));
        }
    } else {
        alignas(16) float d[32], t[32], s0[32], s1[32], s2[32], s3[32], newest[32];
        alignas(16) int k[32];
        for (int i = 0; i < 16; ++i) {
            d[i] = lineLength[i] * Z + modOffset[i].advance();
            d[16 + i] = apLength[i];
        }
        for (int i = 0; i < 32; ++i) {
            const float p = std::clamp(d[i] - 1.0f, 1.0f, netTop[i]);
            k[i] = int(p);
            t[i] = p - float(k[i]);
        }
        for (int i = 0; i < 32; ++i) {
            s0[i] = ago(i, k[i]);
            s1[i] = ago(i, k[i] + 1);
            s2[i] = ago(i, k[i] + 2);
            s3[i] = ago(i, k[i] + 3);
            newest[i] = ago(i, 1);
        }
        alignas(16) float c[32];
        for (int i = 0; i < 32; ++i)
            c[i] = s1[i]
                + t[i]
                    * (0.5f * (s2[i] - s0[i])
                       + t[i]
                           * (s0[i] - 2.5f * s1[i] + 2.0f * s2[i] - 0.5f * s3[i]
                              + t[i] * (0.5f * (s3[i] - s0[i]) + 1.5f * (s1[i] - s2[i]))));
        for (int i = 0; i < 32; ++i)
            read[i] = d[i] >= 1.0f ? c[i] : newest[i];
    }
    alignas(16) float y[16], u[16];
    for (int i = 0; i < 16; ++i) {
        const float m = read[i], a = read[16 + i];
        u[i] = flush(lateDiff * a + m);
        const float v = a - lateDiff * u[i];
        lineDampState[i] = flush(v + lineDamp[i] * (lineDampState[i] - v));
        y[i] = lineGain[i] * lineDampState[i];
    }
    float* ring = netStore.data();
    for (int i = 0; i < 16; ++i)
        ring[size_t(netStart[16 + i]) + (pos & uint32_t(netMask[16 + i]))] = u[i];
    if (shimmerAmount > 0.0f)
        for (int i = 0; i < 8; ++i)
            y[i] = shimmer(i, y[i], voice2On && i >= 4 ? ratio2 : ratio1);
    float h[16];
    std::copy(std::begin(y), std::end(y), h);
    for (int len = 1; len < 16; len *= 2)
        for (int i = 0; i < 16; i += 2 * len)
            for (int j = i; j < i + len; ++j) {
                const float a = h[j], b = h[j + len];
                h[j] = a + b;
                h[j + len] = a - b;
            }
    const float eL = 0.5f * nL, eR = -0.5f * nR;
    const float e[16] = {eL, eR, eL, eR, eL, eR, eL, eR, -eL, -eR, -eL, -eR, -eL, -eR, -eL, -eR};
    alignas(16) float w[16];
    for (int k = 0; k < 16; ++k)
        w[k] = flush(0.25f * h[k] + e[k]);
    for (int k = 0; k < 16; ++k)
        ring[size_t(netStart[k]) + (pos & uint32_t(netMask[k]))] = w[k];
    ++netCount;
    const float g = type == kRoom ? 0.45f : type == kVintage ? 0.5f : 0.35f;
    constexpr float sL[16] = {1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1};
    constexpr float sR[16] = {1, 1, -1, -1, 1, 1, -1, -1, -1, -1, 1, 1, -1, -1, 1, 1};
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 16; ++i) {
        l += sL[i] * y[i];
        r += sR[i] * y[i];
    }
    outL = g * l + erL * erLevel;
    outR = g * r + erR * erLevel;
}

} // namespace vtl::fx::reverb
