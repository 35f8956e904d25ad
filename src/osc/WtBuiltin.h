#pragma once

#include "content/WtFft.h"
#include "osc/Engine.h"

#include <memory>

namespace vtl::osc::wt {

// The table an engine plays when its oscillator has none: "Sine" in
// "Basic Shapes", one frame of 0.49497473 sin(2 pi i / 2048), made by the
// table builder. Built on first call (allocates; call it from prepare).
const std::shared_ptr<const WavetableData>& builtinSine();

// The copies an engine renders: the arguments' copies with count limited to
// 1..16, or one centred copy (gains 0.7071, phase 0) when there are none.
const UnisonCopy* copiesOf(const RenderArgs& args, int& count);

} // namespace vtl::osc::wt
