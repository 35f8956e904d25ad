#pragma once

#include "engine/SpectrumTap.h"

#include <algorithm>
#include <array>

namespace vtl {

struct LiveState;

// The engine's last stage: the output gain over the master mix (gliding to
// its target, or jumping when nothing sounded), the fade after a stop, the
// meters and the spectrum tap. Audio thread, except prepare().
class OutputStage {
public:
    void prepare(double sampleRate) noexcept;

    // The next render() sets the gain to its target instead of gliding.
    void jumpGain() noexcept { gainJump_ = true; }
    // A new patch fades in over the next `frames`: a new gain meanwhile moves
    // in a straight line to arrive with it, not after it.
    void followFades(int frames) noexcept { followLeft_ = std::max(frames, 0); }
    // Starts the fade to silence after a stop, unless one runs. During the
    // rise after a cut it goes down from the level the rise has reached, at
    // the same slope.
    void startFade() noexcept
    {
        if (fadeCounter_ >= 0)
            return;
        fadeCounter_ = riseCounter_ < 0 ? fadeLength_ : std::max(riseCounter_ - 1, 0);
        riseCounter_ = -1;
    }
    bool fading() const noexcept { return fadeCounter_ >= 0; }
    // Whether the mix (before the gain) or the input sounded in the last
    // render(): above 1e-8, the level below which effects count their input
    // as silent. False after silence().
    bool heard() const noexcept { return heard_; }
    // Whether the input alone sounded in the last render() (above 1e-8).
    bool inputHeard() const noexcept { return inputHeard_; }

    // n frames of the mix at gainDb (-69.9 or below: silence) into the
    // outputs, with the meters of outputs and inputs (inLeft may be null).
    // The caller pushes the outputs to spectrum(). True when a stop fade has
    // just ended (the caller cuts): when the input still sounds, the output
    // then rises again from silence over the fade's length.
    bool render(int n, const float* mixLeft, const float* mixRight, const float* inLeft, const float* inRight,
                float* outLeft, float* outRight, float gainDb, LiveState& live) noexcept;
    // A sleeping block: silent outputs to the spectrum, meters at zero.
    void silence(const float* outLeft, const float* outRight, int n, LiveState& live) noexcept;

    SpectrumTap& spectrum() noexcept { return spectrum_; }
    const SpectrumTap& spectrum() const noexcept { return spectrum_; }

private:
    void glide(int n, const float* mixLeft, const float* mixRight, const float* inLeft, const float* inRight,
               float* outLeft, float* outRight, bool snap, float* peak, float& mixPeak) noexcept;
    void steady(int n, const float* mixLeft, const float* mixRight, const float* inLeft, const float* inRight,
                float* outLeft, float* outRight, float* peak, float& mixPeak) noexcept;

    float gain_ = 1.0f;
    float gainTarget_ = 1.0f;
    float gainCoef_ = 0.0f;
    bool gainJump_ = true;
    float lastMixPeak_ = 0.0f; // of the mix before the gain, last block
    bool heard_ = false;
    bool inputHeard_ = false;
    int followLeft_ = 0; // frames left of a fade the gain follows
    int fadeCounter_ = -1;
    int fadeLength_ = 480;
    int riseCounter_ = -1;          // frames of the rise after a cut done; -1: none
    std::array<float, 4> meters_{}; // out L, out R, in L, in R
    SpectrumTap spectrum_;
};

} // namespace vtl
