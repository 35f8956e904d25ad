#pragma once

#include "core/Counts.h"

#include <cstdint>

namespace vtl {

class ParamTable;

// Registers the chop sampler's 86 parameters: six global ("chop_") and
// twenty per layer ("chopA_" .. "chopD_"). Returns the index of the last
// ("chopD_velHi"). Called once while the registry is built.
int addChopParams(ParamTable& table);

} // namespace vtl

namespace vtl::chop {

// The per-layer parameters in registration order.
enum LayerParam : int {
    kVol,
    kPan,
    kVib,
    kRate,
    kMute,
    kSolo,
    kPitchMode,
    kLoop,
    kSlices,
    kKeyMode,
    kChromChop,
    kRoot,
    kIn,
    kOut,
    kFade,
    kOdds,
    kKeyLo,
    kKeyHi,
    kVelLo,
    kVelHi,
    kLayerParams
};

// The global parameters in registration order.
enum GlobalParam : int { kArm, kTrigger, kMorph, kRobinShuffle, kGain, kBpmLock, kGlobalParams };

// Registry indices of the sampler's parameters; -1 until resolved.
struct ParamIndex {
    int32_t global[kGlobalParams] = {-1, -1, -1, -1, -1, -1};
    int32_t layer[kNumChopLayers][kLayerParams];

    ParamIndex();
    // Message thread; an unregistered id aborts (see ParamGroup::resolveInto).
    static ParamIndex resolve(const ParamTable& table);
};

} // namespace vtl::chop
