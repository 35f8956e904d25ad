#pragma once

#include <cstddef>

#include "core/EventList.h"
#include "core/HostTime.h"
#include "plugin/BuiltPrograms.h"
#include "plugin/BypassFade.h"
#include "plugin/HostCalls.h"
#include "plugin/HostLoader.h"
#include "plugin/MidiIntake.h"
#include "plugin/MidiLinks.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SavedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vtl {
class SynthEngine;
}

namespace vtl::plugin {

class PatchModel;

// The audio processor of both deliverables: the standalone instrument
// "Vantile" (effect flag 0, output only) and the effect "Vantile FX" (effect
// flag 1, stereo input). It owns the host parameter tree "PARAMS", the preset
// library, the engine and the patch model.
//
// Threads: construction, destruction, the timer and loadPreset run on the
// message thread; processBlock on the audio thread (atomics and the snapshot
// exchange only); prepareToPlay, setStateInformation and setCurrentProgram
// on any host thread, which applies them itself (see appliesOnCaller) or, for
// a VST3 host during playback, makes them its outcome and leaves the sound to
// the loader thread (see loadsBesideCaller).
class VantileProcessor : public juce::AudioProcessor, private juce::Timer {
public:
    // A ring of the last threads seen rendering in one mode (real-time or
    // offline); relaxed atomics, written by the audio thread.
    struct ThreadRing {
        std::array<std::atomic<juce::Thread::ThreadID>, 8> ids{};
        std::atomic<uint32_t> counter{0};

        bool contains(juce::Thread::ThreadID id) const noexcept;
        bool containsOtherThan(juce::Thread::ThreadID id) const noexcept;
        void add(juce::Thread::ThreadID id) noexcept;
        void remove(juce::Thread::ThreadID id) noexcept;
    };

    static constexpr int kMinInputCopy = 4096;

    // `catalogue` gives the library its factory presets (tests give their own).
    explicit VantileProcessor(bool effectBuild, PresetLibrary::Catalogue catalogue = &factoryPresets);
    ~VantileProcessor() override;

    bool isEffectBuild() const noexcept { return effectBuild_; }

    const juce::String getName() const override;
    // Any host thread. Waits for a block still in progress, if any, to end;
    // blocks that begin meanwhile are silent.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Any host thread, also while a block begun earlier still runs.
    void releaseResources() override;
    // The host stopped processing: the next block takes the patch's output
    // gain at once.
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The host's bypass (the VST3 wrapper's own parameter): the output
    // crossfades to the dry input over 10 ms while the engine still plays,
    // then the input passes as the framework passes it; processBlock fades
    // back in.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    // Audio thread: short messages (in time order) that a format entry read
    // from the host itself, taken with the MIDI buffer of every block until
    // set again (null and 0: none). The entry sets them around the framework
    // wrapper's call into processBlock, on the same thread.
    void setEntryMidi(const ShortMidi* messages, int count) noexcept
    {
        entryMidi_ = messages;
        entryMidiCount_ = messages != nullptr ? count : 0;
    }
    double getTailLengthSeconds() const override { return effectBuild_ ? 10.0 : 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // The editor comes from the layer above, which registers how to build it;
    // without one the processor has no editor.
    using EditorFactory = juce::AudioProcessorEditor* (*)(VantileProcessor&);
    static void setEditorFactory(EditorFactory factory);
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    // While one lives on a thread, getCurrentProgram() there reports no
    // program: a format wrapper that passes on only a choice unlike the
    // current program then passes on every choice the host makes.
    struct HostProgramChoice {
        HostProgramChoice() noexcept;
        ~HostProgramChoice();
        HostProgramChoice(const HostProgramChoice&) = delete;
        HostProgramChoice& operator=(const HostProgramChoice&) = delete;
    };
    // While one lives on a thread, setCurrentProgram there loads nothing: a
    // format wrapper taking a restored state writes the current program back
    // into its program parameter, which is no choice of the host's.
    struct StateSync {
        StateSync() noexcept;
        ~StateSync();
        StateSync(const StateSync&) = delete;
        StateSync& operator=(const StateSync&) = delete;
    };
    void setCurrentProgram(int program) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // While one lives on a thread, it learns whether a setStateInformation
    // made there refused its block (not a readable state of this or an older
    // version, or a patch too large to save), which leaves the patch as it
    // was: a format entry tells the host. A block a real-time thread parks
    // for the message thread is not judged before the call returns.
    // Once the call has returned, announce() reports every host parameter's
    // value to the framework's listeners again: values changed inside the
    // call are not reported by the framework's entry, which would otherwise
    // later report what an earlier call (a program choice) set.
    class HostStateCall {
    public:
        HostStateCall() noexcept;
        ~HostStateCall();
        HostStateCall(const HostStateCall&) = delete;
        HostStateCall& operator=(const HostStateCall&) = delete;
        bool refused() const noexcept { return refused_; }
        void announce() const;

    private:
        friend class VantileProcessor;
        bool refused_ = false;
        VantileProcessor* taken_ = nullptr; // the instance that took the block
        HostStateCall* outer_;
    };
    // Calls of setStateInformation in progress, on any thread, of every
    // instance in this module (a format entry holds requests to its host
    // meanwhile).
    static int stateCallsInProgress() noexcept;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Loads library row `index` as one undo step "Load " + its name; false
    // (nothing changed) for a bad index or an unreadable preset. Message thread.
    bool loadPreset(int index);

    // Saves the current patch as a user preset; an empty text on success,
    // else the message to show. Message thread.
    juce::String savePreset(const juce::String& name);

    // Reads a saved state block and loads it without an undo step; a block
    // that is not a readable state of this or an older version, or whose
    // patch is too large to save, changes nothing and gives false. Message
    // thread.
    bool applyState(const void* data, int size);

    // A host thread other than the message thread: parks its call (`park`)
    // and takes its turn among loads, then makes the parked calls (the
    // state, then the program on top of it) the instance's outcome before it
    // returns: the host parameters, the program, the state a host reads, and
    // a refusal, which changes nothing. It then builds their sound here and
    // publishes it, unless a call of a later turn was accepted meanwhile; the
    // message thread adopts it into the patch model later. Never waits for
    // the message thread. False when the calls held a state that was refused
    // as applyState refuses one.
    bool applyOnCaller(const std::function<void()>& park);
    // The same, except that the loader thread builds the sound: the caller
    // returns once the outcome is the instance's, and the playing patch goes
    // on, on its own values, until the new one sounds.
    bool loadBesideCaller(const std::function<void()>& park);
    // Whether a program or state call of a VST3 host on this thread has its
    // sound built by the loader thread (loadBesideCaller): while another
    // thread renders in real time and this one neither renders nor runs
    // under a real-time policy. Such a host may keep its audio thread from
    // running the instance until the call returns (Ardour holds the
    // instance's process lock across a preset load and skips the instance
    // meanwhile, leaving its input in the buffer).
    bool loadsBesideCaller() const;
    // Message thread: adopts what a host thread made sound, then serves what
    // other threads left for it, unless a host thread is applying calls
    // (they include every call parked before them).
    void applyHostCalls();

    // The current patch no longer comes from a preset (index -1, empty key).
    void forgetPreset();

    // The preset the current patch came from (-1 and empty for none).
    void presetIdentity(int& index, juce::String& key) const;

    juce::AudioProcessorValueTreeState& parameters() { return parameters_; }
    SynthEngine& engine() { return *engine_; }
    PatchModel& model() { return *model_; }
    PresetLibrary& library() { return library_; }
    const std::vector<int32_t>& hostIndices() const { return hostIndices_; }
    const std::vector<float>& hostValues() const { return hostValues_; }
    // Registry index armed for MIDI Learn (-1 none); written by the editor.
    std::atomic<int32_t>& learnParam() { return learnParam_; }
    // Controller captured for MIDI Learn by the audio thread (-1 none).
    std::atomic<int32_t>& learnController() { return learnController_; }
    // Last value (0..1) of each controller and its changed flag, taken by the timer.
    float controller(int cc) const { return controllers_[size_t(cc & 127)].load(std::memory_order_relaxed); }
    bool takeControllerChanged(int cc) { return controllerChanged_[size_t(cc & 127)].exchange(false); }
    // Last MIDI program change of the audio thread (-1 none).
    std::atomic<int32_t>& pendingMidiProgram() { return pendingMidiProgram_; }
    const EventList& events() const { return events_; }
    const HostTime& lastHostTime() const { return hostTime_; }
    int inputCopyLength() const { return inputCopy_.getNumSamples(); }
    float loadAverage() const { return loadAverage_; }
    float loadPeak() const { return loadPeak_; }
    const ThreadRing& realtimeThreads() const { return realtimeThreads_; }
    const ThreadRing& offlineThreads() const { return offlineThreads_; }
    int reportedLatency() const { return reportedLatency_; }

    // Copies the settings the audio thread reads from the settings object.
    void refreshSettings();
    // The timer's recorder step: under the engine lock, the recorders
    // allocate ahead of the audio thread or free what was switched off.
    void serviceRecorders();

    // Index of the library row last loaded, -1 when the patch came from elsewhere.
    std::atomic<int32_t> currentProgram{0};

private:
    static BusesProperties busesFor(bool effectBuild);

    void timerCallback() override;
    void completeMidiLearn();
    void driveMidiLinks();
    void serveMidiProgramChange();
    // Points the current row at the library row of the current preset's key.
    void findCurrentPreset();
    // The block of the patch a pending program change is about to load;
    // false when the row cannot be built.
    bool writePendingProgramState(int program, const HostCalls::Pending& pending, juce::MemoryBlock& dest);
    // The file program `program` loads on top of `base`, as loadPreset would:
    // the MIDI links of `base` unless presets carry theirs, its routes under a
    // locked matrix, values through the host parameters' ranges; with the
    // row's name and key. Any thread but the audio thread (the library's
    // published rows); null when the row cannot be built.
    std::shared_ptr<const BuiltProgram> programFile(int program, const PatchData& base) const;
    // The preset the patch of load turn `turn` came from (row -1: none); an
    // identity of a later turn stays. Any thread.
    void setPresetIdentity(int row, uint64_t turn);
    // A host thread's parked calls and its load turn, taken together; the
    // count of host threads applying stays raised until declareHostCalls ends.
    struct HostTurn {
        HostCalls::Pending calls;
        uint64_t turn = 0;
    };
    HostTurn takeHostTurn(const std::function<void()>& park);
    // What a host call made of the calls parked at its turn.
    struct Declared {
        uint64_t turn = 0;
        bool sounds = false;  // declared: buildHostCalls makes it sound
        bool refused = false; // a state among them was refused
        bool state = false;   // a state was read
        bool program = false; // a program was chosen (on top of the state)
    };
    // Any thread but the audio thread and the message thread: reads and
    // judges what was parked at `taken` and makes it the instance's outcome
    // in its turn (PatchModel::declareHostLoad), with the preset identity.
    Declared declareHostCalls(const HostTurn& taken);
    // Any thread but the audio thread and the message thread: builds and
    // publishes what declareHostCalls declared, unless a later load was
    // accepted meanwhile; then the gain jumps (a state) or the playing notes
    // and tails end (a program).
    void buildHostCalls(const Declared& declared);
    void chooseStartupPatch();
    void reportLatency();
    // Empties both thread rings (the host stopped processing).
    void forgetRenderingThreads() noexcept;
    void fillHostTime() noexcept;
    void noteThread() noexcept;
    void setEngineSwitches() noexcept;
    // One message of the block: controllers and program changes for the
    // timer, engine events into events_.
    void takeMidi(const uint8_t* data, int size, int32_t offset, bool learning) noexcept;
    // One block, the bypass fade's share included (bypassed: the host's switch).
    void play(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void render(juce::AudioBuffer<float>& buffer, int frames) noexcept;
    // The bypass fade over n frames the engine wrote (dry: the input heard there, or null).
    void fadeBypass(float* left, float* right, const float* dryLeft, const float* dryRight, int n) noexcept
    {
        if (!bypass_.processed())
            bypass_.apply(left, right != left ? right : nullptr, dryLeft, dryRight, n);
    }

    // Raised after any host parameter takes a new value (the tree's adapter
    // stores the value first, then calls its listeners): the block gathers the
    // host values only then. Declared before the tree, so it outlives it.
    struct HostValueWatch : juce::AudioProcessorValueTreeState::Listener {
        std::atomic<bool> changed{true};
        void parameterChanged(const juce::String&, float) override { changed.store(true, std::memory_order_release); }
    };
    HostValueWatch hostValueWatch_;
    // Holds the message thread still while the members below it are built and
    // while they go, when that happens off the message thread: the parameter
    // tree starts its timer before it fills its adapter table, and its ticks
    // and content updates run on the message thread.
    struct MessageThreadHold {
        MessageThreadHold() { hold(); }
        void hold();
        void release() { lock.reset(); }
        std::optional<juce::MessageManagerLock> lock;
    };
    MessageThreadHold messageThreadHold_;
    juce::AudioProcessorValueTreeState parameters_;
    const bool effectBuild_;
    std::unique_ptr<SynthEngine> engine_;
    std::unique_ptr<PatchModel> model_;
    PresetLibrary library_;
    std::vector<juce::RangedAudioParameter*> hostParams_;
    std::vector<std::atomic<float>*> rawValues_;
    std::vector<int32_t> hostIndices_;
    std::vector<float> hostDefaults_;
    std::vector<float> hostValues_;
    EventList events_;
    EventList sliceEvents_;
    const ShortMidi* entryMidi_ = nullptr; // audio thread
    int entryMidiCount_ = 0;
    HostTime hostTime_;
    juce::AudioBuffer<float> inputCopy_;
    BypassFade bypass_; // audio thread
    std::atomic<int32_t> learnParam_{-1};
    std::atomic<int32_t> learnController_{-1};
    std::array<std::atomic<float>, 128> controllers_{};
    std::array<std::atomic<bool>, 128> controllerChanged_{};
    std::atomic<int32_t> pendingMidiProgram_{-1};
    // Set by a restored state and a reset; the next block takes the patch's
    // output gain at once instead of gliding to it.
    std::atomic<bool> jumpGain_{false};
    // A block in progress, and a preparation under way: a block that meets a
    // preparation is silent and touches nothing, and a preparation waits for
    // the block it meets (one a host began before it deactivated) to end.
    std::atomic<bool> rendering_{false};
    std::atomic<bool> preparing_{false};
    std::mutex engineLock_;
    HostCalls hostCalls_; // a parked state and program change
    // Held by a host thread while it parks its call and reads what is parked,
    // and tried by the message thread while it serves parked calls, which it
    // does only while no host thread applies; never by the audio thread.
    std::mutex hostApplyMutex_;
    std::atomic<int> hostThreadsApplying_{0};
    bool serving_ = false; // message thread: serving parked calls
    ThreadRing realtimeThreads_;
    ThreadRing offlineThreads_;
    // Stopped first in the destructor; a load still queued then is dropped.
    HostLoader loader_;
    std::atomic<int32_t> playingQuality_{1};
    std::atomic<int32_t> bounceQuality_{1};
    std::atomic<bool> presetsChangeQuality_{true};
    std::atomic<bool> sleepWhenSilent_{true};
    std::atomic<bool> cutTails_{false};
    std::atomic<bool> presetsCarryMidiMap_{false};
    mutable BuiltPrograms builtPrograms_;
    std::atomic<double> standaloneTempo_{120.0};
    bool wasPlaying_ = false;
    float loadAverage_ = 0.0f;
    float loadPeak_ = 0.0f;
    int reportedLatency_ = 0;
    MidiLinkPickup pickup_;
    mutable juce::SpinLock presetLock_;
    juce::String presetKey_;
    int32_t presetIndex_ = -1; // "Init" comes from no row, and a saved state says so
    uint64_t presetTurn_ = 0;  // the load turn the identity came with

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VantileProcessor)
};

} // namespace vtl::plugin
