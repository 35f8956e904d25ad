#pragma once

namespace vtl::osc::spectral {

// Modes 0 "None" to 8 "Disperse".
constexpr int kNumModes = 9;

// Name and tip of mode m clamped to 0..8. Constant data; any thread.
const char* modeName(int m);
const char* modeTip(int m);

} // namespace vtl::osc::spectral
