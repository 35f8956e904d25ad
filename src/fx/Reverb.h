#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Reverb kind's description: nine types of eight characters each, the
// twelve knobs, pills "Mod" and "Freeze", menus "Character" and "Mod Mode".
// Built once on first use.
const KindDesc& ReverbDesc();

// What a Reverb type changes in the description: Room, Spring (its own
// knobs and the "Springs" menu), Digital and Convolution; null for the others
// and for numbers outside 1..8. Built once on first use.
const KindVariant* ReverbVariant(int type);
// A new, unprepared Reverb. Message thread.
std::unique_ptr<Effect> makeReverb();

} // namespace vtl::fx
