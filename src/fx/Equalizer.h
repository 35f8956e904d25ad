#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Equalizer kind's description: seven types ("Surgical" .. "Chisel") with
// eight characters each, twelve knobs, pill "Delta", menus "Character" and
// "Focus". Built once on first use.
const KindDesc& EqualizerDesc();
// The per-type name and tip of knob 12 for types 0..6; null for any other type.
const KindVariant* EqualizerVariant(int type);
// A new, unprepared Equalizer. Message thread.
std::unique_ptr<Effect> makeEqualizer();

} // namespace vtl::fx
