#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Chorus kind's description: eight types ("Vintage" .. "Dark") of eight
// characters each, pills "Sync" and "Wide", menus "Character" and "Motion".
// Built once on first use.
const KindDesc& ChorusDesc();
// The Chorus has no per-type overrides: always null.
const KindVariant* ChorusVariant(int type);
// A new, unprepared Chorus. Message thread.
std::unique_ptr<Effect> makeChorus();

} // namespace vtl::fx
