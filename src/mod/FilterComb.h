#pragma once

#include "mod/FilterDelay.h"
#include "mod/FilterSvf.h"

// Comb and resonator filters (algorithms 6 and 7): tuned feedback delay
// loops whose cutoff sets the pitch and whose resonance sets the decay time.
// The loop's fractional delay is a first-order all-pass corrected for the
// phase delay of the loop filter.
namespace vtl::filter {

struct Slot;
struct Ctx;

// One tuned feedback loop.
struct CombLoop {
    Delay line;
    float loopDelay; // whole samples
    Allpass1 ap;     // the fractional part
    float loopGain;  // signed
    float inNorm;
    OnePole lp; // loop low pass
};

struct CombChannel {
    CombLoop main;
    CombLoop second; // second comb of the octave and fifth types
    Delay echo;      // the shimmer echo
    OnePole hp;      // loop high pass, Karplus DC blocker, shimmer echo high pass
    // High passes at a third of the pitch before and after the loops of the
    // low-passed positive types, whose loop gain is highest at DC.
    SvfSection dcIn, dcOut;
    float flangeDelay;
    float yPrev;         // Karplus: previous all-pass output
    double shimmerPhase; // 0..1
    float bandDelay, bandOffset;
};

struct CombState {
    CombChannel ch[2];
    float karplusTap; // weight of the previous sample in the Karplus average
    float driveGain;
    float flangeFb;
    float shimmerFb;
    float shimmerInc;
    float rate;
};

// Limits of the loop tuning: the lowest pitch and the highest as a fraction of the rate.
constexpr float kCombMinHz = 19.5f;
constexpr double kCombMaxRatio = 1.0 / 2.5;

void combInit(Slot& slot);
void combUpdate(Slot& slot, const Ctx& ctx);
void combRun(Slot& slot, float* left, float* right, int count);

} // namespace vtl::filter
