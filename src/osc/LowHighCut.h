#pragma once

#include "osc/Biquad.h"

namespace vtl::osc::wt {

// The oscillator's low and high cut, placed relative to the note: eighth-order
// Butterworth high-pass and low-pass, four sections per channel each. A cut
// whose frequency leaves the useful band is off and starts again from cleared
// states. Audio thread; allocates nothing.
struct LowHighCut {
    Biquad lp[8]; // high cut: sections 0..3 left, 4..7 right
    Biquad hp[8]; // low cut
    bool highOn = false;
    bool lowOn = false;
    float lastHigh = -1.0f; // cut-off of the current lp coefficients; -1 forces a design
    float lastLow = -1.0f;

    // lowCut and highCut are harmonic numbers of noteFreq (0: off). The low
    // cut is on for 5 Hz < lowCut x note < 0.45 rate, the high cut for
    // 0 < highCut x note < 0.45 rate. Coefficients change only when a cut-off
    // moved. Once per rendered chunk, before process.
    void set(float lowCut, float highCut, float noteFreq, float sampleRate);
    // Whether both cuts are off and set(lowCut, highCut, ...) leaves them so:
    // then set and process do nothing.
    bool idle(float lowCut, float highCut) const { return !(lowCut > 0.0f) && !(highCut > 0.0f) && !lowOn && !highOn; }
    // Filters count samples of both channels in place: low cut, then high cut.
    void process(float* left, float* right, int count);
    // Clears every state and forces the next set to design.
    void clear();
};

} // namespace vtl::osc::wt
