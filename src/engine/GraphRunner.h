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
        const std::vector<float>& module; // module values, one per registry parameter
        const HostTime& time;             // the sub-block's time
        deck::TapeDeck& deck;
        fx::EffectHost& host; // handed to effects: its processInstance() calls runEffect()
    };

    explicit GraphRunner(const Inputs& in) : in_(in) {}
    GraphRunner(const GraphRunner&) = delete;
    GraphRunner& operator=(const GraphRunner&) = delete;

    // Message thread: buses, edge delay lines and room for the values a
    // graph plays on while it waits; the Shapers' and Glitches' memories
    // come with the snapshots that use them.
    void prepare(double sampleRate);
    // No graph (the next follow() takes the engine's); forgets the memories
    // in use (they may belong to a snapshot already freed); the modules
    // start over as in a new engine.
    void reset() noexcept;
    // Before each sub-block (and before the control step updates the module
    // values): the graph takes `next`, the engine's snapshot, unless it must
    // wait. It waits while `hold` (a stop fade runs), while effects the graph
    // plays and `next` drops or restarts (a type change that would step their
    // sound), or a Splitter it replaces, fade to their dry signal (started at
    // once, ending exactly a fade later), while a fade of an earlier change
    // still runs (see SlotFades; fades start only while `sounding`, the mix or
    // the input heard in the last sub-block), and while `voicesLeave` (voices
    // that end on the patch the graph belongs to still sound: they end
    // through its wiring and effects, not the new ones). Meanwhile it plays
    // its own snapshot on a copy of the values it last ran with. When it
    // takes `next`, the modules take that snapshot's memories, its effects see
    // their instance data again at their next run, and its new instances fade
    // in when the graph sounded, from the control step `toGrid` frames ahead,
    // the first to give them their values. True when it took `next` now.
    bool follow(const PatchSnapshot* next, bool sounding, int toGrid, bool hold, bool voicesLeave) noexcept;
    // The snapshot whose graph runs; null before the first follow().
    const PatchSnapshot* snapshot() const noexcept { return graph_; }
    // Its sequence number when taken; 0: none.
    uint64_t sequence() const noexcept { return graphSequence_; }
    // Effects, modules and edge delays back to silence. With `inputSounds`
    // the input, which plays on, comes back into the graph over
    // kInputRiseSeconds from silence (so the delay lines the cut cleared do
    // not meet it as a step), and each effect starts into the sound it meets,
    // as one that takes over a sounding input (an effect whose own input is
    // silent then still meets its next onset with its attack).
    void cut(bool inputSounds) noexcept;
    // Short enough that dynamics warming up on the sound meet its level.
    static constexpr double kInputRiseSeconds = 0.002;
    // The oldest snapshot the graph still plays from (its own, or one whose
    // effect instance a fade plays); 0: none.
    uint64_t inUseFrom() const noexcept;
    // Frames until the slots' fades under way have ended; 0: none runs.
    int fadeFramesLeft() const noexcept { return fades_.framesLeft(); }
    // A value the graph plays with (the module values, or those it keeps
    // while it waits), or `fallback` for an index out of range.
    float moduleValue(int32_t index, float fallback) const noexcept { return valueAt(values(), index, fallback); }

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
    void adopt(const PatchSnapshot* snapshot, bool sounding, int toGrid) noexcept;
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
    // The input bus's n frames along the rise after a cut.
    void riseInput(int n) noexcept;
    // `values[index]`, or `fallback` for an index out of range.
    static float valueAt(const std::vector<float>& values, int32_t index, float fallback) noexcept
    {
        return index >= 0 && size_t(index) < values.size() ? values[size_t(index)] : fallback;
    }
    // The parameters of effect slot 0..47, for an instance of `kind`, from
    // `from` (one value per registry parameter; the knobs point into it).
    fx::Params slotParams(int slot, fx::Kind kind, const std::vector<float>& from) const noexcept;
    void runGlitch(int inst, float* left, float* right, int n) noexcept;
    void runShaper(int inst, float* left, float* right, int n) noexcept;
    void publishGlitches(LiveState& live) const noexcept;
    const std::vector<float>& values() const noexcept { return *values_; }

    static constexpr int kGrid = kControlGrid;
    static constexpr int kNestedCallsPerChunk = 192;
    static constexpr int32_t kNotRun = -1000001; // below any type the runner hands on

    Inputs in_;
    const PatchSnapshot* graph_ = nullptr; // the snapshot whose graph runs
    uint64_t graphSequence_ = 0;           // its sequence number when taken
    // The values the effects and modules read: the engine's module values,
    // or, while the graph waits for a newer snapshot, `waiting_`: a copy of
    // those it last ran with.
    const std::vector<float>* values_ = &in_.module;
    std::vector<float> waiting_;
    // While the graph waits only for the leaving voices: the snapshot it
    // waits to take, whose kept instances read the module values.
    const PatchSnapshot* keptBy_ = nullptr;
    std::vector<float> busStoreL_, busStoreR_;
    std::array<float*, kBuses> busL_{};
    std::array<float*, kBuses> busR_{};
    std::array<float, kGrid> masterL_{}, masterR_{}, delayL_{}, delayR_{};
    std::array<int, kBuses> latency_{};
    int writtenFirst_ = kBuses, writtenEnd_ = 0; // buses written since the last clear
    int inputRise_ = -1;                         // frames of the input's rise after a cut done; -1: none
    int inputRiseFrames_ = 96;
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
    bool cutInputSounded_ = false; // the input sounded at the last cut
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
