#pragma once

#include "core/Counts.h"

#include <array>
#include <cstdint>

namespace vtl {

struct EngineIds;
struct HostTime;
struct RestartBudget;
struct PatchSnapshot;

namespace mod {
class Lfo;
}

// What the engine shares with all its voices at every control step. The
// engine refreshes it before it runs the voices; voices only read it, except
// for `values`, into which a voice writes its per-voice parameter values while
// it computes and from which it restores the base values right after.
// Audio thread only.
struct VoiceContext {
    static constexpr int kSources = kNumModSources; // modulation source codes 0..100
    static constexpr int kLfos = kNumLfos;
    static constexpr int kOscillators = kNumOscillators;

    const PatchSnapshot* snapshot = nullptr; // null before the first one
    const EngineIds* ids = nullptr;
    float* values = nullptr;            // module values, one per registry parameter
    const float* baseValues = nullptr;  // control values (globally modulated)
    const HostTime* hostTime = nullptr; // the chunk's time, not advanced per sub-block
    RestartBudget* restarts = nullptr;  // engine starts left in this block after a patch change (null: no limit)
    // Changes whenever an entry of `values` (a voice's own overrides aside)
    // may differ from what the previous control step read; a voice re-derives
    // its settings from the values only then. 0: unknown, re-derive every step.
    uint64_t valuesSerial = 0;
    double sampleRate = 48000.0;
    bool effectMode = false;
    std::array<float, kSources> globalSources{};
    static_assert(kLfos == 10 && kOscillators == 8, "the initialisers below list one entry per LFO and oscillator");
    std::array<float, kLfos> globalLfoValues{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const mod::Lfo* globalLfos = nullptr; // the engine's 10, or null
    // Render order: every oscillator after those it reads as a blend source.
    std::array<int32_t, kOscillators> oscOrder{0, 1, 2, 3, 4, 5, 6, 7};
    std::array<uint8_t, kOscillators> blendMasks{}; // bit j of k: k reads j as a blend source
    std::array<uint8_t, kOscillators> oscOn{};      // on, has an engine set, not effect mode
    uint8_t anySolo = 0;
    uint8_t velocityScaling = 0; // "voice_globalVel"
    uint8_t serialFilters = 0;   // filter 1 feeds filter 2
    float tuning = 440.0f;       // hertz of note 69
    float bend = 0.0f;           // global pitch bend in semitones
    float mpeBendRange = 48.0f;
    uint8_t mpeOn = 0;
    std::array<int32_t, kNumFilters> filterEnvelopes{-1, -1}; // envelope routed to each filter's cutoff
    int64_t subBlockOffset = 0;
    uint64_t sampleCounter = 0; // samples since the engine's reset
    int32_t quality = 1;        // render quality 0..2

    // The host time, or a stopped transport at 120 BPM without one.
    const HostTime& time() const noexcept;
};

} // namespace vtl
