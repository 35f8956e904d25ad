#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace vtl::osc::wt {

// 513 windowed-sinc kernels of 8 taps; kernel p interpolates at the fraction
// p / 512 past a sample, tap j weighting the sample at offset j - 3. Each
// kernel sums to 1.
using SincKernelTable = std::array<std::array<float, 8>, 513>;

// Built on first call (call it from prepare); read-only afterwards.
const SincKernelTable& sincKernels();

// A 2048-sample cyclic table read at position x in cycles (any real x wraps;
// a non-finite x reads position 0). Audio thread; never allocates once the
// kernels exist.
float readSinc(const float* table, float x);

// The eight taps of a read at x cycles: the base sample b (the taps weight
// the samples b - 3 to b + 4) and the kernel interpolated between the two
// tabulated phases around it. One set of taps reads any number of tables at
// the same position.
struct SincTaps {
    int b = 0;
    float w[8] = {};

    float read(const float* table) const
    {
        float y = 0.0f;
        for (int j = 0; j < 8; ++j)
            y += table[(b - 3 + j) & 2047] * w[j];
        return y;
    }
};

// Where a read at x cycles falls (wrapping as readSinc does): base sample b,
// kernel p (0..511) and the fraction e (0..1) toward kernel p + 1.
struct SincPosition {
    int b;
    int p;
    float e;
};

inline SincPosition sincPosition(float x)
{
    // Wrap in double: exact for any float x, and never leaves [0, 2048).
    double pos = 2048.0 * double(x);
    if (!(pos >= 0.0 && pos < 2048.0)) {
        pos -= 2048.0 * std::floor(pos / 2048.0);
        if (!(pos >= 0.0 && pos < 2048.0)) // non-finite x
            pos = 0.0;
    }
    SincPosition at;
    at.b = int(pos);
    const float q = float(pos - at.b) * 512.0f;
    at.p = std::min(int(q), 511);
    at.e = q - float(at.p);
    return at;
}

// The taps for position x in cycles, from the kernel table k (sincKernels()).
inline SincTaps sincTaps(const SincKernelTable& k, float x)
{
    const SincPosition at = sincPosition(x);
    SincTaps t;
    t.b = at.b;
    const auto& k0 = k[size_t(at.p)];
    const auto& k1 = k[size_t(at.p + 1)];
    for (int j = 0; j < 8; ++j)
        t.w[j] = k0[size_t(j)] + at.e * (k1[size_t(j)] - k0[size_t(j)]);
    return t;
}

} // namespace vtl::osc::wt
