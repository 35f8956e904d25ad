#pragma once

// Ladder and pole-mix filters (algorithms 1 and 2): a four-stage
// zero-delay-feedback transistor ladder whose five taps are mixed into low
// passes, high passes, band passes, a notch and an allpass.
namespace vtl::filter {

struct Slot;
struct Ctx;
struct HbCoefs;

struct LadderChannel {
    // Coefficients, written by the update.
    float g, w, g4, norm, inGainEff;
    // State.
    float s[4]; // trapezoidal integrator states of the four stages
    float fbHp; // feedback high-pass state
    float peak; // input peak follower
};

struct LadderState {
    LadderChannel ch[2];
    float k; // feedback amount
    float outGainEff;
    float bias;     // DC bias of the germanium flavour
    float fbHpCoef; // feedback high-pass coefficient
    float m[5];     // tap mix of u, y1..y4
    int variant;    // flavour row; 0 for the pole-mix family
};

void ladderInit(Slot& slot);
void ladderUpdate(Slot& slot, const Ctx& ctx);
// Both ladder runs flush their states at every kGridSamples samples from the
// start of the run and at its end: a run of whole grid steps gives what runs
// of one grid step each give.
void ladderRun(Slot& slot, float* left, float* right, int count);
// At twice the rate between the slot's half-band resamplers: count samples in
// and out, the same results as halfbandUpPair, ladderRun on 2 count samples and
// halfbandDownPair.
void ladderRunOversampled(Slot& slot, const HbCoefs& hb, float* left, float* right, int count);

} // namespace vtl::filter
