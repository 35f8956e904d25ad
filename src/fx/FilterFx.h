#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>

namespace vtl::fx {

// The Filter kind's description: one type per filter-unit type after "None",
// named and grouped as the unit names them; knobs Cutoff, Res, Drive, Mix;
// pills "Wide" and "Punch". Built once on first use.
const KindDesc& FilterDesc();
// The Filter has no per-type overrides: always null.
const KindVariant* FilterVariant(int type);
// A new, unprepared Filter effect. Message thread.
std::unique_ptr<Effect> makeFilter();

} // namespace vtl::fx
