#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Widen kind's description: types "Throng", "Twin", "Steady", "Twofold",
// "Blur", "Bands", eight characters each, twelve knobs, pills "Retrig" and
// "Mono", menus "Character" and "Field". Built once on first use.
const KindDesc& WidenDesc();
// Types 0..5 rename knob 1; null for any other type.
const KindVariant* WidenVariant(int type);
// A new, unprepared Widen. Message thread.
std::unique_ptr<Effect> makeWiden();

} // namespace vtl::fx
