#pragma once

#include <algorithm>

namespace vtl::plugin {

// The host's bypass switch as a crossfade: the processed output moves to the
// dry input (silence without one) over 10 ms and back, as an effect slot's
// change does, instead of in one sample. Audio thread, except prepare().
class BypassFade {
public:
    static constexpr double kSeconds = 0.01;

    void prepare(double sampleRate) noexcept
    {
        step_ = float(1.0 / std::max(1.0, sampleRate * kSeconds));
        share_ = 0.0f;
        bypassed_ = false;
    }
    // The host's switch for the coming block.
    void aim(bool bypassed) noexcept { bypassed_ = bypassed; }
    // Bypassed and faded out: the dry input is all there is to play.
    bool dry() const noexcept { return bypassed_ && share_ >= 1.0f; }
    // Not bypassed and faded in: the output plays as processed.
    bool processed() const noexcept { return !bypassed_ && share_ <= 0.0f; }

    // Moves n frames of the processed output (right may be null: one channel)
    // toward the switch's side; dryLeft and dryRight may be null (silence).
    void apply(float* left, float* right, const float* dryLeft, const float* dryRight, int n) noexcept
    {
        const float target = bypassed_ ? 1.0f : 0.0f;
        for (int i = 0; i < n; ++i) {
            share_ =
                std::clamp(share_ + (bypassed_ ? step_ : -step_), std::min(share_, target), std::max(share_, target));
            const float dl = dryLeft != nullptr ? dryLeft[i] : 0.0f;
            left[i] += share_ * (dl - left[i]);
            if (right != nullptr) {
                const float dr = dryRight != nullptr ? dryRight[i] : dl;
                right[i] += share_ * (dr - right[i]);
            }
        }
    }

private:
    float share_ = 0.0f; // of the dry input in the output
    float step_ = 1.0f / 480.0f;
    bool bypassed_ = false;
};

} // namespace vtl::plugin
