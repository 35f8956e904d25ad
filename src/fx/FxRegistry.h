#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vtl::fx {

// One effect kind: the registry holds one row per Kind, in kind order
// (FxRegistry.cpp). Adding a kind is its file pair plus its row.
struct KindRow {
    Kind kind;
    const char* name;                        // kindName
    const char* tip;                         // kindTip
    const KindDesc& (*desc)();               // process-wide, built on first use
    const KindVariant* (*variant)(int type); // per-type overrides; null: none for any type
    std::unique_ptr<Effect> (*make)();       // message thread; a new, unprepared instance
};

// The registry's rows, kNumKinds of them, row i of kind i.
std::span<const KindRow> kindRows();

// A new, unprepared effect of `kind` (message thread). Any number outside
// 0..kNumKinds-1 gives a pass-through instance that reports the requested kind and
// leaves the audio untouched.
std::unique_ptr<Effect> makeEffect(Kind kind);

// Builds every kind's descriptor and the variants of all its types, so the
// audio thread never builds them. Message thread.
void warmKindTables();

// The process-wide descriptor of a kind; row 0's (Reverb) for numbers outside 0..kNumKinds-1.
const KindDesc& kindDesc(int kind);
// The kind's overrides for a type, or null (also for kinds outside 0..kNumKinds-1).
const KindVariant* variant(int kind, int type);
// The effective descriptor of knob 0..11 (clamped) under a type.
const KnobDesc& knobDesc(int kind, int type, int knob);
// Display name of a kind; "Effect" for numbers outside 0..kNumKinds-1.
const char* kindName(int kind);
// One-line description of a kind; empty for numbers outside 0..kNumKinds-1.
const char* kindTip(int kind);
// Name of pill 0..2 under a type; empty when unused and for other numbers.
const std::string& pillName(int kind, int type, int pill);
// Name of menu 0 (menu 1) or 1 (menu 2) under a type; empty for other numbers.
const std::string& menuName(int kind, int type, int menu);
// Choices of menu 0 (the type's options, type clamped) or menu 1 under a
// type; empty for other numbers.
const std::vector<std::string>& menuOptions(int kind, int type, int menu);
// Whether the card of a kind under a type has a back side.
bool hasBack(int kind, int type);

// The pill and knobs that follow the host tempo; none for numbers outside 0..kNumKinds-1.
SyncInfo syncInfo(int kind, int type);
// The kind's own knob text, or null; null for numbers outside 0..kNumKinds-1.
KnobTextHook knobTextHook(int kind);
// Where a new card of a kind starts; all zero for numbers outside 0..kNumKinds-1.
const CardStart& cardStart(int kind);
// How the dice treats a kind; placed as itself, nothing else, for numbers outside 0..kNumKinds-1.
DiceHints diceHints(int kind);
// What the graph does with a kind; nothing special for numbers outside 0..kNumKinds-1.
GraphRules graphRules(int kind);
// Display text of knob 0..11 (clamped) at normalised value x as the slot
// shows it, tempo-synced notes included.
std::string formatKnob(int kind, int type, int knob, float x, const Params& params);

// The type a new card of a kind starts with.
int defaultType(int kind);
// Values of one slot in the parameter registry, "kind" first.
constexpr int kCardValues = 20;

// Fills the 20 values of a new card of a kind in the slot's parameter order:
// kind, type, on, menu1, menu2, pill1..pill3, p1..p12. A negative type takes
// defaultType; nothing happens when values is null.
void applyCardDefaults(int kind, int type, float* values);

} // namespace vtl::fx
