#pragma once

#include "core/Counts.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace vtl {

// Envelope rows published per voice: at least the first five, at most all 32.
constexpr int kNumEnvShown = 5;
constexpr int kMaxEnv = kNumEnvelopes;

// What the audio thread shows the editor. Every member is an independent
// atomic: the engine (and the processor, for the load figures) stores with
// relaxed order, the editor's timers load with relaxed order, and no member
// is consistent with any other. Display values only.
struct LiveState {
    static constexpr int kVoices = kNumVoices;
    static constexpr int kEnvelopes = kNumEnvelopes;
    static constexpr int kLfos = kNumLfos;
    static constexpr int kRoutes = kNumRouteSlots;
    static constexpr int kOscillators = kNumOscillators;
    static constexpr int kMacros = kNumMacros;
    static constexpr int kModules = kMaxFlowInstances;
    static constexpr int kShaperLanes = kNumShaperLanes;
    static constexpr int kGlitchValues = 5;
    static constexpr int kRobinValues = 4;

    template <typename T, size_t N>
    using Row = std::array<std::atomic<T>, N>;

    std::atomic<float> outPeakL{0.0f}, outPeakR{0.0f}, inPeakL{0.0f}, inPeakR{0.0f};
    std::atomic<int> voiceCount{0};
    Row<int, kVoices> voiceNote;    // -1 for idle voices
    Row<float, kVoices> voiceLevel; // first envelope's level
    std::atomic<int> focusNote{-1};
    std::atomic<float> focusVelocity{0.0f};
    Row<int, kEnvelopes> focusEnvStage;
    Row<float, kEnvelopes> focusEnvLevel;
    Row<float, kLfos> lfoValue;
    Row<float, kLfos> lfoPhase;
    Row<float, kRoutes> routeValue; // by route slot
    Row<float, kOscillators> oscMeter;
    Row<float, kNumNoiseLayers> noiseMeter;
    Row<float, kNumFilters> filterMeter;
    Row<float, kOscillators> oscPosition;
    Row<float, kMacros> macro;
    std::atomic<float> modWheel{0.0f}, pitchBend{0.5f}, pressure{0.0f};
    std::atomic<uint64_t> snapshotSeq{0};
    Row<int, kModules> arpStep; // -1 when idle
    Row<int, kModules> arpSlot;
    std::array<Row<float, kShaperLanes>, kModules> shaperLaneHead;
    std::array<Row<float, kShaperLanes>, kModules> shaperLaneValue;
    Row<float, kModules> shaperState;
    std::array<Row<float, kModules>, kGlitchValues> glitchState; // [value][instance]
    Row<uint32_t, kRobinValues> robinState;                      // bit patterns
    std::atomic<double> bpm{120.0}, ppq{0.0};
    std::atomic<bool> playing{false};
    std::array<Row<int, kEnvelopes>, kVoices> voiceEnvStage;
    std::array<Row<float, kEnvelopes>, kVoices> voiceEnvLevel;
    std::atomic<float> cpuAverage{0.0f}, cpuPeak{0.0f};
    std::atomic<bool> sleeping{false};
    // Note events dropped because a block held more than the engine's lists
    // take (surplus note-ons first), since the engine was made.
    std::atomic<uint32_t> droppedEvents{0};

    LiveState() noexcept
    {
        for (auto& v : voiceNote)
            v.store(-1, std::memory_order_relaxed);
        for (auto& v : arpStep)
            v.store(-1, std::memory_order_relaxed);
        robinState[1].store(1, std::memory_order_relaxed);
    }
    LiveState(const LiveState&) = delete;
    LiveState& operator=(const LiveState&) = delete;
};

// Relaxed store and load, the only accesses the live state needs.
template <typename T, typename V>
inline void put(std::atomic<T>& a, V v) noexcept
{
    a.store(T(v), std::memory_order_relaxed);
}

template <typename T>
inline T peek(const std::atomic<T>& a) noexcept
{
    return a.load(std::memory_order_relaxed);
}

} // namespace vtl
