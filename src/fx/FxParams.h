#pragma once

namespace vtl {

class ParamTable;

// Registers the 20 parameters of each of the 48 effect slots (registration
// group 8), slot by slot: "fx01_kind" .. "fx48_p12". A slot's parameters are
// consecutive, kind first and knobs "p1".."p12" last; slots 1 to 24 are host
// visible.
void addFxParams(ParamTable& table);

} // namespace vtl
