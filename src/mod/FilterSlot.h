#pragma once

#include "mod/FilterDsp.h"
#include "mod/FilterHalfband.h"
#include "mod/FilterLadder.h"
#include "mod/FilterSvf.h"
#include "mod/FilterTypes.h"

#include <vector>

namespace vtl::filter {

// Everything of a slot that starts at zero when the slot is bound to a type.
struct SlotState {
    LadderState ladder;
    SvfState svf;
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
    std::vector<float> delay[2]; // sized by FilterUnit::prepare, kept across bindings
    double rate = 48000.0;       // the unit's rate, not doubled
    bool oversampled = false;
    Ctx ctxCache;
    bool ctxValid = false;
};

} // namespace vtl::filter
