#pragma once

#include <cmath>

namespace vtl::osc {

// Name, menu group and one-line tip of a warp mode.
struct WarpModeInfo {
    const char* name;
    const char* group;
    const char* tip;
};

// 47: modes 0 "None" to 46 "Exciter".
int numWarpModes();
// The record of mode m clamped to 0..46. Constant data; any thread.
const WarpModeInfo& warpModeInfo(int m);

// True for the modes that bend the read position: 1..10, 12, 13, 15, 17, 18
// and 41. False for every other number.
bool warpIsPhaseMode(int m);

// The warped read position of phase p (cycles, 0..1) for mode m at amount a
// (limited to 1; 0 or less leaves p alone). Modes that do not bend the phase
// return p. The result may leave [0, 1); callers wrap it. curve: the 65-point
// drawn curve of "Draw" (null: unchanged). Pure; audio thread.
float warpPhase(int m, float p, float amount, const float* curve);

// The shaped sample x for mode m at amount a; phase is the unwarped cycle
// position that "Formant" and "Flip" read. Phase modes (except "Formant"),
// the filter and odd/even modes and unknown numbers return x. curve: the
// 65-point transfer curve of "Draw Amp" (null: unchanged). Pure; audio thread.
float warpSample(int m, float x, float amount, const float* curve, float phase);

namespace wt::warp {

// Triangle fold: t reduced modulo 4, then t - 1 below 2 and 3 - t above, so
// tri(x + 1) is x for |x| <= 1 and folds back beyond.
inline float tri(float t)
{
    if (!(t >= 0.0f && t < 4.0f))
        t -= 4.0f * std::floor(t * 0.25f);
    return t < 2.0f ? t - 1.0f : 3.0f - t;
}

// The largest speed-up of the read position that phase mode m causes at
// amount a, for choosing band-limited levels; 1 for the other modes.
float speed(int m, float amount);
// "LP Filter" (19) and "HP Filter" (20).
bool isFilter(int m);
// Modes that make overtones above the table's own: 1, 2, 3, 7, 11, 13, 15, 16
// and everything above 20.
bool needsOversampling(int m);
// Cut-off of the filter modes at a note of hz: mode 19 from 512 times the
// note (a = 0) down to the note (a = 1); otherwise from half the note up to
// 64 times it.
float filterCutoff(int m, float amount, float hz);
// Reads per oversampled sub-sample that mode m at amount a needs to keep
// its aliasing down for a copy at f times the sample rate: 0 when the mode
// needs no oversampling of its own, 1 for plain 4x oversampling, 2, 4 or 8
// above that. Set by measurement against the modes' corners and jumps.
int osReads(int m, float amount, float f);
// The positions (in cycles) within [lo, hi) where the wave of mode m at
// amount a jumps: the wrap of "Sync", "Doubler" and "Draw", the restarts of
// "Fractalize", the sign changes of "Flip" and the steps of "P-Quantize".
// Writes up to `max` of them into `at` in order and returns their number (0
// for every other mode).
int jumps(int m, float amount, double lo, double hi, double* at, int max);
// The amplitude modes with a closed-form antiderivative (the clippers,
// folders, "Stomp Box", "Zero-Square", "Overflow", "Bitcrush", "Ripple"):
// while oversampling the core takes their mean between reads from it, so
// their corners and jumps fall between reads instead of on them.
bool hasAntiderivative(int m);
// An antiderivative in x of warpSample(m, x, amount, ...) for those modes; 0
// for the others.
double antiderivative(int m, double x, float amount);
// a: the sample at the phase, b: half a cycle later. Amount 0 keeps the wave,
// 0.5 only its odd overtones, 1 only its even ones.
float oddEven(float a, float b, float amount);

} // namespace wt::warp
} // namespace vtl::osc
