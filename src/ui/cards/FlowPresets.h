#pragma once

#include "flow/CardPresets.h"
#include "ui/cards/CardContent.h"
#include "ui/cards/FlowRef.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// Card presets of the flow cards (Arp, Shaper, Glitch, Robin): the factory
// list, the user's JSON files shared by both builds, and the name each
// instance last loaded or saved, kept in the patch. Message thread only.
namespace vtl::ui::cards {

// `folder` / the legal form of `name` + ".json"; none when the name keeps no
// legal file-name character (every such name would share one file).
std::optional<juce::File> jsonFileFor(const juce::File& folder, const juce::String& name);
// The "*.json" files directly inside `folder`, by path ignoring case; none
// when it is no folder.
juce::Array<juce::File> jsonFilesIn(const juce::File& folder);

// The user folder of a kind's card presets: <music>/Vantile/Card Presets/<kind name>.
juce::File flowPresetFolder(flow::Card card);
// The patch key of an instance: its parameter prefix without the final "_" ("arp1").
juce::String presetKey(const FlowRef& ref);
// The name the patch records for the instance, "Init" when there is none.
juce::String flowPresetName(const FlowRef& ref);
// Records the instance's preset name as one patch edit "Card preset name".
void setFlowPresetName(const FlowRef& ref, const juce::String& name, bool undoable);
// Applies a preset to the instance's values and data as one undo step "Load " + name.
void loadFlowPreset(const FlowRef& ref, const flow::FlowPreset& preset);
// Writes the instance as a user preset. Fails with "exists" when the file is
// there and `overwrite` is false, with "Could not create …" or "Could not
// write …" when the disk refuses; a name with no legal file-name character
// fails with "empty name" and writes nothing.
juce::Result saveFlowPreset(const FlowRef& ref, const juce::String& name, bool overwrite);
// The preset menu of a flow card: factory and user presets, save, delete.
void showFlowPresetMenu(CardContent& card, const FlowRef& ref, juce::Component& anchor);

} // namespace vtl::ui::cards
