#pragma once

#include "osc/Engine.h"

#include <memory>

namespace vtl::osc {

namespace modal {

// The engine's knob slots; slot 5 and slots 11 to 17 are free.
enum Knob : int {
    Hard = 0,
    Pos = 1,
    Decay = 2,
    Material = 3,
    Breath = 4,
    Stretch = 6,
    Bloom = 7,
    Halo = 8,
    Age = 9,
    Body = 10
};

} // namespace modal

// The Modal engine's description: "Modal", sections "Play" and "Body", the
// knobs Hard, Pos, Decay, Material, Breath, Stretch, Bloom, Halo, Age and
// Body, and the selectors Family, Form, Strike playback and Exciter. Built
// once on first use.
const EngineDesc& modalDesc();

// A new Modal engine (engine type 6): per unison copy a bank of resonant
// modes tuned from the chosen family and form, struck at note start, kept
// sounding by a bowed or blown exciter and optionally driven by the
// oscillator's sample; sympathetic halo banks, rattle, snare wires and three
// body resonances per channel. Message thread.
std::unique_ptr<Engine> makeModalEngine();

} // namespace vtl::osc
