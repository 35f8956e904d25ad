#pragma once

#include "core/Counts.h"
#include "osc/Engine.h"

#include <array>
#include <memory>

namespace vtl {

struct NoiseData;
struct SampleData;

// The content one snapshot plays, as shared pointers to const: copying a set
// shares the content, never duplicates it.
struct ContentSet {
    static constexpr int kOscillators = kNumOscillators;
    static constexpr int kNoiseLayers = kNumNoiseLayers;
    static constexpr int kChopLayers = kNumChopLayers;
    static constexpr int kFxSlots = kNumFxSlots;

    // resolve() fills the content members; the warp curve pointers are set
    // by the snapshot builder.
    std::array<osc::EngineContent, kOscillators> osc;
    std::array<std::shared_ptr<const NoiseData>, kNoiseLayers> noise;
    std::array<std::shared_ptr<const SampleData>, kChopLayers> chop;
    std::array<std::shared_ptr<const SampleData>, kFxSlots> fx; // user impulse responses
};

} // namespace vtl
