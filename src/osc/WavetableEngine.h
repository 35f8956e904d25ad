#pragma once

#include "osc/Engine.h"

#include <memory>

namespace vtl::osc {

// A new Wavetable engine (engine type 0): one table through the wavetable
// core with the knobs "WT Pos", "Warp", "Spectral", "Fold" and "Feedback",
// unison copies summed with their gains, a 4 Hz DC blocker and the
// oscillator's low and high cut. Message thread.
std::unique_ptr<Engine> makeWavetableEngine();

} // namespace vtl::osc
