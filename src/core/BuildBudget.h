#pragma once

#include <algorithm>
#include <cstdint>

namespace vtl {

// How many costly per-voice rebuilds (a spectral mode's wavetable frames) the
// audio thread may still run in the current block. The engine refills it at
// the start of every block in proportion to the block's frames, without
// carrying over what was left; a part that finds it empty keeps what it has
// and asks again in a later chunk. Voices struck, switched or modulated
// together then spread their rebuilds over blocks instead of piling them into
// one. Audio thread only.
struct BuildBudget {
    static constexpr int kFramesPerBuild = 32; // 16 builds in a block of 512 frames

    int32_t left = 0;

    void refill(int frames) noexcept { left = std::max(1, (frames + kFramesPerBuild - 1) / kFramesPerBuild); }
    // Takes one build; false when the block has none left.
    bool take() noexcept
    {
        if (left <= 0)
            return false;
        --left;
        return true;
    }
};

} // namespace vtl
