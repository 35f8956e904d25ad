#pragma once

#include <cstdint>

namespace vtl {

// Counts of the audio-thread work that can make one block cost more than its
// neighbours, kept per thread: a probe clears them, renders a block and reads
// them on the same thread to name what ran in a slow block. Plain counters,
// bumped where the work starts; nothing reads them while rendering.
struct BlockWork {
    uint32_t noteStarts = 0;     // voices started by the engine
    uint32_t patchChanges = 0;   // snapshots adopted (a new patch, content or edit)
    uint32_t onsetSearches = 0;  // transient searches of the Sample engine's Beats grains
    uint64_t onsetFrames = 0;    // sample frames those searches read
    uint32_t sliceVoices = 0;    // voices started by the chop sampler
    uint32_t recorderChunks = 0; // chunks begun by the recorders and the deck
};

// The calling thread's counts.
BlockWork& blockWork() noexcept;

} // namespace vtl
