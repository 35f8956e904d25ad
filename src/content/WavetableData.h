#pragma once

#include "content/ContentId.h"
#include "core/WorkStop.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vtl {

// An immutable wavetable of 2048-sample frames with band-limited copies and a
// harmonic analysis. Made by osc::wt::buildTable; shared through shared
// pointers to const.
struct WavetableData {
    static constexpr int kFrameSize = 2048;
    static constexpr int kNumLevels = 11;
    static constexpr int kNumHarmonics = 512;

    // Highest harmonic of level L: 1023 for level 0, 1024 >> L above.
    static constexpr int levelLimit(int level) noexcept { return level <= 0 ? 1023 : 1024 >> level; }

    WavetableData() = default;
    // A copy is a new record with a fresh id.
    WavetableData(const WavetableData& other);
    WavetableData& operator=(const WavetableData& other);
    WavetableData(WavetableData&&) noexcept = default;
    WavetableData& operator=(WavetableData&&) noexcept = default;

    // The frames of `frames` (whole 2048-sample frames, at most maxFrames) as a
    // peak-normalised table; fewer than 2048 values give one silent frame.
    // Null only once `stop` (when given) stops it.
    static std::shared_ptr<WavetableData> fromFrames(std::string name, std::string category,
                                                     const std::vector<float>& frames, int maxFrames,
                                                     const WorkStop* stop = nullptr);

    uint64_t id = ContentId::next();
    std::string name;
    std::string category;
    int32_t frameCount = 1;
    // Level L holds frameCount x 2048 samples containing harmonics 1..levelLimit(L).
    std::array<std::vector<float>, kNumLevels> levels;
    // frameCount x 512: entry f * 512 + (h - 1) is harmonic h of frame f.
    std::vector<float> harmonicAmp;   // peak amplitude
    std::vector<float> harmonicPhase; // sine phase in radians, 0 where the amplitude is <= 1e-9
};

} // namespace vtl
