#pragma once

#include "osc/Engine.h"

#include <memory>

namespace vtl::osc {

// The Resynth engine's description: "Resynth", sections "Play" and "Sculpt",
// knobs Scan, Stretch, Sieve, Shape, Drive, Quality, Formant, Tilt, Crush,
// Start and Melt (slot 5 free), selectors "Sieve mode", "Shape" and "Drive
// mode"; the oscillator applies warp 2 after it. Built once on first use.
const EngineDesc& resynthDesc();

// A new Resynth engine (engine type 4): replays the content's analysis as up
// to 128 sine partials per unison copy plus 24 noise bands, moving through
// the frames at a speed of its own, reshaped every 32 samples; then drive
// and crush. Without a usable analysis it plays sawAnalysis. Message thread.
std::unique_ptr<Engine> makeResynthEngine();

namespace rs {

// Knob slots of the description.
enum Knob : int {
    Scan = 0,
    Stretch = 1,
    Sieve = 2,
    Shape = 3,
    Drive = 4,
    Quality = 6,
    Formant = 7,
    Tilt = 8,
    Crush = 9,
    Start = 10,
    Melt = 11,
};

// The analysis played without usable data: one frame of 64 harmonics at
// 0.5 / k, no noise, root 261.63 Hz. Built once on first use.
const ResynthData& sawAnalysis();

} // namespace rs
} // namespace vtl::osc
