#pragma once

#include <array>

namespace vtl::osc::rs {

// What the Resynth engine does to its summed output: one of six drive modes
// blended in by the amount, a DC blocker, then bit and sample-rate crush.
// Audio thread, except prepare; allocates nothing.
class DriveCrush {
public:
    enum Mode { Saturate, Bloom, Glint, Moire, Foldback, Ember, kNumModes };

    // Coefficients for the rate; clears every state.
    void prepare(double sampleRate);
    void clear();
    // A new note: the delay ring cleared and the crush taking a value at once.
    void noteStart();
    // In place over n samples. drive and crush 0..1; mode 0..5 (clamped).
    void process(float* left, float* right, int n, float drive, int mode, float crush);

private:
    void driveChannel(float* x, int n, int ch, float drive, int mode);
    void crush(float* left, float* right, int n, float amount);

    double rate_ = 48000.0;
    float k1500_ = 0.0f, k900_ = 0.0f;
    float lp_[2] = {}; // the mode's tone filter
    float dcOut_[2] = {}, dcIn_[2] = {};
    std::array<float, 1024> ring_[2] = {};
    int write_ = 0;
    double moirePhase_ = 0.0;
    double holdPhase_ = 1.0;
    float held_[2] = {};
};

} // namespace vtl::osc::rs
