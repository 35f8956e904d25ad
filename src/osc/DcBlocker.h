#pragma once

#include "core/Lanes.h"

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

    // A run of samples in place. Four samples at a time the two channels
    // run side by side in one register ({left, right} of a sample in lanes 0
    // and 1 or 2 and 3): each lane the scalar recursion's arithmetic, so the
    // results are its bits; the rest one sample at a time. The stored output
    // is flushed to 0 below 1e-20 at the end of the run (keep runs short, at
    // most 32 samples: too short to decay from there into denormals).
    void process(float* left, float* right, int n)
    {
        float al = xl, bl = yl, ar = xr, br = yr;
        const float c = R; // in a register: the stores below could alias it
        int i = 0;
        if (n >= 4) {
            Lanes a = {al, ar, al, ar}; // last input in lanes 2 and 3
            Lanes b = {bl, br, bl, br}; // last output in lanes 0 and 1
            for (; i + 4 <= n; i += 4) {
                const Lanes l = loadLanes(left + i);
                const Lanes r = loadLanes(right + i);
                const Lanes p0 = __builtin_shufflevector(l, r, 0, 4, 1, 5);
                const Lanes p1 = __builtin_shufflevector(l, r, 2, 6, 3, 7);
                const Lanes d0 = p0 - __builtin_shufflevector(a, p0, 2, 3, 4, 5);
                const Lanes d1 = p1 - __builtin_shufflevector(p0, p1, 2, 3, 4, 5);
                const Lanes y0 = d0 + c * b;
                const Lanes y1 = d0 + c * __builtin_shufflevector(y0, y0, 0, 1, 0, 1);
                const Lanes y2 = d1 + c * __builtin_shufflevector(y1, y1, 2, 3, 2, 3);
                const Lanes y3 = d1 + c * __builtin_shufflevector(y2, y2, 0, 1, 0, 1);
                const Lanes o0 = __builtin_shufflevector(y0, y1, 0, 1, 6, 7);
                const Lanes o1 = __builtin_shufflevector(y2, y3, 0, 1, 6, 7);
                const Lanes ol = __builtin_shufflevector(o0, o1, 0, 2, 4, 6);
                const Lanes orr = __builtin_shufflevector(o0, o1, 1, 3, 5, 7);
                __builtin_memcpy(left + i, &ol, sizeof ol);
                __builtin_memcpy(right + i, &orr, sizeof orr);
                a = p1;
                b = __builtin_shufflevector(y3, y3, 2, 3, 2, 3);
            }
            al = a[2];
            ar = a[3];
            bl = b[0];
            br = b[1];
        }
        for (; i < n; ++i) {
            const float l = left[i] - al + c * bl;
            const float r = right[i] - ar + c * br;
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
