#pragma once

#include "mod/LfoCurves.h"
#include "mod/LfoPattern.h"

#include <array>
#include <vector>

namespace vtl::mod {

// The baked, read-only form of one LFO's patch data that the audio thread
// plays. Built by bake() on the message thread for every snapshot.
struct LfoTables {
    static constexpr int kSlots = LfoPatchData::kSlots;
    static constexpr int kTableSize = 1024;
    static constexpr int kMaxPoints = LfoPattern::kMaxPoints;
    static constexpr int kMaxChain = LfoPatchData::kMaxChain;
    static constexpr int kPathPairs = 256;

    std::array<std::array<float, kTableSize>, kSlots> tables{};
    std::array<std::vector<float>, kSlots> paths; // kPathPairs x, y pairs, or empty
    std::array<int, kSlots> shapes{};
    std::array<float, kSlots> loopbacks{};
    std::array<int, kMaxChain> chain{};
    int chainLength = 1;
    std::array<std::array<LfoPoint, kMaxPoints>, kSlots> points{};
    std::array<int, kSlots> pointCounts{};
    std::array<bool, kSlots> modulated{};
    int current = 0;

    void bake(const LfoPatchData& data);
};

} // namespace vtl::mod
