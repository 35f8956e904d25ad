#pragma once

#include "core/Json.h"
#include "flow/CardSlots.h"
#include "flow/FlowParams.h"

#include <string>
#include <utility>
#include <vector>

// Card presets: the settings of one flow card instance apart from the patch.
// Message thread only.
namespace vtl::flow {

using PresetParams = std::vector<std::pair<std::string, float>>;

struct FlowPreset {
    // Read from files as it stands: sanitise it before it names a file.
    std::string name;
    PresetParams params; // (id suffix, value), the parameters that differ from their defaults
    Json data;           // the card's data record as JSON; null when the preset carries none

    // {"name", "params": {suffix: value}, "data"}; no "data" when it is null.
    Json toJson() const;
    // Never fails: an unusable value gives an empty name, no pairs or null data.
    static FlowPreset fromJson(const Json& j);

    bool operator==(const FlowPreset&) const = default;
};

// The card's factory presets, in menu order (the preset designer picks them
// by index). The first call builds all four lists; read-only afterwards.
const std::vector<FlowPreset>& factoryPresets(Card card);

// Writes a preset into one instance: every value from index 2 on back to its
// default, then the preset's pairs by suffix ("on", "mix", unknown suffixes
// and values that are not finite are skipped). A non-empty record is replaced
// by the preset's data, or by a fresh record when the preset has none.
void applyPreset(Card card, const FlowPreset& preset, float* values, CardRecord data);

// A preset of one instance: the values from index 2 on that differ from their
// defaults, and the record's JSON when a record is given.
FlowPreset capturePreset(Card card, const std::string& name, const float* values, ConstCardRecord data);

// The four factory tables, built anew on each call; factoryPresets keeps them.
std::vector<FlowPreset> arpPresets();
std::vector<FlowPreset> shaperPresets();
std::vector<FlowPreset> glitchPresets();
std::vector<FlowPreset> robinPresets();

} // namespace vtl::flow
