#pragma once

#include "core/Counts.h"
#include "core/DrawnCurve.h"
#include "core/Json.h"
#include "core/ModRoute.h"
#include "flow/ArpData.h"
#include "flow/CardSlots.h"
#include "flow/GlitchData.h"
#include "flow/Randomizer.h"
#include "flow/RobinData.h"
#include "flow/ShaperData.h"
#include "fx/FxInstanceData.h"
#include "mod/EnvParams.h"
#include "mod/LfoPattern.h"
#include "patch/Graph.h"
#include "sampler/ChopData.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vtl {

class ParamTable;

// The content record of one oscillator.
struct OscPatchData {
    std::string path;      // user file the content comes from; empty for factory content
    std::string name;      // display name of that content
    int32_t frames = 2048; // frame length when a file is cut into frames, 256..2048
    std::string blend;
    DrawnCurve warpCurve;
    DrawnCurve warp2Curve;
    bool waterfall = false;
    int32_t strike = -1; // -1 for none

    Json toJson() const;
    static OscPatchData fromJson(const Json& j);

    bool operator==(const OscPatchData&) const = default;
};

// The content record of one noise layer: its user file, if any.
struct NoisePatchData {
    std::string path;

    Json toJson() const;
    static NoisePatchData fromJson(const Json& j);

    bool operator==(const NoisePatchData&) const = default;
};

// One MIDI controller link.
struct MidiLink {
    int32_t cc = -1;    // 0..127 once stored
    int32_t ch = -1;    // -1: any channel
    std::string param;  // parameter id
    float min = 0.0f;   // value at the controller's minimum
    float max = 1.0f;   // value at its maximum
    int32_t index = -1; // registry index of `param`, set by resolve(); not stored

    bool operator==(const MidiLink&) const = default;
};

// Everything of a patch that is not a plain parameter value. A copy is
// deep except for the effect slots' runtime references, which it shares.
// Not synchronised: the patch model edits its own on the message thread;
// other threads only see immutable copies.
struct PatchData {
    static constexpr int kMacros = kNumMacros;
    static constexpr int kLfos = kNumLfos;
    static constexpr int kFlowInstances = kMaxFlowInstances;
    static constexpr int kFxSlots = kNumFxSlots;
    static constexpr int kOscillators = kNumOscillators;
    static constexpr int kNoiseLayers = kNumNoiseLayers;

    std::vector<ModRoute> routes;
    std::array<std::string, kMacros> macroNames;
    graph::Graph graph;
    mod::EnvPatchData env;
    std::array<mod::LfoPatchData, kLfos> lfo;
    std::array<flow::ShaperData, kFlowInstances> shaper;
    std::array<flow::ArpData, kFlowInstances> arp;
    std::array<flow::GlitchData, kFlowInstances> glitch;
    flow::RobinData robin;
    flow::RandomizerData randomizer;
    std::array<fx::FxInstanceData, kFxSlots> fx;
    chop::ChopData chop;
    std::array<OscPatchData, kOscillators> osc;
    std::array<NoisePatchData, kNoiseLayers> noise;
    std::vector<MidiLink> midiMap;
    bool lockMatrix = false;  // applying another patch keeps these routes
    uint8_t synSlots = 0;     // 0..3, carried with the patch
    Json ui = Json::object(); // editor state; "cardPreset" holds chosen card presets

    // The record of flow module `card`'s instance (clamped to 0..3; the
    // Robin has one record, and a card outside Arp..Glitch is the Robin).
    flow::CardRecord cardRecord(flow::Card card, int instance);
    flow::ConstCardRecord cardRecord(flow::Card card, int instance) const;

    // The build's default: the default record with the build's default graph.
    static PatchData makeDefault(bool effectBuild);

    // Binds routes and MIDI links to registry indices: routes whose
    // destination is unregistered or whose source is unset are dropped,
    // unbound links keep index -1, and no effect slot's band lists the slot itself.
    void resolve(const ParamTable& table);

    Json toJson() const;
    // Never fails: starts from the build default and takes what it can.
    static PatchData fromJson(const Json& j, bool effectBuild);
};

// The macro's custom name, or "Macro " + (index + 1).
std::string macroDisplayName(const PatchData& patch, int index);

// The rack sources (0..5, -1 none) that own Filter 1 and Filter 2, from the
// oscillators' and noise layers' filter sends and "filt_routing".
void rackFilterOwners(const std::vector<float>& values, int owners[kNumFilters]);

// Recomputes the filter owners and rebuilds the graph's rack cables.
void regenerateRack(PatchData& patch, const std::vector<float>& values);

} // namespace vtl
