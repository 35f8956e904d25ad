#pragma once

#include "core/Counts.h"
#include "engine/SlotFades.h"
#include "flow/Glitch.h"
#include "flow/Shaper.h"
#include "platform/ZeroedBlock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace vtl {

struct EngineIds;
struct HostTime;
struct LiveState;
struct PatchSnapshot;

namespace deck {
class TapeDeck;
}
namespace fx {
class EffectHost;
}

// Runs the compiled graph of a sub-block: clears and mixes the buses (edges
// from faster buses delayed to the slowest input), runs the effect, glitch,
// shaper and deck steps, and mixes the master bus with its post steps.
// Audio thread, except prepare().
class GraphRunner {
public:
    static constexpr int kBuses = 128;
    static constexpr int kInputBus = 17;
    static constexpr int kEdges = 64;
    static constexpr int kEdgeLength = 8192;
    static constexpr int kMaxLatency = 8191;

    // What the runner reads of the engine; the engine keeps it current.
    struct Inputs {
        const EngineIds& ids;
        const PatchSnapshot* const& snapshot; // the adopted snapshot, or null
        const std::vector<float>& module;     // module values, one per registry parameter
        const HostTime& time;                 // the sub-block's time
        deck::TapeDeck& deck;
        fx::EffectHost& host; // handed to effects: its processInstance() calls runEffect()
    };

    explicit GraphRunner(const Inputs& in) : in_(in) {}
    GraphRunner(const GraphRunner&) = delete;
    GraphRunner& operator=(const GraphRunner&) = delete;

    // Message thread: buses and edge delay lines; the Shapers' and Glitches'
    // memories come with the snapshots that use them.
    void prepare(double sampleRate);
    // Forgets the memories in use (they may belong to a snapshot already
    // freed); the modules start over as in a new engine.
    void reset() noexcept;
    // While the graph sounds, a snapshot that drops or restarts effect
    // instances waits until the slots it changes have faded to their dry
    // signal, and one that changes slots while a fade runs until it has
    // ended (see SlotFades): true while `next` must wait, on the block of
    // `frames` about to be rendered.
    bool holdBack(const PatchSnapshot& next, int frames, bool sounding) noexcept
    {
        // Just after a cut nothing sounds that a fade could keep.
        return in_.snapshot != nullptr
            && fades_.holdBack(*in_.snapshot, next, restarts(next), frames, sounding && !cutSinceRun_);
    }
    // The snapshot's modules' memories, and its effects see their instance
    // data again at their next run; its new instances fade in when the graph
    // sounded (`previous`: the snapshot adopted before, or null), from the
    // control step `toGrid` frames ahead, the first to give them their values.
    void adopt(const PatchSnapshot* previous, const PatchSnapshot* snapshot, bool sounding, int toGrid) noexcept;
    // Effects, modules and edge delays back to silence.
    void cut() noexcept;
    // The oldest snapshot whose effect instance a fade still plays; 0: none.
    uint64_t fadesInUseFrom() const noexcept { return fades_.inUseFrom(); }
    // Frames until the slots' fades under way have ended; 0: none runs.
    int fadeFramesLeft() const noexcept { return fades_.framesLeft(); }

    // Render quality of effects with a quality menu: an override (-1: none)
    // and a floor.
    void setFxQualityOverride(int quality) noexcept { fxQualityOverride_ = quality; }
    void setMinFxQuality(int quality) noexcept { minFxQuality_ = quality; }

    // Per chunk: each bus's latency behind the graph's input.
    void computeLatencies() noexcept;
    // Buses first..end-1 were written outside the steps (voices and the
    // sampler add into source buses): the next clearBuses() silences them.
    void markWritten(int first, int end) noexcept
    {
        writtenFirst_ = std::min(writtenFirst_, std::max(first, 0));
        writtenEnd_ = std::max(writtenEnd_, std::min(end, kBuses));
    }
    // Silences, for a whole chunk, the buses written since the last clear
    // (marked, or the input bus copied by run()). The steps' buses need no
    // clearing: run() fills each whole before any step reads it.
    void clearBuses() noexcept;
    float* const* busLeft() noexcept { return busL_.data(); }
    float* const* busRight() noexcept { return busR_.data(); }

    // The steps for n frames; inLeft may be null (no input) and inRight
    // null (mono). The master mix is left in masterLeft()/masterRight().
    void run(int n, const float* inLeft, const float* inRight) noexcept;
    const float* masterLeft() const noexcept { return masterL_.data(); }
    const float* masterRight() const noexcept { return masterR_.data(); }

    // Runs effect slot 0..47 in place. A slot already running further up the
    // same call chain is not run again, nor is any call past
    // 192 * (ceil(n / 32) + 1) nested under one rack-chain call of n frames.
    void runEffect(int slot, float* left, float* right, int n) noexcept;

    // The shapers of the graph take a note start at offset `at`.
    bool shapersTakeNotes() const noexcept { return shaperNoteMask_ != 0; }
    void shaperNoteOn(int at) noexcept;

    // The modules' state for the editor.
    void publish(LiveState& live) const noexcept;

private:
    // Writes the sum of the buses (n frames) to left and right: zeros when none;
    // and, when `sides` is given, the sums of their sides (a bus without
    // sides, or reached through a delayed edge, counts as both).
    void mixInputs(const int32_t* buses, size_t count, float* left, float* right, int n, int& edge,
                   const SlotFades::Sides* sides = nullptr) noexcept;
    SlotFades::Sides sidesOf(int bus) noexcept;
    void runEffect(int slot, float* left, float* right, int n, const SlotFades::Sides* sides) noexcept;
    // Bit s: slot s keeps its instance under `next`, and the type `next`
    // gives it restarts the instance from the type it last ran with.
    uint64_t restarts(const PatchSnapshot& next) const noexcept;
    void delayEdge(int edge, int delay, const float* left, const float* right, int n) noexcept;
    // The parameters of effect slot 0..47, for an instance of `kind`, from
    // the module values.
    fx::Params slotParams(int slot, fx::Kind kind) const noexcept;
    void runGlitch(int inst, float* left, float* right, int n) noexcept;
    void runShaper(int inst, float* left, float* right, int n) noexcept;
    void publishGlitches(LiveState& live) const noexcept;
    float moduleValue(int32_t index, float fallback) const noexcept
    {
        return index >= 0 && size_t(index) < in_.module.size() ? in_.module[size_t(index)] : fallback;
    }

    static constexpr int kGrid = kControlGrid;
    static constexpr int kNestedCallsPerChunk = 192;
    static constexpr int32_t kNotRun = -1000001; // below any type the runner hands on

    Inputs in_;
    std::vector<float> busStoreL_, busStoreR_;
    std::array<float*, kBuses> busL_{};
    std::array<float*, kBuses> busR_{};
    std::array<float, kGrid> masterL_{}, masterR_{}, delayL_{}, delayR_{};
    std::array<int, kBuses> latency_{};
    int writtenFirst_ = kBuses, writtenEnd_ = 0; // buses written since the last clear
    platform::ZeroedBlock edges_; // every edge's left line, then every right line; empty when out of memory
    std::array<int, kEdges> edgeDelay_{};
    std::array<int, kEdges> edgePos_{};
    // Per bus: both sides of a fading slot's output (old left, old right,
    // new left, new right, kGrid each), while sided_ says so.
    std::vector<float> sideStore_;
    std::array<bool, kBuses> sided_{};
    std::array<bool, kNumFxSlots> instanceSent_{};
    std::array<int32_t, kNumFxSlots> ranType_{}; // the type each slot's instance last ran with
    bool cutSinceRun_ = false;
    std::array<bool, kNumFxSlots> fxRunning_{};
    int fxDepth_ = 0;       // effects running in the current call chain
    int fxNestedCalls_ = 0; // calls nested under the running rack-chain call
    int fxNestedLimit_ = 0;
    int fxQualityOverride_ = -1;
    int minFxQuality_ = 0;
    std::array<flow::Glitch, kNumGlitches> glitches_;
    std::array<flow::Shaper, kNumShapers> shapers_;
    uint8_t shaperNoteMask_ = 0;
    SlotFades fades_;
};

} // namespace vtl
