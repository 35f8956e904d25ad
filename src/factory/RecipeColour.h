#pragma once

#include "factory/RecipeKit.h"

namespace vtl::content {

// Adds a plucked string at `freq` Hz to the buffer's left channel: a noise
// burst in a fractional delay loop (at least 2 samples) with two body
// resonators. Takes trunc(D) + 6 draws, D the loop delay in samples.
void pluck(kit::Buf& buf, Rng& rng, float freq, float bright, float decay);

// Adds a 1:1 FM tine at `freq` Hz to the left channel. Takes one draw.
void tineKeys(kit::Buf& buf, Rng& rng, float freq);

// The "Grit" shaper, applied to y = 0.2 x^2 + 2.5 x: 1.0015037 s(y), s the
// soft clipper (so 1.0015037 * 172/171 at y = 4, +-1.0015037 beyond).
float gritShape(float y);

// The fuzz pedals' clip before their low pass: clamp(drive x + 0.2, -1, 1) - 0.2.
float fuzzShape(float x, float drive);

} // namespace vtl::content
