#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Multiband kind's description: eight types ("Three Band" .. "Stagger")
// with eight characters each, twelve knobs, pill "Crest", menus "Character"
// and "Stereo". Built once on first use.
const KindDesc& MultibandDesc();
// The Multiband has no per-type overrides: always null.
const KindVariant* MultibandVariant(int type);
// A new, unprepared Multiband. Message thread.
std::unique_ptr<Effect> makeMultiband();

} // namespace vtl::fx
