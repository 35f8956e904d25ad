#pragma once

#include "fx/Effect.h"

#include <memory>

namespace vtl::fx {

// A new, unprepared effect of `kind` (message thread). A kind without an
// effect of its own, and any number outside 0..15, gives a pass-through
// instance that reports the requested kind and leaves the audio untouched.
std::unique_ptr<Effect> makeEffect(Kind kind);

// Display name of a kind; "Effect" for numbers outside 0..15.
const char* kindName(int kind);
// One-line description of a kind; empty for numbers outside 0..15.
const char* kindTip(int kind);

} // namespace vtl::fx
