#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Granular kind's description: eight types sharing six characters, pills
// "Freeze" and "Sync", menus "Character" and "Key". Built once on first use.
const KindDesc& GranularDesc();
// The Granular has no per-type overrides: always null.
const KindVariant* GranularVariant(int type);
// A new, unprepared Granular. Message thread.
std::unique_ptr<Effect> makeGranular();

} // namespace vtl::fx
