#pragma once

#include "osc/Engine.h"

#include <memory>

namespace vtl::osc {

namespace granular {

// The description's knob slots.
enum Knob : int {
    kScan,
    kDensity,
    kSize,
    kSpray,
    kShape,
    kKey,
    kPosition,
    kPitch,
    kPitchSpray,
    kWidth,
    kDir,
    kSkew,
    kStretch,
    kAir,
    kStart,
    kEnd,
};

} // namespace granular

// The Granular engine's description: "Granular", sections "Grains" and
// "Spread", sixteen knobs from "Scan" to "End", the two tempo-sync
// selectors, "Stretch mode" and "Interpolation"; the oscillator applies
// warp 2. Built once on first use.
const EngineDesc& granularDesc();

// The name of a Key knob value ("Off", "Oct", "5th", "Chord", "Maj", "Min",
// "Penta"); the value is clamped to 0..6.
const char* granularKeyName(int key);

// A new Granular engine (engine type 2): the oscillator's sample played as
// clouds of windowed grains, one grain stream per unison copy. Message thread.
std::unique_ptr<Engine> makeGranularEngine();

} // namespace vtl::osc
