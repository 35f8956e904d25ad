#pragma once

#include "osc/Engine.h"

#include <memory>

namespace vtl::osc {

// The FM engine's description: "FM" with the sections "Operators",
// "Weathering" and "Wavetable"; Algo, two modulators (ratio and depth) and
// the eight Weathering knobs in slots 0..11, the wavetable set (without
// Feedback) from knob slot 12 and mode slot 0; warp 2 applied inside. Built
// once on first use.
const EngineDesc& fmDesc();

// A new FM engine (engine type 3): the wavetable core's read of the table,
// phase-modulated per unison copy by two sine modulators in one of three
// algorithms (Stack, Split, Ring), then a 4 Hz DC blocker and the
// oscillator's low and high cut. Message thread.
std::unique_ptr<Engine> makeFmEngine();

} // namespace vtl::osc
