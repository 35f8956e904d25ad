// The shimmer: a pitch shifter of two crossfaded read heads in a feedback
// line, shared by the plate and the network.
#include "core/Numeric.h"
#include "fx/ReverbEffect.h"

namespace vtl::fx::reverb {

namespace {

// std::floor per lane for lanes within +-2^31 that are not -0: the
// truncation, less one where it lies above.
DoublePair floorPair(DoublePair x) noexcept
{
    using Whole = int32_t __attribute__((vector_size(8)));
    const DoublePair t = __builtin_convertvector(__builtin_convertvector(x, Whole), DoublePair);
    return x < t ? t - 1.0 : t;
}

} // namespace

void Reverb::setShimmerSteps(int lines) noexcept
{
    for (int i = 0; i < lines; ++i)
        pitchLanes.step[i] = (1.0 - (voice2On && i >= 4 ? ratio2 : ratio1)) / double(pitch[i].window);
}

float Reverb::shimmer(int line, float y) noexcept
{
    PitchLine& p = pitch[line];
    double& phase = pitchLanes.phase[line];
    float& lp = pitchLanes.lp[line];
    p.ring.write(y);
    const double w = p.window;
    phase += pitchLanes.step[line];
    phase -= std::floor(phase);
    const double other = phase + 0.5 - std::floor(phase + 0.5);
    const float a = linear(p.ring, float(phase * w + 2.0));
    const float b = linear(p.ring, float(other * w + 2.0));
    const float t = float(1.0 - std::abs(2.0 * phase - 1.0));
    const float s = t * t * (3.0f - 2.0f * t);
    const float sh = s * a + (1.0f - s) * b;
    lp = flush(lp + shimmerCoef * (sh - lp));
    return shimmerDry * y + shimmerAmount * (sh - lp);
}

Lanes Reverb::shimmerFour(int g, Lanes y) noexcept
{
    using Two = float __attribute__((vector_size(8)));
    using Bits = int64_t __attribute__((vector_size(16)));
    PitchLine* p = pitch + 4 * g;
    // The phases two lines to a vector as `shimmer` steps them: a phase
    // stays in [0, 1) and a step below 4 in size (the window is at least a
    // sample, the ratios within two octaves), and no sum is -0.
    Two atA[2], atB[2], tri2[2];
    for (int h = 0; h < 2; ++h) {
        DoublePair phase, step;
        std::memcpy(&phase, pitchLanes.phase + 4 * g + 2 * h, sizeof phase);
        std::memcpy(&step, pitchLanes.step + 4 * g + 2 * h, sizeof step);
        phase += step;
        phase -= floorPair(phase);
        std::memcpy(pitchLanes.phase + 4 * g + 2 * h, &phase, sizeof phase);
        const DoublePair w = {double(p[2 * h].window), double(p[2 * h + 1].window)};
        const DoublePair half = phase + 0.5;
        const DoublePair other = half - floorPair(half);
        const DoublePair tri =
            1.0 - reinterpret_cast<DoublePair>(reinterpret_cast<Bits>(2.0 * phase - 1.0) & 0x7fffffffffffffff);
        atA[h] = __builtin_convertvector(phase * w + 2.0, Two);
        atB[h] = __builtin_convertvector(other * w + 2.0, Two);
        tri2[h] = __builtin_convertvector(tri, Two);
    }
    const Lanes posA = __builtin_shufflevector(atA[0], atA[1], 0, 1, 2, 3);
    const Lanes posB = __builtin_shufflevector(atB[0], atB[1], 0, 1, 2, 3);
    const Lanes fade = __builtin_shufflevector(tri2[0], tri2[1], 0, 1, 2, 3);
    // `linear` of each line's ring at posA and posB once y is written: the
    // older sample ago(i + 2) and the newer ago(i + 1) side by side in the
    // ring unless the older sits in its last slot.
    Lanes top;
    LaneBits slot, mask;
    const float* ring[4];
    for (int l = 0; l < 4; ++l) {
        DelayLine& r = p[l].ring;
        r.write(y[l]);
        top[l] = float(r.mask - 2);
        slot[l] = r.writePos;
        mask[l] = r.mask;
        ring[l] = r.buffer.data();
    }
    auto read = [&](Lanes x) {
        x = maxLanes(Lanes{}, minLanes(top, x));
        const LaneBits i = __builtin_convertvector(x, LaneBits);
        const Lanes t = x - __builtin_convertvector(i, Lanes);
        const LaneBits older = (slot - i - 2) & mask;
        Lanes s1, s2;
        if (!anyLane(older == mask)) {
            using Pair = float __attribute__((vector_size(8)));
            Pair q[4];
            for (int l = 0; l < 4; ++l)
                std::memcpy(&q[l], ring[l] + older[l], sizeof(Pair));
            const Lanes lo = __builtin_shufflevector(q[0], q[1], 0, 1, 2, 3);
            const Lanes hi = __builtin_shufflevector(q[2], q[3], 0, 1, 2, 3);
            s2 = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
            s1 = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
        } else {
            for (int l = 0; l < 4; ++l) {
                s2[l] = ring[l][older[l]];
                s1[l] = ring[l][(older[l] + 1) & mask[l]];
            }
        }
        return s1 + (s2 - s1) * t;
    };
    const Lanes a = read(posA), b = read(posB);
    const Lanes s = fade * fade * (3.0f - 2.0f * fade);
    const Lanes sh = s * a + (1.0f - s) * b;
    Lanes lp = loadLanes(pitchLanes.lp + 4 * g);
    lp = flushBelow(lp + shimmerCoef * (sh - lp), 1e-20f);
    std::memcpy(pitchLanes.lp + 4 * g, &lp, sizeof lp);
    return shimmerDry * y + shimmerAmount * (sh - lp);
}

} // namespace vtl::fx::reverb
