#pragma once

#include "osc/SampleTables.h"

#include <algorithm>
#include <cmath>

namespace vtl::osc::smp {

// How readInterp reads between samples.
enum Interp : int {
    kLoFi = 0,   // the sample at or before the position
    kLinear = 1, // a straight line between two samples
    kCubic = 2,  // Catmull-Rom through four samples
    kSinc = 3,   // the 16-tap windowed-sinc kernels
};

// A read position as the frame at or before it and the fraction past it.
struct ReadPoint {
    int i = 0;
    float t = 0.0f;
};

// The read point of frame position x in data of count (>= 1) samples. A
// non-finite x reads frame 0. Far outside the data every tap reads an edge
// sample, so x is clamped there, which keeps floor(x) within int.
inline ReadPoint readPoint(int count, double x)
{
    x = std::isfinite(x) ? std::clamp(x, -16.0, double(count) + 16.0) : 0.0;
    int i = int(x); // toward zero; one down for negative fractions: floor
    if (double(i) > x)
        --i;
    return {i, float(x - double(i))};
}

// The value of data (count >= 1 samples) at p, read the Type way; taps
// before frame 0 or past the end read the edge samples. Sinc reads the
// shared table, which must exist (warmTables) before the audio thread reads.
template <int Type>
inline float readAt(const float* data, int count, ReadPoint p)
{
    const int i = p.i, last = count - 1;
    const float t = p.t;
    auto at = [&](int k) { return data[std::clamp(k, 0, last)]; };
    if constexpr (Type == kLoFi) {
        return at(i);
    } else if constexpr (Type == kLinear) {
        const float y0 = at(i);
        return y0 + (at(i + 1) - y0) * t;
    } else if constexpr (Type == kSinc) {
        const float* k = sampleSincTable() + kSincTaps * int(t * float(kSincRows - 1) + 0.5f);
        // Four partial sums: independent chains the compiler can run side by side.
        float acc[4] = {};
        if (i >= 7 && i + 9 <= count) {
            const float* d = data + (i - 7);
            for (int j = 0; j < kSincTaps; j += 4)
                for (int q = 0; q < 4; ++q)
                    acc[q] += d[j + q] * k[j + q];
        } else {
            for (int j = 0; j < kSincTaps; j += 4)
                for (int q = 0; q < 4; ++q)
                    acc[q] += at(i - 7 + j + q) * k[j + q];
        }
        return (acc[0] + acc[1]) + (acc[2] + acc[3]);
    } else {
        float ym1, y0, y1, y2;
        if (i >= 1 && i + 2 <= last) {
            const float* d = data + (i - 1);
            ym1 = d[0];
            y0 = d[1];
            y1 = d[2];
            y2 = d[3];
        } else {
            ym1 = at(i - 1);
            y0 = at(i);
            y1 = at(i + 1);
            y2 = at(i + 2);
        }
        return y0
            + t
            * (0.5f * (y1 - ym1)
               + t * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + t * (0.5f * (y2 - ym1) + 1.5f * (y0 - y1))));
    }
}

// The value of data (count samples) at the fractional frame x; any type other
// than 0, 1 and 3 reads Cubic. count <= 0 gives 0; a non-finite x reads
// frame 0.
inline float readInterp(const float* data, int count, double x, int type)
{
    if (count <= 0 || data == nullptr)
        return 0.0f;
    const ReadPoint p = readPoint(count, x);
    switch (type) {
    case kLoFi: return readAt<kLoFi>(data, count, p);
    case kLinear: return readAt<kLinear>(data, count, p);
    case kSinc: return readAt<kSinc>(data, count, p);
    default: return readAt<kCubic>(data, count, p);
    }
}

} // namespace vtl::osc::smp
