#pragma once

#include "core/Params.h"

#include <cstdint>

namespace vtl {

// The one registry, built on first call (thread-safe) and read-only afterwards.
// Its registration order lists every parameter group, so it sits above them all.
const ParamTable& params();

// How the editor names the module a registration step's parameters belong
// to, given with the step in the registration table.
enum class ModuleNaming : uint8_t {
    None,      // no module (ParamModule::None)
    Instances, // each instance group by its display-name prefix ("Osc A ",
               // "Filter 2 "); a group all instances share is no module's
    Groups,    // the same, and a shared group is the module as a whole ("Sampler ")
    Fixed,     // every instance group by the step's name ("Macros")
    Step,      // every parameter of the step by its name, its rest the whole id ("Global")
    FxSlots,   // each slot by its effect kind and that kind's ordinal in the rack ("Delay 2")
};

struct ModuleNames {
    ModuleNaming naming = ModuleNaming::Instances;
    const char* name = ""; // for Fixed and Step
};

// The naming of registration step `module`; None for ParamModule::None.
ModuleNames moduleNamesOf(ParamModule module);

} // namespace vtl
