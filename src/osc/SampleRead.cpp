/*
 * Reads sample data between frames with an interpolation chosen at run time, repeating the edge
 * frames beyond both ends and giving silence for empty data.
 */
#include "osc/SampleRead.h"

#include "osc/SampleTables.h"

#include <algorithm>
#include <cmath>

namespace vtl::osc::smp {

float readInterp(const float* data, int count, double x, int type)
{
    if (count <= 0 || data == nullptr)
        return 0.0f;
    // Far outside the data every tap reads an edge sample: clamping x there
    // changes nothing and keeps floor(x) within int.
    x = std::isfinite(x) ? std::clamp(x, -16.0, double(count) + 16.0) : 0.0;
    const double fl = std::floor(x);
    const int i = int(fl);
    const float t = float(x - fl);
    const int last = count - 1;
    auto at = [&](int k) { return data[std::clamp(k, 0, last)]; };

    switch (type) {
    case kLoFi: return at(i);
    case kLinear: {
        const float y0 = at(i);
        return y0 + (at(i + 1) - y0) * t;
    }
    case kSinc: {
        // Takes the nearest table row without blending rows; t rounded up to 1 still lands on the
        // last one.
        const float* k = sampleSincTable() + kSincTaps * int(t * float(kSincRows - 1) + 0.5f);
        float y = 0.0f;
        // With frames i - 7 to i + 8 all present, the taps can skip the clamp.
        if (i >= 7 && i + 9 <= count) {
            const float* d = data + (i - 7);
            for (int j = 0; j < kSincTaps; ++j)
                y += d[j] * k[j];
        } else {
            for (int j = 0; j < kSincTaps; ++j)
                y += at(i - 7 + j) * k[j];
        }
        return y;
    }
    // Any other type reads as cubic.
    default: {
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
        // The curve passes through y0 at t = 0 and y1 at t = 1, with slopes taken from the
        // neighbours on either side, so segments join smoothly.
        return y0
               + t
                     * (0.5f * (y1 - ym1)
                        + t * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + t * (0.5f * (y2 - ym1) + 1.5f * (y0 - y1))));
    }
    }
}

} // namespace vtl::osc::smp
