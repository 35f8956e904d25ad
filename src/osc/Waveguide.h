#pragma once

#include <vector>

namespace vtl::osc {

// A string loop: a circular delay line, a first-order fractional-delay
// all-pass, a three-tap loop filter and a feedback gain, tuned to a pitch and
// a 60 dB decay time. Only allocate allocates; the rest runs on the audio thread.
struct Waveguide {
    std::vector<float> line;
    int length = 0;     // samples in line, at least 16 once allocated
    int writeIndex = 0; // slot the next tick writes
    int delayInt = 1;   // whole-sample part of the loop delay
    float apCoef = 0.0f;
    float apIn = 0.0f;
    float apOut = 0.0f;
    float damp = 0.0f;     // loop-filter side taps, 0..0.25
    float loopGain = 0.0f; // at most 0.99997
    float lp1 = 0.0f;
    float lp2 = 0.0f;
    float period = 4.0f; // loop period in samples

    // A line of max(n, 16) zeros; states cleared.
    void allocate(int n);
    // Zeroes the line and the states; the tuning stays.
    void clear();
    // Loop period rate / max(freq, 1) (limited to 4 .. length - 4), loop
    // filter from brightness 0..1, feedback for a 60 dB fall in decaySeconds.
    void tune(double sampleRate, float freq, float decaySeconds, float brightness);
    // One sample with input x; returns the value written, within [-8, 8].
    float tick(float x);
    // The line pos samples behind the newest one (limited to 1 .. length - 3),
    // interpolated linearly.
    float tap(float pos) const;
};

} // namespace vtl::osc
