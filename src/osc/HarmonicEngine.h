#pragma once

#include "osc/Engine.h"

#include <memory>

namespace vtl::osc {

// The Harmonic engine's description: "Harmonic" with the sections "Voice"
// and "Sculpt", twelve knobs (Hue, Partials, Lean, Fan, Grit, Braid, Carve,
// Churn, Root, Shine, Wilt, Forge), no mode selectors. Built once on first
// use.
const EngineDesc& harmonicDesc();

// A new Harmonic engine (engine type 5): every table period it rebuilds a
// stereo pair of 2048-sample single-cycle tables from the table's harmonic
// spectrum at the current frame, reshaped partial by partial; the unison
// copies play the pair, cross-fading from the previous one, through a drive
// stage. Message thread.
std::unique_ptr<Engine> makeHarmonicEngine();

} // namespace vtl::osc
