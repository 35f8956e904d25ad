#include "engine/OutputStage.h"

#include "core/Decibels.h"
#include "core/LaneMax.h"
#include "engine/LiveState.h"
#include "fx/Effect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtl {

namespace {

constexpr float kSnapGain = 3e-5f;
constexpr float kDenormal = 1e-20f;
constexpr float kMeterDecay = 0.995f;

// Not finite or below the denormal floor: 0. As magnitudes compared, so the
// loops around it vectorise.
inline float audible(float x) noexcept
{
    const float a = std::abs(x);
    return a >= kDenormal && a <= std::numeric_limits<float>::max() ? x : 0.0f;
}

} // namespace

void OutputStage::prepare(double sampleRate) noexcept
{
    spectrum_.prepare(sampleRate);
    gainCoef_ = float(std::exp(-1.0 / (sampleRate * 0.02)));
    gain_ = gainTarget_ = 1.0f;
    gainJump_ = true;
    lastMixPeak_ = 0.0f;
    heard_ = inputHeard_ = false;
    followLeft_ = 0;
    fadeLength_ = std::max(1, int(sampleRate * 0.01));
    fadeCounter_ = -1;
    riseCounter_ = -1;
    meters_.fill(0.0f);
}

void OutputStage::glide(int n, const float* mixLeft, const float* mixRight, const float* inLeft, const float* inRight,
                        float* outLeft, float* outRight, bool snap, float* peak, float& mixPeak) noexcept
{
    for (int i = 0; i < n; ++i) {
        // Once a step no longer moves the float, the glide is over: land on
        // the target, or the output would stay a few ulps off it for good.
        if (followLeft_ > 0) {
            gain_ = --followLeft_ == 0 ? gainTarget_ : gain_ + (gainTarget_ - gain_) / float(followLeft_ + 1);
        } else {
            const float next = gainTarget_ + (gain_ - gainTarget_) * gainCoef_;
            gain_ = next == gain_ ? gainTarget_ : next;
        }
        if (snap && gain_ < kSnapGain)
            gain_ = gainTarget_ = 0.0f;
        float g = gain_;
        if (fadeCounter_ >= 0) {
            g = gain_ * float(fadeCounter_) / float(fadeLength_);
            if (fadeCounter_ > 0)
                --fadeCounter_;
        } else if (riseCounter_ >= 0) {
            g = gain_ * float(riseCounter_) / float(fadeLength_);
            riseCounter_ = riseCounter_ + 1 < fadeLength_ ? riseCounter_ + 1 : -1;
        }
        mixPeak = std::max(mixPeak, std::max(std::abs(mixLeft[i]), std::abs(mixRight[i])));
        outLeft[i] = audible(g * mixLeft[i]);
        outRight[i] = audible(g * mixRight[i]);
        peak[0] = std::max(peak[0], std::abs(outLeft[i]));
        peak[1] = std::max(peak[1], std::abs(outRight[i]));
        if (inLeft != nullptr) {
            peak[2] = std::max(peak[2], std::abs(inLeft[i]));
            peak[3] = std::max(peak[3], std::abs(inRight != nullptr ? inRight[i] : inLeft[i]));
        }
    }
}

void OutputStage::steady(int n, const float* mixLeft, const float* mixRight, const float* inLeft, const float* inRight,
                         float* outLeft, float* outRight, float* peak, float& mixPeak) noexcept
{
    const float g = gain_;
    const float* ml = mixLeft;
    const float* mr = mixRight;
    const float* right = inRight != nullptr ? inRight : inLeft;
#if defined(__SSE2__)
    // One pass for the outputs and all peaks. A maximum that passes over NaN
    // does not depend on the order of its terms, so the lanes here give the
    // floats of the plain loops in the #else branch. _mm_max_ps(v, m) is
    // std::max(m, v), NaN included.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 gain = _mm_set1_ps(g);
    const __m128 lowest = _mm_set1_ps(kDenormal);
    const __m128 highest = _mm_set1_ps(std::numeric_limits<float>::max());
    auto heard = [&](__m128 x) {
        const __m128 a = _mm_and_ps(x, magnitude);
        return _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(a, lowest), _mm_cmple_ps(a, highest)), x);
    };
    __m128 lane[5] = {_mm_set1_ps(mixPeak), _mm_set1_ps(peak[0]), _mm_set1_ps(peak[1]), _mm_set1_ps(peak[2]),
                      _mm_set1_ps(peak[3])};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm_loadu_ps(ml + i);
        const __m128 r = _mm_loadu_ps(mr + i);
        lane[0] = _mm_max_ps(_mm_max_ps(_mm_and_ps(r, magnitude), _mm_and_ps(l, magnitude)), lane[0]);
        const __m128 ol = heard(_mm_mul_ps(gain, l));
        const __m128 orr = heard(_mm_mul_ps(gain, r));
        _mm_storeu_ps(outLeft + i, ol);
        _mm_storeu_ps(outRight + i, orr);
        lane[1] = _mm_max_ps(_mm_and_ps(ol, magnitude), lane[1]);
        lane[2] = _mm_max_ps(_mm_and_ps(orr, magnitude), lane[2]);
        if (inLeft != nullptr) {
            lane[3] = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(inLeft + i), magnitude), lane[3]);
            lane[4] = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(right + i), magnitude), lane[4]);
        }
    }
    std::array<float, 4> v;
    float* totals[5] = {&mixPeak, &peak[0], &peak[1], &peak[2], &peak[3]};
    for (int k = 0; k < 5; ++k) {
        _mm_storeu_ps(v.data(), lane[k]);
        float m = *totals[k];
        for (const float x : v)
            m = std::max(m, x);
        *totals[k] = m;
    }
    for (; i < n; ++i) {
        outLeft[i] = audible(g * ml[i]);
        outRight[i] = audible(g * mr[i]);
        mixPeak = std::max(mixPeak, std::max(std::abs(ml[i]), std::abs(mr[i])));
        peak[0] = std::max(peak[0], std::abs(outLeft[i]));
        peak[1] = std::max(peak[1], std::abs(outRight[i]));
        if (inLeft != nullptr) {
            peak[2] = std::max(peak[2], std::abs(inLeft[i]));
            peak[3] = std::max(peak[3], std::abs(right[i]));
        }
    }
#else
    for (int i = 0; i < n; ++i) {
        outLeft[i] = audible(g * ml[i]);
        outRight[i] = audible(g * mr[i]);
    }
    mixPeak = absLaneMax(n, mixPeak, ml, mr);
    peak[0] = absLaneMax(n, peak[0], outLeft);
    peak[1] = absLaneMax(n, peak[1], outRight);
    if (inLeft != nullptr) {
        peak[2] = absLaneMax(n, peak[2], inLeft);
        peak[3] = absLaneMax(n, peak[3], right);
    }
#endif
}

bool OutputStage::render(int n, const float* mixLeft, const float* mixRight, const float* inLeft, const float* inRight,
                         float* outLeft, float* outRight, float gainDb, LiveState& live) noexcept
{
    float target = 1.0f;
    bool snap = false;
    if (gainDb <= -69.9f) {
        target = 0.0f;
        snap = true;
    } else {
        target = dbToGainPow(gainDb);
    }
    // Nothing reached the gain in the last block: a jump is not heard. The
    // test is on the mix before the gain, so a gain at or near silence still
    // glides back up over a sounding mix.
    if (gainJump_ || lastMixPeak_ < 1e-5f)
        gain_ = target;
    gainTarget_ = target;
    gainJump_ = false;

    float peak[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mixPeak = 0.0f;
    if (gain_ == gainTarget_ && fadeCounter_ < 0 && riseCounter_ < 0) {
        // A settled gain and no fade: the same sums as below in plain loops
        // the compiler vectorises.
        steady(n, mixLeft, mixRight, inLeft, inRight, outLeft, outRight, peak, mixPeak);
        followLeft_ = std::max(followLeft_ - n, 0);
    } else {
        glide(n, mixLeft, mixRight, inLeft, inRight, outLeft, outRight, snap, peak, mixPeak);
    }
    lastMixPeak_ = std::isfinite(mixPeak) ? mixPeak : 0.0f;
    inputHeard_ = std::max(peak[2], peak[3]) > fx::kSilentPeak;
    heard_ = lastMixPeak_ > fx::kSilentPeak || inputHeard_;

    const bool faded = fadeCounter_ == 0;
    if (faded) {
        fadeCounter_ = -1;
        riseCounter_ = inputHeard_ ? 0 : -1;
    }

    std::atomic<float>* meters[4] = {&live.outPeakL, &live.outPeakR, &live.inPeakL, &live.inPeakR};
    for (int k = 0; k < 4; ++k) {
        const float p = std::isfinite(peak[k]) ? peak[k] : 0.0f;
        meters_[size_t(k)] = std::max(p, meters_[size_t(k)] * kMeterDecay);
        put(*meters[k], meters_[size_t(k)]);
    }
    return faded;
}

void OutputStage::silence(const float* outLeft, const float* outRight, int n, LiveState& live) noexcept
{
    heard_ = inputHeard_ = false;
    spectrum_.push(outLeft, outRight, n);
    meters_.fill(0.0f);
    put(live.outPeakL, 0.0f);
    put(live.outPeakR, 0.0f);
    put(live.inPeakL, 0.0f);
    put(live.inPeakR, 0.0f);
}

} // namespace vtl
