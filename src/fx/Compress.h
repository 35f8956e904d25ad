#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Compress kind's description: eight types ("Exact" .. "Limit") with eight
// characters each, twelve knobs, pill "Auto", menus "Character" and "Detect".
// Built once on first use.
const KindDesc& CompressDesc();
// The Compress has no per-type overrides: always null.
const KindVariant* CompressVariant(int type);
// A new, unprepared Compress. Message thread.
std::unique_ptr<Effect> makeCompress();
// Test hook: starts the look-ahead limiter's sample counter at `samples`, as
// after a long run, so its rebase comes within reach. Only on a Compress that
// has been prepared and has not run since; false otherwise.
bool startLimitCounterAt(Effect& effect, int samples);

} // namespace vtl::fx
