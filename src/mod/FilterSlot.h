#pragma once

#include "mod/FilterComb.h"
#include "mod/FilterDsp.h"
#include "mod/FilterEq.h"
#include "mod/FilterFormant.h"
#include "mod/FilterHalfband.h"
#include "mod/FilterLadder.h"
#include "mod/FilterReverb.h"
#include "mod/FilterSpecial.h"
#include "mod/FilterSvf.h"
#include "mod/FilterTypes.h"

#include <span>

namespace vtl::filter {

// Everything of a slot that starts at zero when the slot is bound to a type.
struct SlotState {
    LadderState ladder;
    SvfState svf;
    CombState comb;
    FormantState formant;
    SpecialState special;
    EqState eq;
    ReverbState reverb;
    int poolUsed[2];     // samples of each channel's delay pool carved into lines
    HalfbandState up[2]; // per channel
    HalfbandState down[2];
    float crushHeld[2];
    float crushCount[2];
};

// One running instance of a family algorithm inside a FilterUnit.
struct Slot {
    int type = -1; // -1: empty
    const TypeDef* def = &typeDef(0);
    SlotState st{};
    std::span<float> delay[2]; // the unit's pools, set by FilterUnit::prepare, kept across bindings
    double rate = 48000.0;     // the unit's rate, not doubled
    bool oversampled = false;
    Ctx ctxCache;
    bool ctxValid = false;
};

} // namespace vtl::filter
