#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Distortion kind's description: 23 types in six families (the family
// as each type's group, its characters as options), the knobs of "Tube",
// pills "Auto" and "Slam", menus "Character" and "Quality". Built once on
// first use.
const KindDesc& DistortionDesc();
// A type's front knob, back knobs and family pill; null outside 0..22.
// Built once on first use.
const KindVariant* DistortionVariant(int type);
// A new, unprepared Distortion. Message thread.
std::unique_ptr<Effect> makeDistortion();

} // namespace vtl::fx
