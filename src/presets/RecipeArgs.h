#pragma once

#include "core/Rng.h"

#include <cstdint>

namespace vtl::presets {

struct Meta;

// The sound character of a factory pack; the floats are 0..1.
struct PackStyle {
    float space = 0.0f;    // reverb size, decay and mix grow with it
    float drive = 0.0f;    // chance and amount of distortion
    float tape = 0.0f;     // chance and amount of a tape stage
    float bright = 0.5f;   // filter cutoffs and reverb tone; 0.5 is neutral
    float width = 0.0f;    // stereo widening
    float spare = 0.0f;    // carried with the pack, read by no recipe
    int32_t spaceType = 0; // preferred Reverb type 0..7
};

// The arguments of one recipe call. A recipe draws from rng in an order that
// depends only on the variant and its own draws, never on the designer's mode.
struct RecipeArgs {
    int32_t variant = 0;
    int32_t typeCount = 0;
    Rng& rng;
    PackStyle style;
    Meta* meta = nullptr;
};

} // namespace vtl::presets
