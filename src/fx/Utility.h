#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Utility kind's description: types "Strip", "Turn", "Outer", "Canopy",
// "Cellar", twelve knobs, pills "Mono" and "Dim". Built once on first use.
const KindDesc& UtilityDesc();
// The Utility has no per-type overrides: always null.
const KindVariant* UtilityVariant(int type);
// A new, unprepared Utility. Message thread.
std::unique_ptr<Effect> makeUtility();

} // namespace vtl::fx
