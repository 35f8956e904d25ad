#pragma once

#include <vector>

namespace vtl::osc {

// A single-cycle table of 2048 samples (plus a guard equal to the first)
// built from a list of harmonic amplitudes, every harmonic in sine phase,
// normalised to an RMS of 0.35. Owned by one engine instance.
struct SourceTable {
    std::vector<float> table; // 2049 values once allocated
    std::vector<float> fftRe; // 1024: the packed spectrum
    std::vector<float> fftIm;
    float builtFor = 0.0f; // fundamental of the last build, Hz

    static constexpr int kSize = 2048;

    // Sizes the vectors and makes sure the shared FFT setup and the sine table
    // exist. Off the audio thread.
    void allocate();
    // amps[0] is the fundamental; harmonics above 0.45 * rate and past 1023
    // are left out. Does nothing before allocate; all zero when no harmonic
    // fits. Audio thread; allocates nothing.
    void build(const float* amps, int count, double sampleRate, float freq);
};

} // namespace vtl::osc
