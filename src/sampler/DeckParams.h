#pragma once

#include "core/ParamGroup.h"

#include <array>
#include <cstdint>

namespace vtl {

class ParamTable;

// Registers the tape deck's fifteen "deck_" parameters (its group) and
// "capture_on", the switch of the output capture and the layer stem recorder
// (no host parameter, its own group without prefixes). The last registration: these are
// the registry's last sixteen entries. Returns the index of "capture_on".
int addDeckParams(ParamTable& table);

} // namespace vtl

namespace vtl::deck {

// The deck's parameters, in registration order.
enum DeckParam : int {
    Rec,
    Play,
    Stop,
    Overdub,
    Bars,
    Unit,
    Ms,
    Feedback,
    Degrade,
    Speed,
    SpeedMode,
    Level,
    CountIn,
    Sync,
    Metro,
    kNumDeckParams
};

// Registry index of each deck parameter, -1 until found.
struct DeckParamIndex {
    std::array<int32_t, kNumDeckParams> idx;
    DeckParamIndex() { idx.fill(-1); }
    int operator[](int k) const { return idx[size_t(k)]; }
};

// The deck's group: "deck_" ids, "Deck " names, one instance.
const ParamGroup<DeckParamIndex>& deckParamGroup();

// "capture_on": registry index of the capture switch, -1 until resolved.
struct CaptureParamIndex {
    int32_t on = -1;
};

// The capture switch's group: one row, no prefixes, no instance.
const ParamGroup<CaptureParamIndex>& captureParamGroup();

// Each deck parameter's index in `table`; -1 for one it lacks (a table
// registered without the deck).
DeckParamIndex findDeckParams(const ParamTable& table);

} // namespace vtl::deck
