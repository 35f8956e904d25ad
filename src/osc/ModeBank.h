#pragma once

#include <vector>

namespace vtl::osc {

// A bank of decaying sinusoidal resonators ("modes") tuned to ratios of one
// base frequency. Each mode is a complex phasor rotated by its angle and
// shrunk by its per-sample factor r; excitation enters the real part, the
// imaginary part is output. Owners read and write the fields directly (the
// modal engine animates `gain`). Only allocate allocates; the rest runs on the
// audio thread.
struct ModeBank {
    int capacity = 0;
    int count = 0; // one past the highest mode set; owners reset it before describing new modes
    std::vector<float> ratio;
    std::vector<float> decay; // 60 dB fall time in seconds, 0.002..10000
    std::vector<float> gain;
    std::vector<float> re;
    std::vector<float> im;
    std::vector<float> rotCos;  // r cos w
    std::vector<float> rotSin;  // r sin w
    std::vector<float> inGainA; // 1 - r
    std::vector<float> inGainB; // sqrt(1 - r^2)
    std::vector<float> active;  // 1: sounding; 0: above 0.48 * rate or at or below 0 Hz
    // What update computed per mode, kept to recompute only what moved: r and
    // the decay it came from, cos w and sin w and the frequency they came from
    // (NaN: none), at keptRate and keptScale.
    std::vector<double> decayR;
    std::vector<float> decayOfR;
    std::vector<double> angleCos;
    std::vector<double> angleSin;
    std::vector<double> freqOfAngle;
    double keptRate = -1.0;
    double keptScale = -1.0;
    float decayScale = 1.0f; // multiplies every decay time
    double lastRate = 48000.0;
    float lastFreq = -1.0f; // -1: coefficients stale
    float lastDecayScale = -1.0f;

    // n slots, all zero; count 0; coefficients stale.
    void allocate(int n);
    // Zeroes the states of every slot; coefficients stay.
    void clear();
    // Describes mode i (ignored unless 0 <= i < capacity); decay clamped to 0.002..10000 s.
    void setMode(int i, float modeRatio, float decaySeconds, float modeGain);
    // Recomputes the coefficients; without force, does nothing when the rate,
    // base frequency and decayScale are those of the last update. True when it
    // recomputed.
    bool update(double sampleRate, float baseFreq, bool force);
    // Runs n samples and adds the output into out. inA enters through 1 - r,
    // inB through sqrt(1 - r^2), inC as it is; any of them may be null.
    void process(const float* inA, const float* inB, float* out, int n, const float* inC);
    // Sum of (re^2 + im^2) * gain^2 over the modes below count.
    float energy() const;
    // Zeroes states that have decayed below 1e-15 (keeps denormals away).
    void flush();
};

} // namespace vtl::osc
