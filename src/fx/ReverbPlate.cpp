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
// The tank's allpasses and delays per half at scale 1.
constexpr float kAp1[2] = {672.0f, 908.0f}, kDelay1[2] = {4453.0f, 4217.0f}, kAp2[2] = {1800.0f, 2656.0f},
                kDelay2[2] = {3720.0f, 3163.0f};

// `before(line, d[j])` for the samples 0 .. n - 1 of a call whose writes
// start at the ring's present slot, four samples to a vector; each read
// lies at least n back.
void cubicAheadAt(const DelayLine& line, const float* d, int n, Lanes* v) noexcept
{
    const auto m = uint32_t(line.mask);
    const float* ring = line.buffer.data();
    const Lanes top = Lanes{} + float(line.mask - 2);
    for (int j = 0; j < n; j += 4) {
        Lanes dj = {};
        std::memcpy(&dj, d + j, sizeof(float) * size_t(std::min(4, n - j)));
        const Lanes p = maxLanes(Lanes{} + 1.0f, minLanes(top, dj - 1.0f));
        const LaneBits k = __builtin_convertvector(p, LaneBits);
        const Lanes t = p - __builtin_convertvector(k, Lanes);
        // Sample j + l reads ago(k + c) at slot writePos + j + l - k - c.
        auto at = [&](int l, int c) {
            return ring[(uint32_t(line.writePos + j + l) - uint32_t(k[l]) - uint32_t(c)) & m];
        };
        const Lanes s0 = {at(0, 0), at(1, 0), at(2, 0), at(3, 0)}, s1 = {at(0, 1), at(1, 1), at(2, 1), at(3, 1)};
        const Lanes s2 = {at(0, 2), at(1, 2), at(2, 2), at(3, 2)}, s3 = {at(0, 3), at(1, 3), at(2, 3), at(3, 3)};
        v[j / 4] = cubicLanes(s0, s1, s2, s3, t);
    }
}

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
    setShimmerSteps(1);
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

void Reverb::plateInput(int n, const Lanes* dL, const Lanes* dR, const Lanes* erL, const Lanes* erR, float* x) noexcept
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

void Reverb::plateTanks(int n, const float* x, const Lanes* erL, const Lanes* erR, float* outL, float* outR) noexcept
{
    // Every read of the tank lies at least n back unless frozen: then all
    // are made first, four samples to a vector, and the samples run on them.
    const float v = plateScale;
    bool ahead = !freezeOn;
    Ramp offset[2] = {modOffset[0], modOffset[1]};
    alignas(16) float d[2][kChunk];
    for (int j = 0; j < n; ++j)
        for (int h = 0; h < 2; ++h) {
            d[h][j] = kAp1[h] * v + offset[h].advance();
            ahead = ahead && readsAhead(plateAp1[h], d[h][j], n);
        }
    for (int h = 0; h < 2; ++h)
        ahead = ahead && readsAhead(plateAp2[h], kAp2[h] * v, n)
            && std::clamp(kDelay1[h] * v, 0.0f, float(plateDelay1[h].mask - 2)) >= float(n)
            && std::clamp(kDelay2[h] * v, 0.0f, float(plateDelay2[h].mask - 2)) >= float(n);
    if (!ahead) {
        for (int j = 0; j < n; ++j)
            plateTank(x[j], erL[j / 4][j % 4], erR[j / 4][j % 4], outL[j], outR[j]);
        return;
    }
    modOffset[0] = offset[0];
    modOffset[1] = offset[1];
    Lanes r[2][4][kChunk / 4]; // per half: allpass 1, delay 1, allpass 2, delay 2
    for (int h = 0; h < 2; ++h) {
        cubicAheadAt(plateAp1[h], d[h], n, r[h][0]);
        linearAhead(plateDelay1[h], kDelay1[h] * v, n, uint32_t(plateDelay1[h].writePos), r[h][1]);
        readAhead(plateAp2[h], kAp2[h] * v, n, r[h][2]);
        linearAhead(plateDelay2[h], kDelay2[h] * v, n, uint32_t(plateDelay2[h].writePos), r[h][3]);
    }
    for (int j = 0; j < n; ++j) {
        const int g = j / 4, l = j % 4;
        const float reads[8] = {r[0][0][g][l], r[0][1][g][l], r[0][2][g][l], r[0][3][g][l],
                                r[1][0][g][l], r[1][1][g][l], r[1][2][g][l], r[1][3][g][l]};
        plateTank(x[j], erL[g][l], erR[g][l], outL[j], outR[j], reads);
    }
}

void Reverb::plateTank(float x, float erL, float erR, float& outL, float& outR, const float* reads) noexcept
{
    const float v = plateScale;
    float o[2] = {};
    if (reads == nullptr) {
        o[0] = modOffset[0].advance();
        o[1] = modOffset[1].advance();
    }
    // The reads as the tank makes them, or made ahead.
    auto read = [&](int h, int k, auto make) { return reads != nullptr ? reads[4 * h + k] : make(); };
    float halves[2];
    for (int h = 0; h < 2; ++h) {
        const float a = x + plateOut[1 - h];
        float r = read(h, 0, [&] {
            return freezeOn ? plateAp1[h].ago(std::max(int(std::lround(kAp1[h] * v)), 1))
                            : before(plateAp1[h], kAp1[h] * v + o[h]);
        });
        float u = flush(a - plateDd1 * r);
        plateAp1[h].write(u);
        float out = r + plateDd1 * u;
        plateDelay1[h].write(flush(out));
        r = read(h, 1, [&] {
            return freezeOn ? plateDelay1[h].ago(std::min(int(std::lround(kDelay1[h] * v)) + 1, plateDelay1[h].mask))
                            : linear(plateDelay1[h], kDelay1[h] * v);
        });
        plateZ[h] = flush(r + plateDamp * (plateZ[h] - r));
        float y = plateZ[h] * plateDecay;
        if (h == 0 && shimmerAmount > 0.0f)
            y = shimmer(0, y);
        r = read(h, 2, [&] {
            return freezeOn ? plateAp2[h].ago(std::max(int(std::lround(kAp2[h] * v)), 1))
                            : before(plateAp2[h], kAp2[h] * v);
        });
        u = flush(y + plateDd2 * r);
        plateAp2[h].write(u);
        out = r - plateDd2 * u;
        plateDelay2[h].write(flush(out));
        r = read(h, 3, [&] {
            return freezeOn ? plateDelay2[h].ago(std::min(int(std::lround(kDelay2[h] * v)) + 1, plateDelay2[h].mask))
                            : linear(plateDelay2[h], kDelay2[h] * v);
        });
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
