#pragma once

#include "core/Counts.h"
#include "fx/FxParams.h"
#include "mod/EnvParams.h"
#include "mod/FilterParams.h"
#include "mod/LfoParams.h"
#include "mod/NoiseLayer.h"
#include "osc/OscParams.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vtl {

// The registry indices the engine reads at run time, resolved once by id so
// that the audio thread only ever indexes. -1 marks a parameter the registry
// lacks; every reader then uses its own default. Holds no pointer into the
// registry, so it is copied by value.
struct EngineIds {
    static constexpr int kOscillators = kNumOscillators;
    static constexpr int kFilters = kNumFilters;
    static constexpr int kEnvelopes = kNumEnvelopes;
    static constexpr int kLfos = kNumLfos;
    static constexpr int kNoiseLayers = kNumNoiseLayers;
    static constexpr int kNoiseSlots = 64;
    static_assert(noise::kNumLayerParams <= kNoiseSlots);
    static constexpr int kMacros = kNumMacros;
    static constexpr int kFxSlots = kNumFxSlots;
    static constexpr int kFlowCards = kNumFlowCards;         // in flow::kCards order
    static constexpr int kFlowInstances = kMaxFlowInstances; // the Robin has one


    std::array<osc::OscParamIds, kOscillators> osc;
    std::array<filter::ParamIndex, kFilters> filter;
    int32_t filtRouting = -1;
    std::array<mod::EnvParamIndex, kEnvelopes> env;
    std::array<mod::LfoParamIndex, kLfos> lfo;
    std::array<std::array<int32_t, kNoiseSlots>, kNoiseLayers> noise;
    std::array<int32_t, kNoiseLayers> noiseCount{};
    std::array<int32_t, kNoiseLayers> noiseOn{-1, -1};
    std::array<int32_t, kNoiseLayers> noiseToF1{-1, -1};
    std::array<int32_t, kNoiseLayers> noiseToF2{-1, -1};
    std::array<int32_t, kMacros> macro;
    int32_t voiceMode = -1;
    int32_t voiceCount = -1;
    int32_t voicePorta = -1;
    int32_t voiceGlide = -1;
    int32_t voiceAlways = -1;
    int32_t voiceScaled = -1;
    int32_t voiceVelCurve = -1;
    int32_t voiceGlobalVel = -1;
    int32_t masterGain = -1;
    int32_t voiceBendRange = -1;
    int32_t mpeOn = -1;
    int32_t mpeBendRange = -1;
    int32_t voiceTuning = -1;
    int32_t voiceVelResponse = -1;
    int32_t voiceMidiChannel = -1;
    // Each effect slot; its knobs are consecutive, knob k (1..12) at knob[0] + k - 1.
    std::array<FxSlotIndex, kFxSlots> fx;
    // By card (Arp, Shaper, Glitch, Robin) then instance: the index of the
    // instance's "on", its first parameter.
    std::array<std::array<int32_t, kFlowInstances>, kFlowCards> flowBase;
    int32_t captureOn = -1;
    int32_t chopArm = -1;
    int32_t voiceCeiling = -1;
    std::array<osc::VoiceHooks, osc::kNumEngineTypes> voiceHooks{}; // by engine kind, from its description
    std::vector<uint8_t> hostVisible;                               // one entry per registry parameter

    EngineIds();

    // Reads the process-wide registry and the engine kinds' descriptions.
    // Allocates; call before the engine is shared with the audio thread.
    static EngineIds resolve();
};

} // namespace vtl
