/*
 * Spreads one oscillator voice over several copies, each with its own start phase, pitch ratio and
 * stereo gains. unisonLayout makes two passes: the first sets phase, ratio, raw weight and pan,
 * the second scales the weights by their total power, which is known only then. The cut functions
 * map controls to harmonic numbers.
 */
#include "osc/Unison.h"

#include "core/Rng.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc {

float stackSemitones(int mode, int i, int n)
{
    static constexpr float octs[] = {0.0f, 12.0f, 24.0f, 36.0f};
    static constexpr float fifths[] = {0.0f, 7.0f, 12.0f, 19.0f, 24.0f, 31.0f, 36.0f};
    if (i < 0)
        return 0.0f;
    switch (mode) {
    case 1: return octs[i % 2];
    case 2: return octs[i % 3];
    case 3: return octs[i % 4];
    case 4: return fifths[i % 3];
    case 5: return fifths[i % 5];
    case 6: return fifths[i % 7];
    case 7:
    case 8: {
        if (n <= 1)
            return 0.0f;
        // An odd count has one centre copy and an even count two: copy 2 of 5, or copies 1 and 2
        // of 4.
        const bool centre = (n % 2 == 1) ? i == n / 2 : (i == n / 2 || i == n / 2 - 1);
        return centre ? (mode == 7 ? -12.0f : -24.0f) : 0.0f;
    }
    default: return 0.0f;
    }
}

int unisonLayout(const FrameParams& f, uint32_t seed, UnisonCopy* out)
{
    const int n = std::clamp(int(f.uniVoices), 1, kMaxUnison);
    Rng rng(uint32_t(seed * 2654435761u + 17u));
    const float startPhase = f.phase / 360.0f;

    float weight[kMaxUnison];
    float pan[kMaxUnison];
    float sumSquares = 0.0f;
    for (int i = 0; i < n; ++i) {
        // One draw per copy, even for a single one, ties copy i's phase to the seed and its index
        // and not to the count.
        const float u = rng.uniform();
        out[i].phase = std::fmod(f.rand * u + startPhase + 1.0f, 1.0f);
        if (n == 1) {
            out[i].ratio = 1.0f;
            weight[i] = 1.0f;
            pan[i] = 0.0f;
        } else {
            // x runs evenly from -1 to 1, and half the range goes to each side: full detune over
            // 100 cents puts the outer copies at ±50.
            const float x = 2.0f * float(i) / float(n - 1) - 1.0f;
            const float spread = f.uniDetune * std::clamp(f.uniRange, 5.0f, 4800.0f) * 0.5f;
            const float t = stackSemitones(f.uniStack, i, n);
            out[i].ratio = std::exp2((x * spread + 100.0f * t) / 1200.0f);
            const float b = f.uniBlend;
            // At blend 0.5 every copy weighs 1; at 0 the outermost weigh 0, at 1 the middle does.
            // The floor below keeps inner copies just above zero.
            float w = std::max(0.0f, 2.0f * ((1.0f - b) + (2.0f * b - 1.0f) * std::abs(x)));
            if (std::abs(x) < 0.5f && w < 0.001f)
                w = 0.001f;
            weight[i] = w;
            pan[i] = std::clamp(x * f.uniWidth, -1.0f, 1.0f);
        }
        sumSquares += weight[i] * weight[i];
    }

    // Two copies at blend 0 both weigh 0; weigh them equally, as blend does on
    // its way down to 0, instead of silencing the oscillator.
    if (!(sumSquares > 0.0f)) {
        std::fill_n(weight, n, 1.0f);
        sumSquares = float(n);
    }
    const float k = 1.0f / std::sqrt(sumSquares);
    for (int i = 0; i < n; ++i) {
        const float a = (pan[i] + 1.0f) * std::numbers::pi_v<float> / 4.0f;
        // Equal-power panning gives a centred copy 0.707 on each side; the √2 brings that back to
        // 1, so a single copy has unit gain.
        const float g = weight[i] * k * std::numbers::sqrt2_v<float>;
        out[i].gainL = g * std::cos(a);
        out[i].gainR = g * std::sin(a);
    }
    return n;
}

float lowCutHarmonic(float x)
{
    if (x <= 0.001f)
        return 0.0f;
    return std::exp2(8.0f * std::min(x, 1.0f));
}

float highCutHarmonic(float x)
{
    // Here 0 means uncut, not a limit of 0, so a caller has to test for it before comparing
    // harmonics.
    if (x >= 0.999f)
        return 0.0f;
    if (x < 0.0f)
        return 1.0f;
    return std::exp2(9.0f * std::min(x, 1.0f));
}

} // namespace vtl::osc
