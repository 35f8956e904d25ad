#pragma once

#include <string>

namespace vtl {

class ParamTable;

// Registers the 20 parameters of each of the 48 effect slots (registration
// group 8), slot by slot: "fx01_kind" .. "fx48_p12". A slot's parameters are
// consecutive, kind first and knobs "p1".."p12" last; slots 1 to 24 are host
// visible.
void addFxParams(ParamTable& table);
// "fx01_" .. "fx48_": the id prefix of slot 1..48.
std::string fxSlotPrefix(int slot);

} // namespace vtl
