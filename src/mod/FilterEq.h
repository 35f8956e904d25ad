#pragma once

#include "mod/FilterDelay.h"
#include "mod/FilterSvf.h"

// EQ and tone filters (algorithm 12): tilt, shelves, a bell, air and added
// bass from one-pole and state-variable sections. The output mixes the
// input, the band pass and the low pass: m0 x + m1 bp + m2 lp.
namespace vtl::filter {

struct Slot;
struct Ctx;

struct EqChannel {
    SvfSection sec;
    OnePole lp;
    float m0, m1, m2;
};

struct EqState {
    EqChannel ch[2];
};

void eqUpdate(Slot& slot, const Ctx& ctx);
void eqRun(Slot& slot, float* left, float* right, int count);

} // namespace vtl::filter
