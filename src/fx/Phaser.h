#pragma once

#include "core/Lanes.h"
#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <cstdint>
#include <memory>

namespace vtl::fx {

// The Phaser kind's description: nine types of eight characters each, pills
// "Sync" and "Invert", menus "Character" and "Motion". Built once on first use.
const KindDesc& PhaserDesc();
// The Phaser has no per-type overrides: always null.
const KindVariant* PhaserVariant(int type);
// A new, unprepared Phaser. Message thread.
std::unique_ptr<Effect> makePhaser();

namespace phaser {

// The value in -1..1 of motion shape `shape` (1 triangle, 2 sine, 3 soft
// triangle, 4 lamp skew, 5 ramp, 6 sample-hold; others sine) at phase p in
// 0..1; `skew` sets the lamp-skew knee (0 gives 0.26).
float sweepShape(double p, int shape, float skew) noexcept;

// The stage count 2..24 for the Stages knob k (0..1) and a base count.
int stageCount(float k, int baseStages) noexcept;

// The 8-bit step register's next state.
uint8_t nextRegister(uint8_t r) noexcept;

// The first-order allpass coefficient for a stage at f Hz (capped at 0.36 of
// the sample rate), using a rational tan.
float allpassCoef(float f, float sampleRate) noexcept;
// allpassCoef in each lane, bit for bit.
Lanes allpassCoef(Lanes f, float sampleRate) noexcept;

} // namespace phaser

} // namespace vtl::fx
