#pragma once

#include "core/Lanes.h"

#include <cmath>

// The 2x resampler of the filter unit: a polyphase pair of allpass chains
// (three first-order sections per path) forming an elliptic half-band filter.
namespace vtl::filter {

// Six allpass coefficients; path 0 uses c[0], c[2], c[4], path 1 c[1], c[3], c[5].
struct HbCoefs {
    float c[6];
};

// Allpass coefficients of a polyphase elliptic half-band filter of order
// 2n + 1 with the given transition width (relative to the doubled rate),
// rising from near 0 toward 1. Double precision throughout.
void designHalfband(double* coef, int n, double transition);
// The nome of the elliptic prototype of a transition width.
double halfbandNome(double transition);

// A resampler output below 1e-15 in magnitude as 0.
inline float halfbandFlush(float v)
{
    return std::abs(v) < 1e-15f ? 0.0f : v;
}

// Built once on first use (thread-safe); the filter unit touches it in prepare.
const HbCoefs& halfbandCoefs();

// Section memories of one resampler direction: previous input and output per
// path and section.
struct HalfbandState {
    float x1[2][3];
    float y1[2][3];
};

// The section memories of two channels and both paths, held in vector lanes
// from construction to store: lane c carries channel c's path 0, lane 2 + c
// its path 1, each lane the arithmetic of halfbandUp's and halfbandDown's paths.
struct HalfbandLanes {
    Lanes x1[3];
    Lanes y1[3];
    Lanes c[3];

    HalfbandLanes(const HalfbandState (&s)[2], const HbCoefs& hb)
    {
        for (int sec = 0; sec < 3; ++sec) {
            x1[sec] = Lanes{s[0].x1[0][sec], s[1].x1[0][sec], s[0].x1[1][sec], s[1].x1[1][sec]};
            y1[sec] = Lanes{s[0].y1[0][sec], s[1].y1[0][sec], s[0].y1[1][sec], s[1].y1[1][sec]};
            c[sec] = Lanes{hb.c[2 * sec], hb.c[2 * sec], hb.c[2 * sec + 1], hb.c[2 * sec + 1]};
        }
    }
    void store(HalfbandState (&s)[2]) const
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int p = 0; p < 2; ++p)
                for (int sec = 0; sec < 3; ++sec) {
                    s[ch].x1[p][sec] = x1[sec][2 * p + ch];
                    s[ch].y1[p][sec] = y1[sec][2 * p + ch];
                }
    }
    Lanes run(Lanes x)
    {
        for (int sec = 0; sec < 3; ++sec) {
            const Lanes y = x1[sec] + (x - y1[sec]) * c[sec];
            x1[sec] = x;
            y1[sec] = y;
            x = y;
        }
        return x;
    }
};

// n samples in, 2n out.
void halfbandUp(HalfbandState& s, const HbCoefs& hb, const float* in, float* out, int n);
// 2n samples in, n out.
void halfbandDown(HalfbandState& s, const HbCoefs& hb, const float* in, float* out, int n);
// Both directions for two channels at once, the two channels' two paths in
// the four vector lanes: the same results as halfbandUp and halfbandDown run
// on each channel with its state.
void halfbandUpPair(HalfbandState (&s)[2], const HbCoefs& hb, const float* const (&in)[2], float* const (&out)[2],
                    int n);
void halfbandDownPair(HalfbandState (&s)[2], const HbCoefs& hb, const float* const (&in)[2], float* const (&out)[2],
                      int n);

} // namespace vtl::filter
