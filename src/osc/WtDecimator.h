#pragma once

namespace vtl::osc::wt {

// The wavetable core's 4x decimator: a 10th-order Chebyshev type I low-pass
// (0.25 dB ripple, unity gain at DC) at four times the base rate, five
// sections per channel. Audio thread apart from design.
struct Decimator4 {
    struct Section {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, z1 = 0.0f, z2 = 0.0f;
    };
    Section sections[10]; // 0..4 left, 5..9 right; fresh sections pass the signal

    // Designs for a base rate: cut-off min(0.41 rate, 20 kHz); clears the states.
    void design(double sampleRate);
    void clear();
    // Four sub-samples per channel in, one filtered sample per channel out.
    void process(const float* left4, const float* right4, float& left, float& right);
};

} // namespace vtl::osc::wt
