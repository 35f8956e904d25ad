#pragma once

#include "core/Counts.h"
#include "engine/CompiledRoute.h"
#include "engine/ContentSet.h"
#include "mod/LfoTables.h"
#include "patch/GraphCompiler.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vtl {

class InstancePool;
class ParamTable;
struct OscEngineSet;
struct PatchData;

namespace fx {
class Effect;
}
namespace flow {
struct ShaperMemory;
struct GlitchMemory;
} // namespace flow
namespace chop {
struct StemChunks;
}

// The immutable, fully compiled patch the audio thread renders from. Built
// by buildSnapshot off the audio thread, handed over by the snapshot
// exchange and never destroyed on the audio thread. Not copyable: the
// content's warp curve pointers point into the snapshot's own tables.
struct PatchSnapshot {
    static constexpr int kSources = kNumModSources; // source codes 0..100
    static constexpr int kOscillators = kNumOscillators;
    static constexpr int kFxSlots = kNumFxSlots;
    static constexpr int kLfos = kNumLfos;
    static constexpr int kCurveSize = DrawnCurve::kTableSize;

    uint64_t sequence = 0;             // stamped by the exchange's publish
    bool effect = false;               // the effect build
    std::vector<float> values;         // one per registered parameter
    std::vector<CompiledRoute> routes; // by destination; patch order within one
    std::vector<DestGroup> groups;
    std::vector<int32_t> voiceSlotByParam; // dense per-voice slot, -1 elsewhere
    int32_t voiceSlotCount = 0;
    std::vector<int32_t> groupByParam; // group of a global destination, -1 elsewhere
    uint32_t envelopesUsed = 1;        // bit e: envelope e is a route source; bit 0 always
    uint16_t lfosUsed = 0;
    std::array<bool, kSources> sourcesUsed{};
    graph::CompiledGraph graph;
    std::shared_ptr<const PatchData> patch; // resolved copy with runtime content
    std::vector<mod::LfoTables> lfoTables;  // kLfos when built
    std::array<std::array<float, kCurveSize>, kOscillators> warpTables{};
    std::array<std::array<float, kCurveSize>, kOscillators> warp2Tables{};
    ContentSet content;
    std::array<std::shared_ptr<OscEngineSet>, kOscillators> engineSets; // empty: oscillator silent
    std::array<std::shared_ptr<fx::Effect>, kFxSlots> effects;          // empty: slot not in the graph
    // The delay memories of Shaper and Glitch k; empty: the module is not in the graph.
    std::array<std::shared_ptr<flow::ShaperMemory>, kNumShapers> shaperMemory;
    std::array<std::shared_ptr<flow::GlitchMemory>, kNumGlitches> glitchMemory;
    // The layer stems' first chunks; empty: the graph runs no sampler layer.
    std::shared_ptr<chop::StemChunks> stemChunks;

    PatchSnapshot() = default;
    ~PatchSnapshot() = default;
    PatchSnapshot(const PatchSnapshot&) = delete;
    PatchSnapshot& operator=(const PatchSnapshot&) = delete;
};

// Compiles the patch with its values for the audio thread: routes compiled
// and grouped, graph compiled, LFO tables and warp curves baked, engine sets
// (instrument build only), effect instances and the memories of the Shapers
// and Glitches in the graph taken from the pool, content attached. Off the audio thread, under the patch model's mutex (it mutates the pool).
std::unique_ptr<PatchSnapshot> buildSnapshot(const PatchData& patch, const std::vector<float>& values, bool effect,
                                             InstancePool& pool, const ContentSet& content);

// Takes from the pool the memories of the Shapers and Glitches the
// snapshot's graph runs (made on first use), and the stems' first chunks when
// it runs the sampler, and lets the pool drop the others. buildSnapshot calls it; callers that edit a compiled graph call it
// again. Message thread.
void attachModuleMemories(PatchSnapshot& snapshot, InstancePool& pool);

// The output latency of the snapshot's graph in samples, as reported to the host.
int graphLatency(const PatchSnapshot& snapshot);

// Registry indices of the parameters whose values choose what a snapshot holds
// beyond the values themselves: each oscillator's engine, source and switch
// (engine sets and their content) and the noise types (noise content). A
// change of any of them needs a new snapshot. Unregistered ids are skipped.
std::vector<int32_t> snapshotParams(const ParamTable& table);

} // namespace vtl
