#pragma once

namespace vtl::osc {

// One second-order section: coefficients already divided by a0, and the two
// states of the transposed direct form II. A fresh section passes the signal.
struct Biquad {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    // The audio-equalizer cookbook designs, computed in double. The frequency
    // is limited to 5 Hz .. 0.45 * rate and Q to at least 0.1; the states
    // stay, so a running section can be retuned.
    void setBandpass(double sampleRate, float freq, float q); // 0 dB at the centre
    void setPeak(double sampleRate, float freq, float q, float gainDb);
    void setLowpass(double sampleRate, float freq, float q);
    void setHighpass(double sampleRate, float freq, float q);

    // One sample through the section.
    float process(float x)
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

} // namespace vtl::osc
