#pragma once

#include "core/ModRoute.h"
#include "flow/Dice.h"
#include "patch/PatchData.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace vtl {
class ParamTable;
}

// The named edits of the patch data: each runs on the copy the patch model
// makes for one edit (`editPatch`), which the model then resolves against the
// registry and installs. The guards say whether an edit applies at all; the
// model checks them first so that a refused edit records nothing. The edits
// themselves also do nothing outside their guards.
//
// Message thread (they change the model's private copy).
namespace vtl::plugin::edits {

// Routes --------------------------------------------------------------------

bool routeIndexValid(const PatchData& patch, int i);

// Appends a copy of `route`; an empty destination id is taken from its
// destination index when that is a registered index.
void addRoute(PatchData& patch, const ModRoute& route, const ParamTable& table);
// The index addRoute reports once the copy is resolved: the new route, or,
// when resolving dropped it, the last route (-1 for none).
int addedRouteIndex(int routesBefore, int routesAfter);
// Replaces route i; a registered destination index overwrites the destination id.
void setRoute(PatchData& patch, int i, const ModRoute& route, const ParamTable& table);
void removeRoute(PatchData& patch, int i);
// Erases every route whose destination index is `param`.
void removeRoutesTo(PatchData& patch, int param);

// MIDI links ------------------------------------------------------------------

bool midiLinkArgsValid(int cc, int param, const ParamTable& table);
// One link per parameter: existing links of `param` are replaced by a fresh
// link {cc, any channel, 0..1}.
void addMidiLink(PatchData& patch, int cc, int param, const ParamTable& table);
bool removeMidiLinkArgsValid(int param, const ParamTable& table);
void removeMidiLink(PatchData& patch, int param, const ParamTable& table);

// LFO slots -------------------------------------------------------------------

bool lfoSlotArgsValid(int lfo, int slot);
// "LFO " + (lfo + 1) + " slot " + (slot + 1): the group around a slot switch.
juce::String lfoSlotGroupName(int lfo, int slot);
// The LFO's behaviour switches in `values` packed (never 0).
int lfoSwitches(const std::vector<float>& values, int lfo);
// The edit "LFO slot": the current slot keeps `switches`, then `slot` becomes current.
void selectLfoSlot(PatchData& patch, int lfo, int slot, int switches);
// The (index, value) changes that restore the switches the now current slot
// remembers; none when it remembers none.
std::vector<std::pair<int, float>> lfoSlotRestore(const PatchData& patch, int lfo, const std::vector<float>& values);

// Effect kinds ----------------------------------------------------------------

// `kindParams` holds the registry index of each slot's kind parameter, -1 for
// none (the patch model's fxKindParams()).

// Whether some slot's kind differs from its kind parameter (rounded half
// away from zero); slots without a kind parameter and non-finite values are
// left out.
bool fxKindsDiffer(const PatchData& patch, const std::vector<float>& values,
                   const std::array<int32_t, PatchData::kFxSlots>& kindParams);
// The edit "Effect kind": every slot whose kind parameter (truncated toward
// zero, clamped to the kinds) names another kind becomes a fresh default slot
// of that kind; its previous data and runtime objects are dropped.
void syncFxKinds(PatchData& patch, const std::vector<float>& values,
                 const std::array<int32_t, PatchData::kFxSlots>& kindParams);

// Dice ------------------------------------------------------------------------

// Puts what a roll decided beyond the values into the patch data, given the
// rolled values: with new effects the rack is rebuilt from the filled slots
// (fresh slot data of the rolled kind, new nodes 160 apart from (900, 300),
// cards lit by every source, no send); with new LFO routes every route from
// an LFO is replaced by them.
void applyDice(PatchData& patch, const std::vector<float>& values, const flow::DiceResult& result,
               const ParamTable& table);

} // namespace vtl::plugin::edits
