#pragma once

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

} // namespace vtl
