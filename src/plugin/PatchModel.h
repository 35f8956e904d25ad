#pragma once

#include "core/Counts.h"
#include "engine/ContentCache.h"
#include "engine/ContentSet.h"
#include "engine/InstancePool.h"
#include "engine/SnapshotExchange.h"
#include "flow/Dice.h"
#include "patch/PatchData.h"
#include "patch/PatchFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vtl::plugin {

// The current patch of one processor: the plain value of every registered
// parameter, the patch data and the name. Every change goes through here, is
// told to the listeners, may become a named undo step, refreshes the
// thread-safe state copy, and reaches the audio thread either through the
// host parameters (host-visible values) or through a published snapshot.
//
// Message thread only, except where a member says otherwise.
class PatchModel : public juce::AsyncUpdater {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void paramChanged(int index, float value) {}
        virtual void patchChanged() {}
        virtual void presetChanged() {}
        virtual void historyChanged() {}
    };

    // Immutable once published; handed to other threads.
    struct StateCopy {
        std::vector<float> values;
        std::shared_ptr<const PatchData> patch;
        std::string name;
    };

    // A file's values as the host parameters take them: the normalised
    // value each is set to, what it then reads and what that gives back in
    // its own units (hostParams() order; 0 where a value has no parameter).
    struct HostValues {
        std::vector<float> set, read, given;
    };

    // A patch a host call made the instance's outcome ahead of the model
    // (declareHostLoad), built to sound (buildHostLoad) and kept until the
    // message thread adopts it (adoptHostLoad).
    struct HostLoad {
        // The file the load makes the outcome. Once declared its patch is
        // `patch`, resolved; a caller that has it resolved and measured
        // against a saved state sets `patch` and `fits` itself.
        PatchFile file;
        std::shared_ptr<const PatchData> patch;
        bool fits = false;
        // The file's values as the host parameters take them, when the
        // caller has them (hostValues).
        std::shared_ptr<const HostValues> hostValues;
        // The undo step the adoption records ("Load " + a name; empty: none)
        // and the file it goes back to (when empty, the patch that sounded
        // before the load), whose patch is `beforePatch` when that is set.
        juce::String undoName;
        // Its values are those of the host parameters in `beforeHost` (0..1),
        // when that is set.
        std::optional<PatchFile> before;
        std::shared_ptr<const PatchData> beforePatch;
        std::vector<float> beforeHost;
        bool clearsHistory = false;
        // Called on the message thread once the load is in the model.
        std::function<void()> adopted;
        // Filled by buildHostLoad.
        ContentSet content;
        std::string contentKey;
    };

    // What became of a host load (declareHostLoad, buildHostLoad).
    enum class HostLoadOutcome {
        Sounds,     // declared (the instance's outcome), or built and published
        Superseded, // a load of a later turn came first: nothing changed
        Refused,    // too large for a saved state, or nothing built: nothing changed
    };

    class ParamAction;
    class PatchAction;
    class FileAction;
    class Loader;

    static constexpr int kUndoUnits = 2000;
    // How long content that no snapshot plays any more stays cached.
    static constexpr double kIdleContentSeconds = 2.0;
    static constexpr int kMinTransactions = 200;

    // `hostParams` holds the host parameter of each registry index (null when
    // not host-visible); it is resized to the registry's count.
    PatchModel(bool effectBuild, std::vector<juce::RangedAudioParameter*> hostParams);
    // Stops the content thread (signalled, never killed) and waits for it a
    // short while (Loader::kStopWaitSeconds), never longer.
    ~PatchModel() override;

    PatchModel(const PatchModel&) = delete;
    PatchModel& operator=(const PatchModel&) = delete;

    // Values ------------------------------------------------------------------

    // The host parameter's plain value for host-visible parameters, the
    // stored value for others, 0 outside the registry.
    float value(int index) const;
    std::vector<float> values() const;
    // Clamps to the ParamSpec's range and sets the value without an undo step;
    // an effect slot's kind parameter also gives the slot data of that kind.
    void applyValue(int index, float value);
    // As an undo step unless `undoable` is false or a gesture is open on the
    // index; an empty name uses the parameter's display name.
    void setValue(int index, float value, bool undoable, const juce::String& name);
    // A host change gesture around a drag: one undo step per gesture.
    void beginGesture(int index);
    void endGesture(int index);
    // Ends every open gesture, the latest first.
    void endAllGestures();

    // Undo --------------------------------------------------------------------

    // Performs the action and keeps it in the history; the last named action
    // of a transaction names it.
    void record(std::unique_ptr<juce::UndoableAction> action, const juce::String& name);
    // Everything recorded until the matching endGroup is one transaction.
    void beginGroup(const juce::String& name);
    void endGroup();
    void undo();
    void redo();
    void clearHistory();
    bool canUndo() const { return undoManager_.canUndo(); }
    bool canRedo() const { return undoManager_.canRedo(); }
    juce::String undoName() const { return undoManager_.getUndoDescription(); }
    juce::String redoName() const { return undoManager_.getRedoDescription(); }
    int groupDepth() const { return groupDepth_; }
    void resetGroups() { groupDepth_ = 0; }

    // Whole patch -------------------------------------------------------------

    void notifyPatch();
    // Edits a copy of the patch data, resolves and installs it, publishing at
    // once; as one named undo step when `undoable`. An edit after which the
    // patch would no longer fit a saved state (stateFits) changes nothing and
    // gives false.
    bool editPatch(const juce::String& name, const std::function<void(PatchData&)>& edit, bool undoable);
    // The current patch as a file (empty author, category and comment).
    PatchFile currentFile() const;
    // Replaces values, patch data and name; the values are resized to the
    // registry's count (missing ones 0). A locked modulation matrix keeps the
    // current routes unless `exact`, which installs the file's routes and lock
    // as they are (a restored session). A file that would not fit a saved
    // state (stateFits) is refused: nothing changes and the result is false.
    bool loadFile(const PatchFile& file, const juce::String& name, bool undoable, bool exact = false);
    // Whether this patch data with the current name fits a saved state.
    bool fitsState(const PatchData& data) const;
    // Installs a file: values, patch data (routes as loadFile says), name,
    // then publishes and tells every listener. Host loads still loading stop,
    // and files refused for room are asked for again.
    void applyFile(const PatchFile& file, bool exact = false);

    // Patch edits: each one undo step named as noted, published at once;
    // out-of-range arguments change and record nothing ---------------------------

    // "Add modulation": the index of the new route, or of the last route when
    // resolution dropped it (-1 for none).
    int addRoute(const ModRoute& route);
    void setRoute(int i, const ModRoute& route); // "Edit modulation"
    void removeRoute(int i);                     // "Remove modulation"
    void removeRoutesTo(int param);              // "Remove all modulators"
    void addMidiLink(int cc, int param);         // "MIDI Learn"
    void removeMidiLink(int param);              // "Remove MIDI link"
    // "LFO slot": the slot left keeps the LFO's switches, the slot chosen
    // gives back the switches it kept; one undo step for both.
    void selectLfoSlot(int lfo, int slot);
    // "Dice": rolls the current patch from `seed` and loads it as one undo
    // step that restores the whole previous patch; returns what was rolled.
    flow::DiceResult rollDice(const flow::DiceSettings& settings, unsigned int seed);
    // Timer: takes host automation into the values (telling the listeners),
    // gives an effect slot whose kind parameter moved fresh data of the new
    // kind without an undo step, refreshes the state copy and publishes when
    // dirty; asks for the content again once the budget has room for a file
    // refused for room.
    void poll();

    const juce::String& name() const { return name_; }
    void setName(const juce::String& name)
    {
        adoptHostLoad();
        name_ = name;
    }
    const std::shared_ptr<const PatchData>& patch() const { return patch_; }
    bool effectBuild() const { return effectBuild_; }

    // State copy ----------------------------------------------------------------

    // Describes the model in the state copy, adopting a waiting host load
    // first; while a host load made sound elsewhere is not adopted, the copy
    // describing it stays.
    void refreshStateCopy();
    // Any thread: the newest copy, taken under a spin lock.
    std::shared_ptr<const StateCopy> stateCopy() const;

    void addListener(Listener* l);
    void removeListener(Listener* l);

    // Content and snapshots -----------------------------------------------------

    // Asks for content, builds a snapshot under the model mutex and hands it
    // to the audio thread; nothing is published while a host load waits for
    // adoption, since that load is what sounds.
    void publish();

    // Loads take effect in the order of their turns: a host thread takes its
    // turn when its call arrives (takeTurn), the message thread when a file
    // is installed there (applyFile). A turn supersedes the loads of earlier
    // turns only once its own load is accepted (declared or installed): a
    // call that is refused changes nothing. Any thread but the audio thread:
    // the next turn, with `park` run under the model's lock before it is
    // taken, so that a call parked there is older than every later turn.
    uint64_t takeTurn(const std::function<void()>& park);
    // Message thread, under the model's lock: a load there took its turn;
    // what hosts left parked before it is older.
    std::function<void()> onLoadTurn;
    // Message thread: the turn of the last file installed there.
    uint64_t installTurn() const { return installTurn_; }
    // Any thread but the audio thread and the message thread: makes
    // `load.file` the outcome of the host call of `turn`, at once: unless a
    // load of a later turn was accepted first, the host parameters take its
    // values (NaN: the default), the state copy describes it, and loads of
    // earlier turns stop. What sounds stays as it is, on its own values,
    // until buildHostLoad publishes the load; the model itself stays as it
    // is until the message thread adopts it. Refused (nothing changes) when
    // the patch would not fit a saved state.
    HostLoadOutcome declareHostLoad(HostLoad load, uint64_t turn);
    // `values` (registry order) as the host parameters take them. Any thread.
    std::shared_ptr<const HostValues> hostValues(const std::vector<float>& values) const;
    // Any thread but the audio thread and the message thread: builds what
    // the load declared for `turn` needs to sound. Its content is resolved on
    // this thread first, asking again for files refused for room, and stops
    // when a later load is accepted: a file it is decoding goes on only when
    // a later load names it too. Then, unless a later load was accepted
    // meanwhile, its snapshot is built from the values the host parameters
    // hold now (a host may have set some since the call) and published under
    // the model mutex, and the load waits for adoption. Superseded when a
    // later load was accepted, or when nothing of `turn` was declared.
    HostLoadOutcome buildHostLoad(uint64_t turn);
    // Any thread: the patch of the newest accepted load (declared, waiting
    // for adoption, or installed).
    std::shared_ptr<const PatchData> latestPatch() const;
    // Audio thread: whether the host parameters' values describe `snapshot`:
    // false while they already hold a declared load's values that no
    // published snapshot plays yet (snapshots before it then play on their
    // own values).
    bool hostValuesDescribe(const PatchSnapshot* snapshot) const noexcept;
    // Any thread but the audio thread: every host load stops, a declared one
    // is dropped, and none declared before now will sound.
    void cancelHostLoads();
    // Any thread but the audio thread: host loads of turns before `turn`
    // that are still resolving their content stop; their decodes that no
    // later load waits for or names stop too.
    void stopLoadsBefore(uint64_t turn);
    // Message thread: installs the host load that was built and waits into
    // the model (values, patch, name, content, undo step unless inside one)
    // without publishing again, tells the listeners, then calls its
    // `adopted`; false when none waits. Every change made on the message
    // thread adopts first, so that it applies to what sounds and is kept.
    bool adoptHostLoad();
    // A host load is declared and not built yet, or built and not adopted.
    bool hostLoadWaiting() const;
    // Any thread: the patch data of the newest published snapshot.
    std::shared_ptr<const PatchData> soundingPatch() const;
    // Posts a content request to the loader when the content key changed.
    void requestContent();
    // Prepares the pool, rebuilds the sounding snapshot for the new settings,
    // frees all but the current snapshot and republishes.
    void prepare(double sampleRate, int blockSize);
    // From a thread other than the message thread: as prepare, without
    // waiting for anyone: the pool is prepared and the sounding snapshot
    // rebuilt from its own source under the model mutex, and the republish
    // request (content for a new rate) is raised for the message thread.
    void prepareElsewhere(double sampleRate, int blockSize);
    // Any thread.
    void raiseRepublish() { republishRequest_.store(true, std::memory_order_release); }
    // Forgets the last content request and publishes when the request was
    // raised; true when it was.
    bool serveRepublish();

    // The text that changes whenever the content a patch needs may change.
    static std::string contentKey(const std::vector<float>& values, const PatchData& patch, double sampleRate);

    bool dirty() const { return dirty_; }
    void markDirty() { dirty_ = true; }
    // Any thread: the latency of the newest published snapshot, -1 before the first.
    int latency() const { return latency_.load(std::memory_order_acquire); }
    // Message thread: the latency of the current snapshot as its effects
    // report it now (a type change may change it without a new snapshot);
    // -1 before the first. Takes the model mutex.
    int currentLatency() const;
    SnapshotExchange& exchange() { return exchange_; }
    // Any thread: the content cache, which the content thread shares.
    ContentCache& cache();
    // Any thread: the user files refused since the last call, oldest first,
    // each as its file name, ": " and why ("kick.flac: the decoder program
    // cannot be started here, ..."). Loads that were cancelled are left out.
    std::vector<std::string> takeRefusedFiles();
    // Any thread: whether a user file refused for room in the budget waits
    // for it (poll asks for it again once it is there).
    bool filesWaitForRoom() const;
    const ContentSet& content() const { return content_; }
    const std::string& requestedKey() const { return requestedKey_; }
    // True when the content of the last request is installed: every
    // snapshot published from now on plays the content the patch asks for.
    bool contentSettled() const { return !requestedKey_.empty() && installedKey_ == requestedKey_; }
    double sampleRate() const;

    const std::vector<juce::RangedAudioParameter*>& hostParams() const { return hostParams_; }
    // Registry indices of the parameters a snapshot is built from (engine,
    // source and switch of each oscillator, the noise types): host-visible
    // parameters whose change needs a new snapshot.
    const std::vector<int32_t>& rebuildParams() const { return rebuildParams_; }
    // Registry index of each effect slot's kind parameter, -1 when not host-visible.
    const std::array<int32_t, kNumFxSlots>& fxKindParams() const { return fxKindParams_; }
    std::vector<float>& mirror() { return mirror_; }

    // juce::AsyncUpdater: installs a finished content set and publishes.
    void handleAsyncUpdate() override;

private:
    struct Gesture {
        int32_t index;
        float startValue;
    };

    void installPatch(std::shared_ptr<const PatchData> data);
    // Calls `f` on every listener in turn; a listener may remove itself or
    // others from inside the call.
    template <typename F>
    void tell(F&& f)
    {
        for (size_t i = 0; i < listeners_.size(); ++i)
            f(*listeners_[i]);
    }
    bool isRebuildParam(int index) const;
    bool isFxKindParam(int index) const;
    // Gives each effect slot whose kind parameter no longer matches its data
    // fresh data of that kind ("Effect kind", no undo step), publishing at once.
    void followFxKinds();
    void buildAndPublish();
    // Under publishMutex_: builds from `patch`, `values` and `content`; then,
    // under mutex_, unless `wanted` (called there) answers false, records them
    // as the sounding source and publishes. False when nothing was published.
    bool publishLocked(std::shared_ptr<const PatchData> patch, std::vector<float> values, const ContentSet& content,
                       const std::function<bool()>& wanted = {});
    // Installs what a host load made sound, without publishing.
    void adoptFile(const HostLoad& load);
    // Tells every listener of a new patch and every value.
    void tellLoaded();

    juce::String name_ = "Init";
    const bool effectBuild_;
    std::vector<juce::RangedAudioParameter*> hostParams_;
    std::vector<float> values_;
    std::vector<float> mirror_;
    std::shared_ptr<const PatchData> patch_;
    juce::UndoManager undoManager_{kUndoUnits, kMinTransactions};
    int32_t groupDepth_ = 0;
    std::vector<Gesture> openGestures_;
    std::vector<Listener*> listeners_;
    SnapshotExchange exchange_;
    // Held while a snapshot is built and published (it guards the pool), by
    // one thread at a time; taken before mutex_, never while holding it.
    std::mutex publishMutex_;
    InstancePool pool_;
    std::atomic<double> rate_{48000.0}; // the pool's sample rate
    // Held briefly: the turns, the host loads, the sounding source and the publish.
    mutable std::mutex mutex_;
    std::atomic<bool> republishRequest_{false};
    ContentSet content_;
    // Under mutex_: the source of the newest published snapshot, and the
    // host load that sounds until the message thread adopts it.
    struct Sound {
        std::vector<float> values;
        std::shared_ptr<const PatchData> patch;
        ContentSet content;
    };
    Sound sound_;
    std::unique_ptr<HostLoad> hostLoad_;
    // Under mutex_: the host load declared and not built yet, its turn, the
    // flag that stops its build and its claim on the user files it names
    // (taken before earlier loads stop, so that a decode it shares goes on).
    std::unique_ptr<HostLoad> declared_;
    uint64_t declaredTurn_ = 0;
    std::shared_ptr<std::atomic<bool>> declaredStop_;
    ContentCache::Claim declaredClaim_;
    // Under mutex_: the turn and stop flag of each host load declared or
    // resolving its content.
    std::vector<std::pair<uint64_t, std::shared_ptr<std::atomic<bool>>>> resolving_;
    // Under mutex_: drops the declared load (a later one replaced it, or a
    // file was installed); its build, if one runs, stops.
    void dropDeclaredLocked();
    std::atomic<bool> hostLoadWaiting_{false}; // hostLoad_ is set
    bool adopting_ = false;                    // message thread: inside adoptHostLoad
    uint64_t turns_ = 0;                       // under mutex_: the last turn taken
    uint64_t latestTurn_ = 0;                  // under mutex_: the turn of the newest accepted load
    // The sequence of the first snapshot that plays the host parameters'
    // values; none while a declared load waits for its snapshot.
    std::atomic<uint64_t> valuesFrom_{0};
    uint64_t installTurn_ = 0; // message thread
    int recording_ = 0;        // undo actions being performed by record()
    std::string requestedKey_;
    std::string installedKey_;
    bool dirty_ = false;
    std::atomic<int> latency_{-1};
    std::unique_ptr<Loader> loader_;
    std::vector<int32_t> rebuildParams_;
    std::array<int32_t, kNumFxSlots> fxKindParams_{};
    mutable juce::SpinLock stateLock_;
    std::shared_ptr<const StateCopy> stateCopy_;
    // Under stateLock_: stateCopy_ describes a host load that waits for
    // adoption; until then no copy of the model replaces it.
    bool copyAwaitsAdoption_ = false;
};

} // namespace vtl::plugin
