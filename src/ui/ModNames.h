#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vtl {
class ParamTable;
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

// A parameter id split into its module and the rest.
struct Parsed {
    enum class Tag : int32_t {
        Osc = 0,
        Noise = 1,
        Filter = 2,
        Env = 3,
        Lfo = 4,
        Macro = 5,
        Fx = 6,
        Shaper = 7,
        Arp = 8,
        Glitch = 9,
        Robin = 10,
        Chop = 11,
        Deck = 12,
        Global = 13,
        Other = 14,
    };

    Tag tag = Tag::Other;
    int32_t index = 0; // zero-based instance; -1 for the sampler as a whole
    std::string rest;  // the id after the module prefix
};

// Parameter `param` of `table` split by the group it was registered in
// (ParamTable::groupOf): its module, 0-based instance and the id after the
// group's prefix. A voice setting is Global with the whole id as rest; the
// chop sampler's shared parameters ("chop_") are Chop with index -1; a
// parameter outside every instance group ("filt_routing", "capture_on", the
// LFOs' shared clock) or outside the table is Other.
Parsed parse(const ParamTable& table, int param);
// The same for an id of the process registry (Other when it has none).
Parsed parse(const std::string& id);

// "Osc A", "Noise 2", "Filter 1", "Env 3", "LFO 4", "Macros", "Delay 2"
// (kind name and its ordinal in the rack), "Shaper 1", "Robin",
// "Sampler B", "Deck", "Global"; empty for Other.
juce::String moduleName(const PatchData& patch, const std::vector<float>& values, const Parsed& parsed);
juce::String moduleName(const ParamTable& table, const PatchData& patch, const std::vector<float>& values,
                        const Parsed& parsed);

// The short name of registry parameter `param`: an engine or effect knob's
// own name ("Knob " + n when it has none), the macro's name, "Cutoff", a
// global's display name as it stands, or the display name without its
// group's name prefix (the whole name for Other). "None" for an index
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
