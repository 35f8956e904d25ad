// The Hall, Room, Vintage, Basin and Shimmer types: sixteen modulated
// feedback lines with all-passes, damping and a Hadamard mix.
#include "core/Lanes.h"
#include "fx/ReverbEffect.h"

#include <cstring>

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
        if (std::bit_cast<uint32_t>(rts) != std::bit_cast<uint32_t>(gainsRts)
            || std::bit_cast<uint32_t>(rth) != std::bit_cast<uint32_t>(gainsRth)) {
            lineGains.forget();
            gainsRts = rts;
            gainsRth = rth;
        }
        // The lengths above follow from Z and the rate.
        const LineGains& G = lineGains.get(Z, [&](float) {
            // Four lines at a time: the loop gains and their high-frequency ratios.
            LineGains out;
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
                    out.gain[g0 + j] = gains[j];
                    out.damp[g0 + j] = (1.0f - r) / (1.0f + r);
                }
            }
            return out;
        });
        std::copy(std::begin(G.gain), std::end(G.gain), lineGain);
        std::copy(std::begin(G.damp), std::end(G.damp), lineDamp);
        shimmerAmount = std::min(1.4f * V.shimmerAmount, 0.8f);
    }
    shimmerDry = std::sqrt(1.0f - shimmerAmount * shimmerAmount);
    ratio1 = std::exp2(V.shimmerSemis1 / 12.0f);
    voice2On = V.shimmerSemis2 != 0.0f;
    ratio2 = std::exp2(V.shimmerSemis2 / 12.0f);
    setShimmerSteps(8);
}

namespace {

using RingIndex = uint32_t __attribute__((vector_size(16)));

void storeLanes(float* p, Lanes v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

// std::clamp per lane for lo <= hi, NaN kept (as vtl::clampLanes, with per-lane bounds).
Lanes clampLanes(Lanes v, Lanes lo, Lanes hi) noexcept
{
    return maxLanes(lo, minLanes(hi, v));
}

// The 16-point Hadamard mix of four vectors of four lines, in place: the
// butterflies of span 1 and 2 across the vectors of the lines turned to
// columns, then those of span 4 and 8.
[[gnu::always_inline]] inline void hadamard(Lanes (&h)[4]) noexcept
{
    // Butterflies of span 1 and 2 between the four vectors.
    auto across = [&h] {
        for (int span = 1; span <= 2; span *= 2)
            for (int g = 0; g < 4; ++g)
                if ((g & span) == 0) {
                    const Lanes a = h[g], b = h[g + span];
                    h[g] = a + b;
                    h[g + span] = a - b;
                }
    };
    transpose(h);
    across();
    transpose(h);
    across();
}

} // namespace

void Reverb::networkCall(int n) noexcept
{
    // The ramps' values for every sample of the call.
    // Four lines to a vector, the modulation ramps stepping as
    // Ramp::advance does; four samples at a time turned line by line.
    Lanes offset[4], step[4], length[4];
    for (int q = 0; q < 4; ++q) {
        const Ramp* r = modOffset + 4 * q;
        offset[q] = Lanes{r[0].value, r[1].value, r[2].value, r[3].value};
        step[q] = Lanes{r[0].step, r[1].step, r[2].step, r[3].step};
        length[q] = loadLanes(lineLength + 4 * q);
    }
    for (int j0 = 0; j0 < n; j0 += 4) {
        Lanes rows[4][4] = {}; // [q][l]: lines 4 q .. 4 q + 3 at sample j0 + l
        for (int l = 0; l < 4 && j0 + l < n; ++l) {
            const float Z = sizeRamp.advance();
            netZ[j0 + l] = Z;
            for (int q = 0; q < 4; ++q) {
                offset[q] += step[q];
                rows[q][l] = length[q] * Z + offset[q];
            }
        }
        for (int q = 0; q < 4; ++q) {
            transpose(rows[q]);
            for (int c = 0; c < 4; ++c)
                storeLanes(netDelay[4 * q + c] + j0, rows[q][c]);
        }
    }
    for (int i = 0; i < 16; ++i)
        modOffset[i].value = offset[i / 4][i % 4];
    netAt = 0;
    // When every read of the call lies at least n samples back, all of them
    // take samples written before the call: they are made here, per ring
    // four samples to a vector.
    // Each ring's write slots for the call, where none wraps in it.
    const auto pos = uint32_t(netCount);
    float* store = netStore.data();
    netStraight = true;
    for (int i = 0; i < 32; ++i) {
        const auto m = uint32_t(netMask[i]);
        netSlot[i] = store + netStart[i] + (pos & m);
        netStraight = netStraight && (pos & m) + uint32_t(n) <= m + 1;
    }
    // When every read of the call lies at least n samples back, all of them
    // take samples written before the call: they are made here, per ring
    // four samples to a vector.
    const float first = float(n);
    bool ahead = !freezeOn;
    for (int i = 0; i < 32; ++i)
        ahead = ahead && netTop[i] >= first && (i < 16 || apLength[i - 16] - 1.0f >= first);
    const int whole = n / 4 * 4;
    LaneBits far = LaneBits{} - 1;
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < whole; j += 4)
            far &= loadLanes(netDelay[i] + j) - 1.0f >= first;
        for (int j = whole; j < n; ++j)
            ahead = ahead && netDelay[i][j] - 1.0f >= first;
    }
    netAhead = ahead && (far[0] & far[1] & far[2] & far[3]) != 0;
    if (!netAhead)
        return;
    const int groups = (n + 3) / 4;
    Lanes v[32][kChunk / 4]; // ring i at the samples 4 g .. 4 g + 3
    // The lines, a delay per sample: sample j + l reads ago(k + c) at slot
    // pos + j + l - k - c, consecutive in l where k is the same.
    for (int i = 0; i < 16; ++i) {
        const float* line = store + netStart[i];
        const auto m = uint32_t(netMask[i]);
        const Lanes top = Lanes{} + netTop[i];
        if (n % 4 == 0) {
            // Mostly a line's slot offset holds for the whole call: then
            // every vector is four straight loads.
            Lanes p[kChunk / 4];
            Lanes lo = {}, hi = {};
            for (int g = 0; g < groups; ++g) {
                p[g] = clampLanes(loadLanes(netDelay[i] + 4 * g) - 1.0f, Lanes{} + 1.0f, top);
                lo = g == 0 ? p[g] : minLanes(p[g], lo);
                hi = g == 0 ? p[g] : maxLanes(p[g], hi);
            }
            const int k = int(std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])));
            const int kHigh = int(std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3])));
            const uint32_t newest = (pos - uint32_t(k)) & m;
            if (k == kHigh && newest >= 3 && newest + uint32_t(n) <= m + 1) {
                for (int g = 0; g < groups; ++g) {
                    const float* at = line + newest + 4 * g;
                    v[i][g] = cubicLanes(loadLanes(at), loadLanes(at - 1), loadLanes(at - 2), loadLanes(at - 3),
                                         p[g] - float(k));
                }
                continue;
            }
        }
        for (int g = 0; g < groups; ++g) {
            const int j = 4 * g;
            const Lanes p = clampLanes(loadLanes(netDelay[i] + j) - 1.0f, Lanes{} + 1.0f, top);
            const LaneBits k = __builtin_convertvector(p, LaneBits);
            const Lanes t = p - __builtin_convertvector(k, Lanes);
            const uint32_t newest = (pos + uint32_t(j) - uint32_t(k[0])) & m;
            const LaneBits same = k == k[0];
            Lanes s0, s1, s2, s3;
            if ((same[1] & same[2] & same[3]) != 0 && newest >= 3 && newest + 3 <= m) {
                s0 = loadLanes(line + newest);
                s1 = loadLanes(line + newest - 1);
                s2 = loadLanes(line + newest - 2);
                s3 = loadLanes(line + newest - 3);
            } else {
                auto at = [&](int l, int c) {
                    return line[(pos + uint32_t(j + l) - uint32_t(k[l]) - uint32_t(c)) & m];
                };
                s0 = Lanes{at(0, 0), at(1, 0), at(2, 0), at(3, 0)};
                s1 = Lanes{at(0, 1), at(1, 1), at(2, 1), at(3, 1)};
                s2 = Lanes{at(0, 2), at(1, 2), at(2, 2), at(3, 2)};
                s3 = Lanes{at(0, 3), at(1, 3), at(2, 3), at(3, 3)};
            }
            v[i][g] = cubicLanes(s0, s1, s2, s3, t);
        }
    }
    // The allpasses, one delay for the call.
    for (int i = 16; i < 32; ++i) {
        const float* line = store + netStart[i];
        const auto m = uint32_t(netMask[i]);
        const float p = std::clamp(apLength[i - 16] - 1.0f, 1.0f, netTop[i]);
        const int k = int(p);
        const Lanes t = Lanes{} + (p - float(k));
        const uint32_t first = (pos - uint32_t(k)) & m;
        if (first >= 3 && first + uint32_t(4 * groups) - 1 <= m) {
            // No read of the call wraps: straight loads.
            for (int g = 0; g < groups; ++g) {
                const float* at = line + first + 4 * g;
                v[i][g] = cubicLanes(loadLanes(at), loadLanes(at - 1), loadLanes(at - 2), loadLanes(at - 3), t);
            }
            continue;
        }
        for (int g = 0; g < groups; ++g) {
            const uint32_t newest = (first + uint32_t(4 * g)) & m;
            Lanes s0, s1, s2, s3;
            if (newest >= 3 && newest + 3 <= m) {
                s0 = loadLanes(line + newest);
                s1 = loadLanes(line + newest - 1);
                s2 = loadLanes(line + newest - 2);
                s3 = loadLanes(line + newest - 3);
            } else {
                auto at = [&](int l, int c) { return line[(newest + uint32_t(l - c)) & m]; };
                s0 = Lanes{at(0, 0), at(1, 0), at(2, 0), at(3, 0)};
                s1 = Lanes{at(0, 1), at(1, 1), at(2, 1), at(3, 1)};
                s2 = Lanes{at(0, 2), at(1, 2), at(2, 2), at(3, 2)};
                s3 = Lanes{at(0, 3), at(1, 3), at(2, 3), at(3, 3)};
            }
            v[i][g] = cubicLanes(s0, s1, s2, s3, t);
        }
    }
    for (int r0 = 0; r0 < 32; r0 += 4)
        for (int g = 0; g < groups; ++g) {
            Lanes rows[4] = {v[r0][g], v[r0 + 1][g], v[r0 + 2][g], v[r0 + 3][g]};
            transpose(rows);
            for (int l = 0; l < 4; ++l)
                storeLanes(netRead[4 * g + l] + r0, rows[l]);
        }
}

void Reverb::network(float nL, float nR, float erL, float erR, float& outL, float& outR) noexcept
{
    if (grit > 0.0f) {
        const float q = std::exp2(16.0f - 8.0f * grit);
        nL = quantise(nL, q);
        nR = quantise(nR, q);
    }
    const int at = netAt++;
    const float Z = netZ[at];
    // Every ring's read as `before` makes it, four rings to a vector: the
    // four samples of a cubic read are one load where they do not wrap.
    const float* store = netStore.data();
    const auto pos = uint32_t(netCount); // the masks keep its low bits
    auto ago = [&](int ring, uint32_t d) {
        return store[size_t(netStart[ring]) + ((pos - d) & uint32_t(netMask[ring]))];
    };
    constexpr int kGroups = 32 / 4; // the rings' vectors
    Lanes read[kGroups];
    if (netAhead) {
        for (int g = 0; g < kGroups; ++g)
            read[g] = loadLanes(netRead[at] + 4 * g);
    } else if (freezeOn) {
        alignas(16) float r[32];
        for (int i = 0; i < 16; ++i) {
            r[i] = ago(i, uint32_t(std::clamp(int(std::lround(lineLength[i] * Z)), 1, netMask[i])));
            r[16 + i] = ago(16 + i, uint32_t(std::clamp(int(std::lround(apLength[i])), 1, netMask[16 + i])));
        }
        for (int g = 0; g < kGroups; ++g)
            read[g] = loadLanes(r + 4 * g);
    } else {
        alignas(16) float d[32];
        for (int i = 0; i < 16; ++i) {
            d[i] = netDelay[i][at];
            d[16 + i] = apLength[i];
        }
        for (int g = 0; g < kGroups; ++g) {
            const int r0 = 4 * g;
            const Lanes dv = loadLanes(d + r0);
            const Lanes p = clampLanes(dv - 1.0f, Lanes{} + 1.0f, loadLanes(netTop + r0));
            const LaneBits k = __builtin_convertvector(p, LaneBits);
            const Lanes t = p - __builtin_convertvector(k, Lanes);
            // The oldest of the four samples ago(k) .. ago(k + 3) of each ring.
            const RingIndex oldest = (RingIndex{} + pos - reinterpret_cast<RingIndex>(k) - 3u)
                & RingIndex{uint32_t(netMask[r0]), uint32_t(netMask[r0 + 1]), uint32_t(netMask[r0 + 2]),
                            uint32_t(netMask[r0 + 3])};
            Lanes row[4]; // ring j's {ago(k + 3), ago(k + 2), ago(k + 1), ago(k)}
            for (int j = 0; j < 4; ++j) {
                const float* ring = store + netStart[r0 + j];
                const uint32_t m = uint32_t(netMask[r0 + j]), o = oldest[j];
                row[j] = o + 3 <= m ? loadLanes(ring + o)
                                    : Lanes{ring[o], ring[(o + 1) & m], ring[(o + 2) & m], ring[(o + 3) & m]};
            }
            transpose(row);
            const Lanes s3 = row[0], s2 = row[1], s1 = row[2], s0 = row[3];
            Lanes c = s1
                + t
                    * (0.5f * (s2 - s0)
                       + t * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3 + t * (0.5f * (s3 - s0) + 1.5f * (s1 - s2))));
            const LaneBits cubic = dv >= 1.0f;
            for (int j = 0; j < 4; ++j)
                if (cubic[j] == 0)
                    c[j] = ago(r0 + j, 1);
            read[g] = c;
        }
    }
    const Lanes diff = Lanes{} + lateDiff;
    Lanes y[4];
    for (int g = 0; g < 4; ++g) {
        const Lanes m = read[g], a = read[4 + g];
        const Lanes u = flushBelow(diff * a + m, 1e-20f);
        const Lanes v = a - diff * u;
        const Lanes z = flushBelow(v + loadLanes(lineDamp + 4 * g) * (loadLanes(lineDampState + 4 * g) - v), 1e-20f);
        storeLanes(lineDampState + 4 * g, z);
        y[g] = loadLanes(lineGain + 4 * g) * z;
        if (netAhead && netStraight)
            storeLanes(netWrite[at] + 16 + 4 * g, u);
        else
            for (int j = 0; j < 4; ++j) {
                const int ring = 16 + 4 * g + j;
                if (netStraight)
                    netSlot[ring][at] = u[j];
                else
                    netStore[size_t(netStart[ring]) + (pos & uint32_t(netMask[ring]))] = u[j];
            }
    }
    if (shimmerAmount > 0.0f) {
        y[0] = shimmerFour(0, y[0]);
        y[1] = shimmerFour(1, y[1]);
    }
    Lanes h[4] = {y[0], y[1], y[2], y[3]};
    hadamard(h);
    const float eL = 0.5f * nL, eR = -0.5f * nR;
    const Lanes e = {eL, eR, eL, eR};
    for (int g = 0; g < 4; ++g) {
        const Lanes w = flushBelow(0.25f * h[g] + (g < 2 ? e : -e), 1e-20f);
        if (netAhead && netStraight)
            storeLanes(netWrite[at] + 4 * g, w);
        else
            for (int j = 0; j < 4; ++j) {
                const int ring = 4 * g + j;
                if (netStraight)
                    netSlot[ring][at] = w[j];
                else
                    netStore[size_t(netStart[ring]) + (pos & uint32_t(netMask[ring]))] = w[j];
            }
    }
    ++netCount;
    const float g = type == kRoom ? 0.45f : type == kVintage ? 0.5f : 0.35f;
    constexpr float sL[16] = {1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1};
    constexpr float sR[16] = {1, 1, -1, -1, 1, 1, -1, -1, -1, -1, 1, 1, -1, -1, 1, 1};
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 16; ++i) {
        l += sL[i] * y[i / 4][i % 4];
        r += sR[i] * y[i / 4][i % 4];
    }
    outL = g * l + erL * erLevel;
    outR = g * r + erR * erLevel;
}

void Reverb::networkBlock(int n, const Lanes* dL, const Lanes* dR, const Lanes* erL, const Lanes* erR, float* outL,
                          float* outR) noexcept
{
    // The inputs as `network` scales them.
    const int groups = (n + 3) / 4;
    alignas(16) float nL[kChunk], nR[kChunk];
    for (int g = 0; g < groups; ++g) {
        storeLanes(nL + 4 * g, dL[g] + 0.3f * erL[g]);
        storeLanes(nR + 4 * g, dR[g] + 0.3f * erR[g]);
    }
    if (grit > 0.0f) {
        const float q = std::exp2(16.0f - 8.0f * grit);
        for (int j = 0; j < n; ++j) {
            nL[j] = quantise(nL[j], q);
            nR[j] = quantise(nR[j], q);
        }
    }
    // Sample by sample, the lines four to a vector: allpasses, damping,
    // gains, the shimmer, the Hadamard mix and the ring inputs; each
    // sample's line outputs kept for the output sums.
    const Lanes diff = Lanes{} + lateDiff;
    Lanes damp[4], gain[4], state[4];
    for (int g = 0; g < 4; ++g) {
        damp[g] = loadLanes(lineDamp + 4 * g);
        gain[g] = loadLanes(lineGain + 4 * g);
        state[g] = loadLanes(lineDampState + 4 * g);
    }
    const bool withShimmer = shimmerAmount > 0.0f;
    alignas(16) float lines[kChunk][16];
    for (int j = 0; j < n; ++j) {
        const float* read = netRead[j];
        Lanes y[4];
        for (int g = 0; g < 4; ++g) {
            const Lanes m = loadLanes(read + 4 * g), a = loadLanes(read + 16 + 4 * g);
            const Lanes u = flushBelow(diff * a + m, 1e-20f);
            const Lanes v = a - diff * u;
            state[g] = flushBelow(v + damp[g] * (state[g] - v), 1e-20f);
            y[g] = gain[g] * state[g];
            storeLanes(netWrite[j] + 16 + 4 * g, u);
        }
        if (withShimmer) {
            y[0] = shimmerFour(0, y[0]);
            y[1] = shimmerFour(1, y[1]);
        }
        Lanes h[4] = {y[0], y[1], y[2], y[3]};
        hadamard(h);
        const float eL = 0.5f * nL[j], eR = -0.5f * nR[j];
        const Lanes e = {eL, eR, eL, eR};
        for (int g = 0; g < 4; ++g) {
            storeLanes(netWrite[j] + 4 * g, flushBelow(0.25f * h[g] + (g < 2 ? e : -e), 1e-20f));
            storeLanes(lines[j] + 4 * g, y[g]);
        }
    }
    for (int g = 0; g < 4; ++g)
        storeLanes(lineDampState + 4 * g, state[g]);
    netCount += uint64_t(n);
    netAt += n;
    for (int j = n; j < 4 * groups; ++j)
        std::fill_n(lines[j], 16, 0.0f);
    // The output sums, four samples to a vector, each line's outputs turned
    // from a sample's row to a line's column.
    const float gl = type == kRoom ? 0.45f : type == kVintage ? 0.5f : 0.35f;
    constexpr float sL[16] = {1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1};
    constexpr float sR[16] = {1, 1, -1, -1, 1, 1, -1, -1, -1, -1, 1, 1, -1, -1, 1, 1};
    for (int g = 0; g < groups; ++g) {
        Lanes l = {}, r = {};
        for (int q = 0; q < 4; ++q) {
            Lanes col[4] = {loadLanes(lines[4 * g] + 4 * q), loadLanes(lines[4 * g + 1] + 4 * q),
                            loadLanes(lines[4 * g + 2] + 4 * q), loadLanes(lines[4 * g + 3] + 4 * q)};
            transpose(col);
            for (int c = 0; c < 4; ++c) {
                l += sL[4 * q + c] * col[c];
                r += sR[4 * q + c] * col[c];
            }
        }
        storeLanes(outL + 4 * g, gl * l + erL[g] * erLevel);
        storeLanes(outR + 4 * g, gl * r + erR[g] * erLevel);
    }
}

void Reverb::networkWrites(int n) noexcept
{
    // The call's ring inputs, held back by `network` when its reads were
    // made ahead and no ring wraps: four samples of four rings at a time
    // into the rings.
    if (!(netAhead && netStraight))
        return;
    const int whole = n / 4 * 4;
    for (int r0 = 0; r0 < 32; r0 += 4) {
        for (int j = 0; j < whole; j += 4) {
            Lanes v[4] = {loadLanes(netWrite[j] + r0), loadLanes(netWrite[j + 1] + r0), loadLanes(netWrite[j + 2] + r0),
                          loadLanes(netWrite[j + 3] + r0)};
            transpose(v);
            for (int q = 0; q < 4; ++q)
                storeLanes(netSlot[r0 + q] + j, v[q]);
        }
        for (int j = whole; j < n; ++j)
            for (int q = 0; q < 4; ++q)
                netSlot[r0 + q][j] = netWrite[j][r0 + q];
    }
}

} // namespace vtl::fx::reverb
