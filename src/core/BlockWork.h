#pragma once

#include <cstdint>

namespace vtl {

// Counts of the audio-thread work that can make one block cost more than its
// neighbours, kept by the engine that does it (SynthEngine::work()) and bumped
// where the work starts, through pointers the engine hands its parts (null:
// not counted). Totals since the engine was made: a probe reads them before
// and after a block on the rendering thread and takes the difference to name
// what ran in a slow block. Plain counters; nothing else reads them.
struct BlockWork {
    uint32_t noteStarts = 0;     // voices started by the engine
    uint32_t patchChanges = 0;   // snapshots adopted (a new patch, content or edit)
    uint32_t onsetSearches = 0;  // transient searches of the Sample engine's Beats grains
    uint64_t onsetFrames = 0;    // sample frames those searches read
    uint32_t sliceVoices = 0;    // voices started by the chop sampler
    uint32_t recorderChunks = 0; // chunks begun by the recorders and the deck
    uint32_t spectralBuilds = 0; // wavetable frames rebuilt by a spectral mode
    uint32_t spectralWaits = 0;  // of those due, chunks that waited for the block's build budget
    uint32_t modeUpdates = 0;    // mode banks whose coefficients were recomputed
    uint32_t engineRestarts = 0; // engine notes started under sounding voices after a patch change
    uint32_t restartWaits = 0;   // of those due, requests the block's restart budget refused (one a chunk)

    // What was counted between `before` and this.
    BlockWork since(const BlockWork& before) const noexcept
    {
        return {noteStarts - before.noteStarts,         patchChanges - before.patchChanges,
                onsetSearches - before.onsetSearches,   onsetFrames - before.onsetFrames,
                sliceVoices - before.sliceVoices,       recorderChunks - before.recorderChunks,
                spectralBuilds - before.spectralBuilds, spectralWaits - before.spectralWaits,
                modeUpdates - before.modeUpdates,       engineRestarts - before.engineRestarts,
                restartWaits - before.restartWaits};
    }
};

} // namespace vtl
