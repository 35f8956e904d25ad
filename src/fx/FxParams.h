#pragma once

#include "core/Counts.h"
#include "core/ParamGroup.h"

#include <array>
#include <cstdint>
#include <string>

namespace vtl {

// Registry index of each parameter of one effect slot, -1 until resolved.
struct FxSlotIndex {
    int32_t kind = -1;
    int32_t type = -1;
    int32_t on = -1;
    int32_t menu1 = -1;
    int32_t menu2 = -1;
    std::array<int32_t, 3> pill{-1, -1, -1};
    std::array<int32_t, 12> knob{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// The group of effect slot `slot` (0-based, clamped to the 48): "fx01_",
// "FX 1 ", instance slot.
const ParamGroup<FxSlotIndex>& fxSlotParamGroup(int slot);

// Registers the 20 parameters of each of the 48 effect slots (registration
// group 8), slot by slot: "fx01_kind" .. "fx48_p12". A slot's parameters are
// consecutive, kind first and knobs "p1".."p12" last; slots 1 to 24 are host
// visible.
void addFxParams(ParamTable& table);
// "fx01_" .. "fx48_": the id prefix of slot 1..48.
std::string fxSlotPrefix(int slot);

} // namespace vtl
