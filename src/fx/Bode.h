#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Bode kind's description: a frequency shifter with a feedback loop,
// types "Shift" .. "Freeze" with eight loop characters each, pills "Sync" and
// "Guard", menus "Character" and "Route". Built once on first use.
const KindDesc& BodeDesc();
// Type 4 ("Ring") renames knob 8 "Carrier"; null for any other type.
const KindVariant* BodeVariant(int type);
// A new, unprepared Bode. Message thread.
std::unique_ptr<Effect> makeBode();

} // namespace vtl::fx
