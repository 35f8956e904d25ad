#pragma once

#include "core/Counts.h"

#include <cstdint>

namespace vtl::fx {

// The effect kinds; stored as a slot's "kind" value and in its instance data.
enum class Kind : int32_t {
    Reverb = 0,
    Delay = 1,
    Distortion = 2,
    Granular = 3,
    Filter = 4,
    Chorus = 5,
    Flanger = 6,
    Phaser = 7,
    Tape = 8,
    Equalizer = 9,
    Widen = 10,
    Compress = 11,
    Multiband = 12,
    Bode = 13,
    Splitter = 14,
    Utility = 15,
};

constexpr int kNumKinds = 16;
constexpr int kNumSlots = kNumFxSlots;

} // namespace vtl::fx
