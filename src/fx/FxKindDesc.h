#pragma once

#include "fx/FxKind.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vtl::fx {

constexpr int kNumKnobs = 12;

// One effect knob: the plain meaning of a slot's normalised knob value. An
// empty name marks a knob the kind does not use.
struct KnobDesc {
    std::string name;
    std::string tip;
    std::string unit; // also selects the display format
    float min = 0.0f;
    float max = 1.0f;
    float def = 0.0f;  // plain default
    float skew = 1.0f; // exponent between normalised and plain value; 1 is linear
    bool flag = false; // centred knob; display only

    // Normalised value (clamped to 0..1, NaN as 0) to plain value.
    float toPlain(float n) const;
    // Plain value to normalised 0..1; 0 when min >= max.
    float toNorm(float v) const;
    // Display text of a plain value, chosen by the unit; at most 47 characters.
    std::string format(float v) const;
};

// How a kind follows the host tempo.
struct SyncInfo {
    int pill = -1;             // 0..2: the pill that turns sync on; -1 none
    uint32_t knobMask = 0;     // bit i: knob i becomes a note length while synced
    bool invertedRate = false; // knob 0 is a rate: the longest note at its bottom
    uint32_t menuNoteMask = 0; // bit i: knob i's note is menu 2's choice while that is 1 or more
};

// Display text of knob `knob` at normalised value x (any float) under a
// type when the kind shows it its own way; empty: the knob's unit format.
using KnobTextHook = std::string (*)(int type, int knob, float x);

// Where a new card of the kind starts beyond its knob defaults.
struct CardStart {
    int type = 0;                     // the type a new card starts with
    float menu1 = 0.0f, menu2 = 0.0f; // the slot's menu values
    std::array<float, 3> pills{};     // the slot's pill values
};

// How the dice treats the kind when it places it in a slot.
struct DiceHints {
    Kind placedAs = Kind::Reverb; // the kind the dice places when it draws this one
    bool longMix = false;         // mix 0.15..0.45 rather than 0.4..1: the effect rings on
    bool tameRepeats = false;     // knobs without a name or named for feedback at most 0.4
};

// What the engine's graph does with the kind beyond running it.
struct GraphRules {
    bool qualityMenu = false;   // menu 2 is its oversampling; the engine may raise it
    bool runsBandSlots = false; // its instance data names slots it runs on its bands
};

// One type of a kind, with the choices of menu 1 while it is selected.
struct TypeDesc {
    std::string name;
    std::string group;
    std::vector<std::string> options;
};

// The static description of one effect kind: the one place of its types,
// knobs p1..p12, pills and menus. Built once on first use, immutable after.
struct KindDesc {
    Kind kind = Kind::Reverb;
    std::vector<TypeDesc> types; // menu order
    std::array<KnobDesc, kNumKnobs> knobs;
    std::array<std::string, 3> pillNames; // empty: pill unused
    std::array<std::string, 2> menuNames;
    std::vector<std::string> menu2Options;
    bool hasBack = false; // the kind's card has a back side

    // What readers outside the kind ask of it. Every kind sets each of these
    // in its own file (FxKindDescTest fails on one left empty).
    std::optional<SyncInfo> sync;         // KindVariant::sync may change it per type
    std::optional<KnobTextHook> knobText; // null: every knob in its unit format
    std::optional<CardStart> card;
    std::optional<DiceHints> dice;
    std::optional<GraphRules> graph;
};

// What one type of a kind changes in the kind's description. Every pointer
// refers to static storage of the kind's source file; null keeps the kind's
// own entry.
struct KindVariant {
    std::array<const KnobDesc*, kNumKnobs> knobs{};
    std::array<const std::string*, 3> pillNames{};
    std::array<const std::string*, 2> menuNames{};
    const std::vector<std::string>* menu2Options = nullptr;
    int hasBack = -1; // -1 keeps the kind's, 0 no back side, else a back side
    const SyncInfo* sync = nullptr;
};

namespace b {

// A knob descriptor from its fields, in declaration order but unit after tip.
inline KnobDesc knob(std::string name, std::string tip, std::string unit, float min, float max, float def,
                     float skew = 1.0f, bool flag = false)
{
    return KnobDesc{std::move(name), std::move(tip), std::move(unit), min, max, def, skew, flag};
}

} // namespace b

} // namespace vtl::fx
