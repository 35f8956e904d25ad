#include "engine/OutputStage.h"

#include "core/Decibels.h"
#include "core/LaneMax.h"
#include "engine/LiveState.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    fadeLength_ = std::max(1, int(sampleRate * 0.01));
    fadeCounter_ = -1;
}

void OutputStage::glide(int n, const float* mixLeft, const float* mixRight, const float* inLeft, const float* inRight,
                        float* outLeft, float* outRight, bool snap, float* peak, float& mixPeak) noexcept
{
    for (int i = 0; i < n; ++i) {
        // Once a step no longer moves the float, the glide is over: land on
        // the target, or the output would stay a few ulps off it for good.
        const float next = gainTarget_ + (gain_ - gainTarget_) * gainCoef_;
        gain_ = next == gain_ ? gainTarget_ : next;
        if (snap && gain_ < kSnapGain)
            gain_ = gainTarget_ = 0.0f;
        float g = gain_;
        if (fadeCounter_ >= 0) {
            g = gain_ * float(fadeCounter_) / float(fadeLength_);
            if (fadeCounter_ > 0)
                --fadeCounter_;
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
    for (int i = 0; i < n; ++i) {
        outLeft[i] = audible(g * ml[i]);
        outRight[i] = audible(g * mr[i]);
    }
    mixPeak = absLaneMax(n, mixPeak, ml, mr);
    peak[0] = absLaneMax(n, peak[0], outLeft);
    peak[1] = absLaneMax(n, peak[1], outRight);
    if (inLeft != nullptr) {
        peak[2] = absLaneMax(n, peak[2], inLeft);
        peak[3] = absLaneMax(n, peak[3], inRight != nullptr ? inRight : inLeft);
    }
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
    if (gain_ == gainTarget_ && fadeCounter_ < 0) {
        // A settled gain and no fade: the same sums as below in plain loops
        // the compiler vectorises.
        steady(n, mixLeft, mixRight, inLeft, inRight, outLeft, outRight, peak, mixPeak);
    } else {
        glide(n, mixLeft, mixRight, inLeft, inRight, outLeft, outRight, snap, peak, mixPeak);
    }
    lastMixPeak_ = std::isfinite(mixPeak) ? mixPeak : 0.0f;

    const bool faded = fadeCounter_ == 0;
    if (faded)
        fadeCounter_ = -1;

    spectrum_.push(outLeft, outRight, n);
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
    spectrum_.push(outLeft, outRight, n);
    meters_.fill(0.0f);
    put(live.outPeakL, 0.0f);
    put(live.outPeakR, 0.0f);
    put(live.inPeakL, 0.0f);
    put(live.inPeakR, 0.0f);
}

} // namespace vtl
