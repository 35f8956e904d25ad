#pragma once

namespace vtl::osc {

// The warp-2 shaper the oscillator runs for engines that do not apply warp 2
// themselves: modes 0 "Off", 1 "Sine Shaper", 2 "Rectify", 3 "Fold",
// 4 "Drive", 5 "Crush".
constexpr int kNumShaperPillModes = 6;

// Name of mode m clamped to 0..5.
const char* shaperPillModeName(int m);

// One shaped sample. Amount is limited to at most 1; an amount of 0 or less,
// or a mode outside 1..5, returns x. Pure; audio thread.
float shaperPill(int mode, float x, float amount);

} // namespace vtl::osc
