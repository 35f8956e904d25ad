#pragma once

#include "core/BlockWork.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vtl {

// How many costly per-voice rebuilds (a spectral mode's wavetable frames) the
// audio thread may still run in the current block. The engine refills it at
// the start of every block in proportion to the block's frames, without
// carrying over what was left; a part that is refused keeps what it has and
// asks again in a later chunk. Voices struck, switched or modulated together
// then spread their rebuilds over blocks instead of piling them into one.
// Requests that have waited longest go first: a request is served only while
// more builds are left than the last block refused requests that have now
// waited longer than it, so that voices rendered late in a block are never
// starved by those rendered before them. Audio thread only.
struct BuildBudget {
    static constexpr int kFramesPerBuild = 32; // 16 builds in a block of 512 frames
    static constexpr int kWaits = 8;           // waits counted apart; longer ones count as the longest

    int32_t left = 0;
    uint32_t block = 0;            // refills so far; a request's age is counted in them
    int32_t expected[kWaits] = {}; // requests refused last block not yet served, by their wait now
    int32_t refused[kWaits] = {};  // requests refused in this block, by the wait they will have in the next

    void refill(int frames) noexcept
    {
        left = std::max(1, (frames + kFramesPerBuild - 1) / kFramesPerBuild);
        std::copy(std::begin(refused), std::end(refused), std::begin(expected));
        std::fill(std::begin(refused), std::end(refused), 0);
        ++block;
    }
    // Takes one build for a request first refused in block `since` (a new
    // request passes `block`); false when it must wait.
    bool take(uint32_t since) noexcept
    {
        const int wait = int(std::min(block - since, uint32_t(kWaits - 1)));
        int ahead = 0;
        for (int w = wait + 1; w < kWaits; ++w)
            ahead += expected[w];
        if (left > ahead) {
            --left;
            if (expected[wait] > 0)
                --expected[wait];
            return true;
        }
        ++refused[std::min(wait + 1, kWaits - 1)];
        return false;
    }
};

// How many unison copies of engines that a patch change put under sounding
// notes the audio thread may still start in this block. A new engine set
// (another engine type, an oscillator switched on) starts its note in every
// voice that sounds; those starts, and the first renders behind them, go out
// over the blocks that follow instead of all in the block of the change. A
// voice refused keeps the oscillator silent and asks again in its next chunk.
// Requests go in the order they were first refused: while older ones wait,
// newer ones wait behind them, so that when switches come faster than the
// starts, voices late in the render order are still served. At least one
// start a block, whatever its size. Audio thread only.
struct RestartBudget {
    static constexpr int kFramesPerCopy = 16; // 32 copies in a block of 512 frames
    static constexpr uint32_t kNone = UINT32_MAX;

    int32_t left = 0;
    uint32_t block = 0;        // refills so far; a request is stamped with the block of its first refusal
    uint32_t oldest = kNone;   // the oldest stamp refused in the last block
    uint32_t refused = kNone;  // the oldest stamp refused in this block
    BlockWork* work = nullptr; // counts starts and refusals (null: not counted)

    void refill(int frames) noexcept
    {
        left = std::max(1, frames / kFramesPerCopy);
        oldest = refused;
        refused = kNone;
        ++block;
    }
    // Takes a start of `copies` copies for a request first refused in block
    // `since` (a new request passes `block`); false when it must wait. The
    // last start taken may overdraw.
    bool take(uint32_t since, int copies) noexcept
    {
        const bool taken = left > 0 && (oldest == kNone || since <= oldest);
        if (taken)
            left -= std::max(copies, 1);
        else
            refused = std::min(refused, since);
        if (work != nullptr)
            ++(taken ? work->engineRestarts : work->restartWaits);
        return taken;
    }
};

} // namespace vtl
