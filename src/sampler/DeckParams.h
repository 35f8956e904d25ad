#pragma once

namespace vtl {

class ParamTable;

// Registers the tape deck's fifteen "deck_" parameters and "capture_on", the
// switch of the output capture and the layer stem recorder (no host
// parameter). The last registration: these are the registry's last sixteen
// entries. Returns the index of "capture_on".
int addDeckParams(ParamTable& table);

} // namespace vtl
