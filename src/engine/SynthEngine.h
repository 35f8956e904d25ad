#pragma once

#include "core/BlockWork.h"
#include "core/BuildBudget.h"
#include "core/Counts.h"
#include "core/EventList.h"
#include "core/HostTime.h"
#include "engine/EffectTriggers.h"
#include "engine/EngineIds.h"
#include "engine/GraphRunner.h"
#include "engine/LeavingPatch.h"
#include "engine/LiveState.h"
#include "engine/NotePath.h"
#include "engine/OutputStage.h"
#include "engine/Recorders.h"
#include "engine/SleepGate.h"
#include "engine/Voice.h"
#include "engine/VoiceBank.h"
#include "engine/VoiceContext.h"
#include "fx/Effect.h"
#include "mod/Lfo.h"
#include "sampler/ChopData.h"
#include "sampler/Sampler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vtl {

class ParamTable;
struct DestGroup;
struct PatchSnapshot;

// The real-time renderer: events and host time in, stereo audio out. The
// processor owns one, prepares it under its engine lock and calls process()
// once per host block on the audio thread with the newest snapshot.
//
// Threads: construction, prepare() and reset() run while no process() can
// run. process(), the settings setters and everything process() calls run on
// the audio thread and never lock, allocate or touch files. The request
// functions may be called from any thread (one atomic store each). The live
// state and the spectrum tap are read by the editor.
//
// The object is large (event lanes, queue, delay lines): allocate it on the heap.
class SynthEngine final : public fx::EffectHost {
public:
    static constexpr int kVoices = VoiceBank::kSize;
    static constexpr int kMaxChunk = ::vtl::kMaxChunk;
    static constexpr int kGrid = kControlGrid;
    static constexpr int kInputBus = GraphRunner::kInputBus;
    static constexpr int kPreviewLane = NotePath::kPreviewLane;
    static constexpr int kRobinLane = NotePath::kRobinLane;
    static constexpr int kFxSlots = kNumFxSlots;
    static constexpr int kLfos = kNumLfos;
    static constexpr int kRouteSlots = kNumRouteSlots;
    static constexpr int kMacros = kNumMacros;

    explicit SynthEngine(bool effect);
    // With a parameter index table of the caller's own (tests reach groups
    // the registry does not hold yet this way). Value vectors keep the
    // registry's size; indices must lie below it.
    SynthEngine(bool effect, EngineIds ids);
    ~SynthEngine() override;
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Message thread, never concurrently with process(). prepare() brings
    // every part back to its state as constructed (voices, notes, LFOs,
    // random seeds, triggers, graph modules, output gain); the recorders
    // keep what they hold. reset() does the same without preparing: no
    // snapshot, nothing sounding, nothing remembered of earlier blocks.
    void prepare(double sampleRate, int blockSize);
    void reset();

    // Audio thread. Renders n frames into the outputs, which must not alias
    // the inputs. hostValues is indexed by registry index; inLeft may be null
    // (no input) and inRight may be null (mono input). Event offsets are
    // relative to the block. A block of 0 frames consumes the requests only.
    // Audio thread. The next process() gets host values equal to those of the
    // last one, at the same address: the plain values need not be read again.
    void keepHostValues() noexcept { hostKept_ = true; }
    void process(const PatchSnapshot* snapshot, const float* hostValues, const EventList& events, const float* inLeft,
                 const float* inRight, float* outLeft, float* outRight, int n, const HostTime& time) noexcept;

    // Audio thread: adopts a snapshot (process() does this when the pointer
    // or the sequence number changes, at the block's start): notes from here
    // on play it, and the graph follows it at the next rendered sub-block
    // unless effects it drops still fade out. The snapshot adopted before
    // must still live: voices keep sounding its engines that the new one
    // replaced, those a panic fades end on it, and the graph may still play it.
    void onSnapshot(const PatchSnapshot* snapshot) noexcept;
    // Audio thread: the sequence number of the oldest snapshot the engine
    // still plays from (its current one, or an earlier one whose engines
    // voices sound until theirs restart); 0 without a snapshot. Snapshots
    // from it on must stay alive until it moves on.
    uint64_t snapshotsInUseFrom() const noexcept { return keptFrom_ != 0 ? keptFrom_ : snapshotSeq_; }

    // Audio thread: the next process() sets the output gain to its target
    // instead of gliding to it, as after a reset.
    void jumpGain() noexcept { output_.jumpGain(); }

    // Any thread: requests consumed at the start of the next process().
    void requestPanic() noexcept { panicRequest_.store(true, std::memory_order_release); }
    void requestStopFade() noexcept { stopFadeRequest_.store(true, std::memory_order_release); }
    void requestPreviewStop() noexcept { previewStopRequest_.store(true, std::memory_order_release); }
    // An audition note on the preview lane; oscMask 0 plays all oscillators.
    // A later request replaces one not yet consumed.
    void requestPreview(int note, float velocity, uint8_t oscMask, double seconds) noexcept;

    // Written by the processor before each process() (audio thread).
    void setRenderQuality(int quality) noexcept { renderQuality_ = quality; }
    void setFxQualityOverride(int quality) noexcept { runner_.setFxQualityOverride(quality); }
    void setMinFxQuality(int quality) noexcept { runner_.setMinFxQuality(quality); }
    // Disallowing sleep also wakes the engine and restarts the silence count.
    void setSleepAllowed(bool allowed) noexcept { sleep_.setAllowed(allowed); }

    // The processor's smoothed and peak load, stored into the live state.
    void publishCpu(float average, float peak) noexcept;

    // Active voices; 0 in the effect build and before the first prepare.
    int activeVoiceCount() const noexcept { return effect_ ? 0 : voices_.activeCount(); }
    // The sequence of the snapshot whose effect graph plays (it follows the
    // adopted one once the fades it waits for have ended); 0: none. Audio thread.
    uint64_t graphSequence() const noexcept { return runner_.sequence(); }
    // The voice the editor shows: the first active voice, replaced by a later
    // active voice that is not fading when the taken one fades or is older.
    const Voice* newestVoice() const noexcept { return voices_.newest(); }
    bool sleepBlocked() const noexcept;
    bool isSleeping() const noexcept { return sleep_.sleeping(); }

    // The capture recorder's recording switch as "capture_on" last set it.
    bool captureRecording() const noexcept { return recorders_.capture.isRecording(); }
    // The output capture and the layer stem recorder. The timer services them
    // under the lock prepare() runs under; readers use the same lock.
    deck::Capture& capture() noexcept { return recorders_.capture; }
    const deck::Capture& capture() const noexcept { return recorders_.capture; }
    chop::LayerStems& stems() noexcept { return recorders_.stems; }
    const chop::LayerStems& stems() const noexcept { return recorders_.stems; }
    // The tape deck of the graph's Deck step; serviced like the recorders.
    deck::TapeDeck& deck() noexcept { return recorders_.deck; }
    const deck::TapeDeck& deck() const noexcept { return recorders_.deck; }
    // The timer's recorder step: capture, stems, then the deck.
    void serviceRecorders() { recorders_.service(); }

    LiveState& live() noexcept { return *live_; }
    // Counts of the spiky audio-thread work done since construction (the
    // chop sampler's voices since prepare()); read on the rendering thread
    // between blocks (a probe takes differences).
    BlockWork work() const noexcept
    {
        BlockWork w = work_;
        w.sliceVoices = sampler_.voicesStarted();
        return w;
    }
    const LiveState& live() const noexcept { return *live_; }
    SpectrumTap& spectrum() noexcept { return output_.spectrum(); }
    const SpectrumTap& spectrum() const noexcept { return output_.spectrum(); }

    // Read access for the audio thread's own callers and for tests.
    const Voice* voice(int i) const noexcept { return voices_.find(i); }
    uint64_t sampleCounter() const noexcept { return sampleCounter_; }
    int64_t holdSamples() const noexcept { return sleep_.hold(); }
    double sampleRate() const noexcept { return sampleRate_; }
    int blockSize() const noexcept { return blockSize_; }
    bool effectMode() const noexcept { return effect_; }
    const EngineIds& ids() const noexcept { return ids_; }
    const VoiceContext& voiceContext() const noexcept { return ctx_; }

    // fx::EffectHost: runs slot 0..47 in place (a Splitter's bands). A slot
    // already running further up the same call chain is not run again, nor
    // is any call past 192 * (ceil(n / 32) + 1) nested under one rack-chain
    // call of n frames.
    void processInstance(int slot, float* left, float* right, int count) noexcept override
    {
        runner_.runEffect(slot, left, right, count);
    }

private:
    // Block and chunk rendering (SynthEngine.cpp, ChunkRender.cpp).
    void processChunk(const float* hostValues, const EventList& events, const float* inLeft, const float* inRight,
                      float* outLeft, float* outRight, int m, const HostTime& time) noexcept;
    // Whether the host's values name another kind for a slot that runs an
    // instance than the snapshot's values do: they belong to another patch
    // (a load, or a kind change, whose snapshot has not come yet), and the
    // snapshot's own values play instead, so that no instance and no tail is
    // driven through another patch's settings or output gain.
    bool hostValuesForeign(const float* hostValues) const noexcept;
    // The sampler's share of sub-block [w, end): its events, rebased, and
    // buses 13..16.
    void renderSampler(int w, int end) noexcept;
    void cutEverything() noexcept;
    // The oldest snapshot that voices still sound engines of or end on, or
    // that the graph still plays (its own, or an effect instance a slot fade
    // plays); 0: none.
    uint64_t oldestInUse() const noexcept;
    // Moves keptFrom_ on to oldestInUse().
    void releaseEarlierSnapshots() noexcept;

    // Control update and effect triggers (ControlUpdate.cpp).
    void controlUpdate() noexcept;
    float groupOffset(const float* sources, const DestGroup& group) noexcept;
    void fxTriggers(const float* inLeft, const float* inRight, int n) noexcept;
    void updateOscillators() noexcept;

    // The master mix through the output stage, then to the capture.
    void masterStage(int n, const float* inLeft, const float* inRight, float* outLeft, float* outRight) noexcept;
    // Note-ons of the queue in [w, end) to the shapers of the graph.
    void shaperNoteStarts(int w, int end) noexcept;

    // Live state (LivePublish.cpp).
    void publishLive() noexcept;

    // Points the voice context at the engine's members and values.
    void wireContext() noexcept;

    float value(int32_t index, float fallback) const noexcept
    {
        return index >= 0 && size_t(index) < control_.size() ? control_[size_t(index)] : fallback;
    }
    float plainValue(int32_t index, float fallback) const noexcept
    {
        return index >= 0 && size_t(index) < plain_.size() ? plain_[size_t(index)] : fallback;
    }
    float moduleValue(int32_t index, float fallback) const noexcept
    {
        return index >= 0 && size_t(index) < module_.size() ? module_[size_t(index)] : fallback;
    }
    // Called whenever module_ may have changed: voices re-derive their settings.
    void moduleMoved() noexcept { ctx_.valuesSerial = ctx_.valuesSerial + 1 != 0 ? ctx_.valuesSerial + 1 : 1; }
    bool prepared() const noexcept { return voices_.ready() && !plain_.empty(); }

    // Identity and rates.
    const bool effect_;
    const ParamTable& table_;
    EngineIds ids_;
    double sampleRate_ = 48000.0;
    int blockSize_ = 512;

    // Owned objects.
    std::unique_ptr<LiveState> live_;
    VoiceBank voices_;
    VoiceContext ctx_;
    std::array<mod::Lfo, kLfos> lfos_;
    EffectTriggers triggers_;
    SleepGate sleep_;
    OutputStage output_;

    // Snapshot (owned by the exchange).
    const PatchSnapshot* snapshot_ = nullptr;
    uint64_t snapshotSeq_ = 0;
    uint64_t keptFrom_ = 0; // sequence of the oldest snapshot still played from (oldestInUse); 0: none

    // Parameter values: plain (per chunk), control (per control step, with
    // global modulation), module (handed to voices and modules).
    std::vector<float> plain_, control_, module_;
    // Whether plain_ or the snapshot changed since the last control step: then
    // control and module are copied whole, else only the modulated entries
    // are brought back to their plain values.
    bool valuesChanged_ = true;
    // plain_ holds what the chunk's values loop gives for the host values at
    // valuesHost_ as they are now and the snapshot's values. A process() call
    // without keepHostValues() before it clears it.
    bool plainFresh_ = false;
    bool hostKept_ = false;
    bool panicFading_ = false; // voices still fade after a panic
    // The patch played before the current snapshot, which the voices a
    // panic fades end on.
    LeavingPatch leaving_;
    const float* valuesHost_ = nullptr;
    // The host time lfoParams_ were last computed for.
    double lfoTempo_ = 0.0;
    int lfoNumerator_ = 0;
    int lfoDenominator_ = 0;
    uint64_t oscillatorsSerial_ = 0; // ctx_.valuesSerial that updateOscillators() last read
    // The global LFOs' parameters, read from plain_ once per chunk (they are
    // not modulated).
    std::array<mod::LfoParams, kLfos> lfoParams_{};

    // Counters.
    uint64_t sampleCounter_ = 0;
    int subBlockOffset_ = 0;

    // Cross-thread requests.
    std::atomic<bool> panicRequest_{false};
    std::atomic<bool> stopFadeRequest_{false};
    std::atomic<uint64_t> previewRequest_{0};
    std::atomic<bool> previewStopRequest_{false};

    // Processor settings.
    int renderQuality_ = 1;

    // Event storage: a long block's share of each chunk, the sampler's
    // share of each sub-block.
    EventList chunkEvents_;
    EventList samplerEvents_;
    chop::Sampler sampler_;
    chop::ChopData noChop_; // for a snapshot without patch data

    std::array<float, kMacros> macros_{};

    HostTime chunkTime_;
    HostTime subTime_;

    std::array<float, kRouteSlots> engineRandom_{};
    std::array<float, kRouteSlots> routeScratch_{};
    uint64_t shownEnvMask_ = 0;

    BlockWork work_;
    BuildBudget builds_;     // spectral frame rebuilds the voices may still run in this block
    RestartBudget restarts_; // engine starts after a patch change the voices may still run in this block
    // The parts that read the members above (declared after them).
    NotePath notes_;
    Recorders recorders_;
    GraphRunner runner_;
};

} // namespace vtl
