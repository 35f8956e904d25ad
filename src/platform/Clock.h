#pragma once

#include <cstdint>

namespace vtl::platform {

// Monotonic high-resolution clock for load measurement. Safe on the audio thread.
uint64_t clockTicks() noexcept;
double clockTicksPerSecond() noexcept;
double clockSeconds() noexcept;

} // namespace vtl::platform
