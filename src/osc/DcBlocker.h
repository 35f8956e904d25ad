#pragma once

#include <cmath>

namespace vtl::osc {

// The 4 Hz one-pole DC blockers of a stereo engine output,
// y = x - x1 + R y1 per channel. Audio thread, except setRate.
struct StereoDcBlocker {
    float xl = 0.0f, yl = 0.0f; // left: last input, last output
    float xr = 0.0f, yr = 0.0f;
    float R = coefficient(48000.0);

    static float coefficient(double sampleRate)
    {
        return float(std::exp(-25.132741928100586 / sampleRate)); // 8 pi: a 4 Hz corner
    }

    void setRate(double sampleRate) { R = coefficient(sampleRate); }
    void clear() { xl = yl = xr = yr = 0.0f; }

    // A run of samples in place; both channels in one loop with the states in
    // registers, so the two recursions overlap. The stored output is flushed
    // to 0 below 1e-20 at the end of the run (keep runs short, at most 32
    // samples: too short to decay from there into denormals).
    void process(float* left, float* right, int n)
    {
        float al = xl, bl = yl, ar = xr, br = yr;
        for (int i = 0; i < n; ++i) {
            const float l = left[i] - al + R * bl;
            const float r = right[i] - ar + R * br;
            al = left[i];
            ar = right[i];
            bl = l;
            br = r;
            left[i] = l;
            right[i] = r;
        }
        xl = al;
        yl = std::abs(bl) < 1e-20f ? 0.0f : bl;
        xr = ar;
        yr = std::abs(br) < 1e-20f ? 0.0f : br;
    }
};

} // namespace vtl::osc
