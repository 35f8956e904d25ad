#pragma once

namespace vtl {
struct HostTime;
}

namespace vtl::mod {

// What starts an envelope in the effect build.
enum class EnvTrigger : int { Transient = 0, MIDI = 1, Beat = 2, Bar = 3 };

// Onset detector on the stereo input: a fast follower rising well above a
// slow one, with a 50 ms hold-off. Owned by the engine; audio thread only
// after prepare().
struct TransientDetector {
    float ratio = 2.0f;
    float fastLevel = 0.0f;
    float slowLevel = 0.0f;
    float fastCoef = 0.0f;
    float slowCoef = 0.0f;
    int holdCount = 0;
    int holdLength = 0;

    // Sets the coefficients and hold-off for the rate and clears the state;
    // `ratio` is kept. A rate that is not positive means 48000.
    void prepare(double sampleRate) noexcept;
    // Index of the first onset in the block, or -1. `right` may be null.
    int process(const float* left, const float* right, int n) noexcept;
};

// Sample index, counted from the sample `host` describes, of the next beat or
// bar boundary inside [offset, offset + n); -1 when there is none, the
// trigger is not Beat or Bar, the transport is stopped or n < 1.
int envBeatTriggerOffset(EnvTrigger trigger, const HostTime& host, int offset, int n) noexcept;

} // namespace vtl::mod
