#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>
#include <span>

namespace vtl::fx {

// One effect kind: the registry holds one row per Kind, in kind order
// (FxRegistry.cpp). Adding a kind is its file pair plus its row.
struct KindRow {
    Kind kind;
    const char* name;                  // kindName
    const char* tip;                   // kindTip
    const KindDesc& (*desc)();         // process-wide, built on first use
    std::unique_ptr<Effect> (*make)(); // message thread; a new, unprepared instance
};

// The registry's rows, kNumKinds of them, row i of kind i.
std::span<const KindRow> kindRows();

// A new, unprepared effect of `kind` (message thread). Any number outside
// 0..15 gives a pass-through instance that reports the requested kind and
// leaves the audio untouched.
std::unique_ptr<Effect> makeEffect(Kind kind);

// The process-wide descriptor of a kind; row 0's (Reverb) for numbers outside 0..15.
const KindDesc& kindDesc(int kind);
// Display name of a kind; "Effect" for numbers outside 0..15.
const char* kindName(int kind);
// One-line description of a kind; empty for numbers outside 0..15.
const char* kindTip(int kind);

} // namespace vtl::fx
