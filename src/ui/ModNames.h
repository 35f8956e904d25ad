#pragma once

#include "core/Params.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vtl {
struct PatchData;
} // namespace vtl

// People-facing names of parameters split in two: the module a parameter
// belongs to ("Osc B", "Reverb 2", "Sampler A") and its short name inside
// that module. Pure functions of the registry, the current plain values
// (registry order, as PatchModel::values gives them) and the patch data.
// Message thread.
//
// Each function has a form that reads the process registry (vtl::params())
// and one that reads a given table.
namespace vtl::ui::modnames {

// A parameter split into its module and the rest.
struct Parsed {
    ParamModule module = ParamModule::None; // the registration step; None: no module's
    int32_t index = 0;                      // zero-based instance; -1 for the sampler as a whole
    std::string rest;                       // the id after the module prefix
    int32_t param = -1;                     // the parameter's index in the table it was parsed from
};

// Parameter `param` of `table` split by the group it was registered in
// (ParamTable::groupOf) and its step's naming (moduleNamesOf): its module,
// 0-based instance and the id after the group's prefix. A voice setting is
// ParamModule::Voice with index 0 and the whole id as rest; the chop
// sampler's shared parameters ("chop_") have index -1; a parameter outside
// every instance group ("filt_routing", "capture_on", the LFOs' shared
// clock) or outside the table is no module's (None).
Parsed parse(const ParamTable& table, int param);
// The same for an id of the process registry (None when it has none).
Parsed parse(const std::string& id);

// The module's name as its step's naming gives it: the group's display-name
// prefix ("Osc A", "Noise 2", "Filter 1", "LFO 4", "Shaper 1", "Robin",
// "Sampler B", "Deck"), the step's name ("Macros", "Global") or an effect
// slot's kind and its ordinal in the rack ("Delay 2"); empty for None or a
// parameter outside the table.
juce::String moduleName(const PatchData& patch, const std::vector<float>& values, const Parsed& parsed);
juce::String moduleName(const ParamTable& table, const PatchData& patch, const std::vector<float>& values,
                        const Parsed& parsed);

// The short name of registry parameter `param`: an engine or effect knob's
// own name ("Knob " + n when it has none), the macro's name, "Cutoff", a
// global's display name as it stands, or the display name without its
// group's name prefix (the whole name for None). "None" for an index
// outside the registry.
juce::String destShortName(const PatchData& patch, const std::vector<float>& values, int param);
juce::String destShortName(const ParamTable& table, const PatchData& patch, const std::vector<float>& values,
                           int param);

// The effect kind (0..15) effect slot `slot` has now: its kind parameter
// when that is registered and inside `values`, else the patch's slot record;
// 0 for a slot outside 0..47.
int fxKindOf(const PatchData& patch, const std::vector<float>& values, int slot);
int fxKindOf(const ParamTable& table, const PatchData& patch, const std::vector<float>& values, int slot);

} // namespace vtl::ui::modnames
