#include "plugin/VantileProcessor.h"

#include "engine/SynthEngine.h"
#include "patch/ParamRegistry.h"
#include "platform/Clock.h"
#include "plugin/AppSettings.h"
#include "plugin/HostCalls.h"
#include "plugin/HostParams.h"
#include "plugin/PatchModel.h"
#include "plugin/SavedState.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace vtl::plugin {

namespace {

bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

} // namespace

// Some wrappers (LV2 on Linux) construct and destroy the processor on the
// host's thread while the framework's message thread runs beside it.
void VantileProcessor::MessageThreadHold::hold()
{
    if (!onMessageThread())
        lock.emplace();
}

// Thread rings -------------------------------------------------------------------

bool VantileProcessor::ThreadRing::contains(juce::Thread::ThreadID id) const noexcept
{
    for (const auto& slot : ids)
        if (slot.load(std::memory_order_relaxed) == id)
            return true;
    return false;
}

bool VantileProcessor::ThreadRing::containsOtherThan(juce::Thread::ThreadID id) const noexcept
{
    for (const auto& slot : ids) {
        const juce::Thread::ThreadID seen = slot.load(std::memory_order_relaxed);
        if (seen != nullptr && seen != id)
            return true;
    }
    return false;
}

void VantileProcessor::ThreadRing::add(juce::Thread::ThreadID id) noexcept
{
    const uint32_t n = counter.fetch_add(1, std::memory_order_relaxed);
    ids[n % ids.size()].store(id, std::memory_order_relaxed);
}

void VantileProcessor::ThreadRing::remove(juce::Thread::ThreadID id) noexcept
{
    for (auto& slot : ids)
        if (slot.load(std::memory_order_relaxed) == id)
            slot.store(nullptr, std::memory_order_relaxed);
}

// Construction and lifecycle -----------------------------------------------------------

VantileProcessor::BusesProperties VantileProcessor::busesFor(bool effectBuild)
{
    BusesProperties buses;
    if (effectBuild)
        buses = buses.withInput("Input", juce::AudioChannelSet::stereo(), true);
    return buses.withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

VantileProcessor::VantileProcessor(bool effectBuild, PresetLibrary::Catalogue catalogue)
    : juce::AudioProcessor(busesFor(effectBuild)),
      parameters_(*this, nullptr, "PARAMS", makeHostParameterLayout(params())),
      effectBuild_(effectBuild),
      library_(effectBuild, std::move(catalogue))
{
    library_.rescan();
    currentProgram = -1; // no program chosen yet
    // A rescan renumbers the user rows, and a move renames them: the current
    // preset is found again by its key.
    library_.onRescan = [this] { findCurrentPreset(); };
    library_.onKeyMoved = [this](const juce::String& oldKey, const juce::String& newKey) {
        {
            const juce::SpinLock::ScopedLockType lock(presetLock_);
            if (presetKey_ != oldKey)
                return;
            presetKey_ = newKey;
        }
        findCurrentPreset();
    };

    const ParamTable& table = params();
    hostParams_.assign(size_t(table.size()), nullptr);
    rawValues_.assign(size_t(table.size()), nullptr);
    for (int i = 0; i < table.size(); ++i) {
        const ParamSpec& spec = table.specs[size_t(i)];
        if (!spec.hostVisible)
            continue;
        hostParams_[size_t(i)] = parameters_.getParameter(spec.id);
        rawValues_[size_t(i)] = parameters_.getRawParameterValue(spec.id);
        if (hostParams_[size_t(i)] != nullptr && rawValues_[size_t(i)] != nullptr) {
            hostIndices_.push_back(i);
            parameters_.addParameterListener(spec.id, &hostValueWatch_);
        }
    }
    hostDefaults_ = table.defaults();
    hostValues_ = hostDefaults_;

    engine_ = std::make_unique<SynthEngine>(effectBuild_);
    model_ = std::make_unique<PatchModel>(effectBuild_, hostParams_);
    // A load on the message thread comes after every call parked so far;
    // those it serves itself were parked for it.
    model_->onLoadTurn = [this] {
        if (!serving_)
            hostCalls_.clear(hostCalls_.pending());
    };
    {
        const std::lock_guard<std::mutex> lock(engineLock_);
        engine_->prepare(48000.0, 512);
    }
    model_->prepare(48000.0, 512);
    // A block before the host's first preparation still finds its input copy.
    inputCopy_.setSize(2, kMinInputCopy);
    inputCopy_.clear();

    refreshSettings();
    chooseStartupPatch();
    startTimerHz(30);
    messageThreadHold_.release();
}

VantileProcessor::~VantileProcessor()
{
    messageThreadHold_.hold();
    stopTimer();
    // A host load the loader thread builds stops, and one not begun is dropped.
    model_->cancelHostLoads();
    loader_.stop();
    // Members go in reverse order: the library, then the model (its content
    // thread stopped and joined), then the engine and the parameter tree; then
    // the message thread is let go.
}

void VantileProcessor::chooseStartupPatch()
{
    const AppSettings& settings = AppSettings::get();
    if (settings.openWith == 2) {
        if (settings.lastPreset.isEmpty())
            return;
        const int row = library_.indexOf(settings.lastPreset);
        if (row >= 0 && loadPreset(row))
            model_->clearHistory();
    } else if (settings.openWith == 1) {
        const juce::File file =
            AppSettings::supportFolder().getChildFile(effectBuild_ ? "Default FX.vantile" : "Default.vantile");
        Json json;
        PatchFile patch;
        if (!PresetLibrary::parseFile(file, json) || !PatchFile::fromJson(json, params(), effectBuild_, patch))
            return;
        if (patch.name.empty())
            patch.name = "Default";
        model_->loadFile(patch, "Default", false);
        forgetPreset();
    }
}

namespace {
std::atomic<VantileProcessor::EditorFactory> editorFactory{nullptr};
}

void VantileProcessor::setEditorFactory(EditorFactory factory)
{
    editorFactory.store(factory);
}

juce::AudioProcessorEditor* VantileProcessor::createEditor()
{
    const auto factory = editorFactory.load();
    return factory != nullptr ? factory(*this) : nullptr;
}

bool VantileProcessor::hasEditor() const
{
    return editorFactory.load() != nullptr;
}

void VantileProcessor::forgetPreset()
{
    currentProgram = -1;
    const juce::SpinLock::ScopedLockType lock(presetLock_);
    presetIndex_ = -1;
    presetKey_.clear();
}

void VantileProcessor::findCurrentPreset()
{
    juce::String key;
    {
        const juce::SpinLock::ScopedLockType lock(presetLock_);
        key = presetKey_;
    }
    if (key.isEmpty())
        return;
    int row = -1;
    for (int i = 0; i < int(library_.entries.size()) && row < 0; ++i)
        if (PresetLibrary::keyOf(library_.entries[size_t(i)]) == key)
            row = i;
    // A preset that is gone leaves no row; its key stays, should it come back.
    currentProgram = row;
    const juce::SpinLock::ScopedLockType lock(presetLock_);
    presetIndex_ = row;
}

void VantileProcessor::refreshSettings()
{
    const AppSettings& s = AppSettings::get();
    playingQuality_.store(s.playingQuality, std::memory_order_relaxed);
    bounceQuality_.store(s.bounceQuality, std::memory_order_relaxed);
    presetsChangeQuality_.store(s.presetsChangeQuality, std::memory_order_relaxed);
    sleepWhenSilent_.store(s.sleepWhenSilent, std::memory_order_relaxed);
    cutTails_.store(s.cutTails, std::memory_order_relaxed);
    presetsCarryMidiMap_.store(s.presetsCarryMidiMap, std::memory_order_relaxed);
    standaloneTempo_.store(s.standaloneTempo, std::memory_order_relaxed);
}

const juce::String VantileProcessor::getName() const
{
    return effectBuild_ ? "Vantile FX" : "Vantile";
}

bool VantileProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    if (effectBuild_)
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
    return layouts.inputBuses.isEmpty() || layouts.getMainInputChannelSet().isDisabled();
}

void VantileProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Started here rather than inside the first host call that needs it.
    if (wrapperType == wrapperType_VST3)
        loader_.start();
    const int block = std::max(1, maximumExpectedSamplesPerBlock);
    // A host may deactivate while a block runs (Ardour lowers its own flag
    // first, then deactivates) and activate again before that block ends:
    // the engine, the effect instances and the snapshots it plays are
    // prepared and freed only once it has ended. Blocks that begin meanwhile
    // stay out (processBlock).
    preparing_.store(true);
    while (rendering_.load())
        std::this_thread::yield();
    {
        const std::lock_guard<std::mutex> lock(engineLock_);
        engine_->prepare(sampleRate, block);
    }
    // Parked calls were applied by the threads that made them, so nothing
    // here waits for the message thread: the sounding snapshot is rebuilt
    // for the new settings on this thread.
    if (onMessageThread())
        model_->prepare(sampleRate, block);
    else
        model_->prepareElsewhere(sampleRate, block);
    bypass_.prepare(sampleRate);
    const int length = std::max(kMinInputCopy, maximumExpectedSamplesPerBlock);
    if (inputCopy_.getNumChannels() != 2 || inputCopy_.getNumSamples() != length) {
        inputCopy_.setSize(2, length);
        inputCopy_.clear();
    }
    preparing_.store(false);
    reportLatency();
}

void VantileProcessor::releaseResources()
{
    // A block the host began before it deactivated may still run: only what
    // it can no longer play goes (prepareToPlay frees the rest).
    model_->exchange().collect();
    forgetRenderingThreads();
}

void VantileProcessor::reset()
{
    jumpGain_.store(true, std::memory_order_release);
    forgetRenderingThreads();
}

void VantileProcessor::forgetRenderingThreads() noexcept
{
    // Threads that rendered before the host stopped processing render no
    // more; the next block names its own.
    for (ThreadRing* ring : {&realtimeThreads_, &offlineThreads_})
        for (auto& id : ring->ids)
            id.store(nullptr, std::memory_order_relaxed);
}

void VantileProcessor::reportLatency()
{
    const int latency = onMessageThread() ? model_->currentLatency() : model_->latency();
    if (latency >= 0 && latency != getLatencySamples())
        setLatencySamples(latency);
}

// Timer ----------------------------------------------------------------------------

void VantileProcessor::timerCallback()
{
    applyHostCalls();
    model_->poll();
    model_->exchange().collect();
    // While a file waits for room, content nothing plays goes at once.
    model_->cache().releaseIdle(platform::clockSeconds(),
                                model_->filesWaitForRoom() ? 0.0 : PatchModel::kIdleContentSeconds);
    serviceRecorders();
    reportLatency();
    refreshSettings();
    completeMidiLearn();
    driveMidiLinks();
    serveMidiProgramChange();
}

void VantileProcessor::serviceRecorders()
{
    const std::lock_guard<std::mutex> lock(engineLock_);
    engine_->serviceRecorders();
}

void VantileProcessor::completeMidiLearn()
{
    const int cc = learnController_.exchange(-1);
    const int param = learnParam_.load();
    if (cc < 0 || param < 0)
        return;
    const bool add = pickup_.completeLearn(cc, param, params().size());
    if (add)
        model_->addMidiLink(cc, param);
    learnParam_.store(-1);
}

void VantileProcessor::driveMidiLinks()
{
    const PickupMode mode = pickupMode(AppSettings::get().knobPickup);
    for (int cc = 0; cc < 128; ++cc) {
        if (!takeControllerChanged(cc))
            continue;
        const std::shared_ptr<const PatchData> patch = model_->patch();
        pickup_.drive(
            cc, controller(cc), mode, patch->midiMap, params(), [this](int i) { return model_->value(i); },
            [this](int i, float plain) { model_->applyValue(i, plain); });
    }
}

void VantileProcessor::serveMidiProgramChange()
{
    const int program = pendingMidiProgram_.exchange(-1);
    if (program < 0 || !AppSettings::get().programChange)
        return;
    const int current = currentProgram.load();
    const juce::String pack = current >= 0 && size_t(current) < library_.entries.size()
        ? library_.entries[size_t(current)].pack
        : juce::String();
    int seen = 0;
    for (int row = 0; row < int(library_.entries.size()); ++row) {
        const PresetLibrary::Entry& e = library_.entries[size_t(row)];
        if (pack.isEmpty() ? !e.factory : e.pack != pack)
            continue;
        if (seen++ == program) {
            loadPreset(row);
            return;
        }
    }
}

// Host calls and programs ----------------------------------------------------------------

void VantileProcessor::applyHostCalls()
{
    model_->adoptHostLoad();
    model_->serveRepublish();
    // Left by threads that do not apply calls themselves; a host thread that
    // applies takes in every call parked before it.
    const std::unique_lock<std::mutex> lock(hostApplyMutex_, std::try_to_lock);
    if (!lock.owns_lock() || hostThreadsApplying_.load() > 0)
        return;
    serving_ = true;
    hostCalls_.apply([this](const juce::MemoryBlock& state) { applyState(state.getData(), int(state.getSize())); },
                     [this](int program) { loadPreset(program); });
    serving_ = false;
}

void VantileProcessor::setPresetIdentity(int row, uint64_t turn)
{
    const auto rows = library_.snapshot();
    const juce::String key = rows != nullptr && row >= 0 && size_t(row) < rows->entries.size()
        ? PresetLibrary::keyOf(rows->entries[size_t(row)])
        : juce::String();
    const juce::SpinLock::ScopedLockType lock(presetLock_);
    if (turn < presetTurn_)
        return;
    presetTurn_ = turn;
    currentProgram = row;
    presetIndex_ = row;
    presetKey_ = key;
}

bool VantileProcessor::applyOnCaller(const std::function<void()>& park)
{
    const Declared declared = declareHostCalls(takeHostTurn(park));
    if (declared.sounds)
        buildHostCalls(declared);
    return !declared.refused;
}

bool VantileProcessor::loadBesideCaller(const std::function<void()>& park)
{
    const Declared declared = declareHostCalls(takeHostTurn(park));
    if (declared.sounds)
        loader_.post([this, declared] { buildHostCalls(declared); });
    return !declared.refused;
}

VantileProcessor::HostTurn VantileProcessor::takeHostTurn(const std::function<void()>& park)
{
    const std::lock_guard<std::mutex> lock(hostApplyMutex_);
    ++hostThreadsApplying_;
    HostTurn taken;
    taken.turn = model_->takeTurn(park);
    taken.calls = hostCalls_.pending();
    return taken;
}

bool VantileProcessor::loadsBesideCaller() const
{
    if (wrapperType != wrapperType_VST3 || isNonRealtime() || callerHasRealtimePolicy())
        return false;
    const auto self = juce::Thread::getCurrentThreadId();
    return !realtimeThreads_.contains(self) && !offlineThreads_.contains(self)
        && realtimeThreads_.containsOtherThan(self);
}

VantileProcessor::Declared VantileProcessor::declareHostCalls(const HostTurn& taken)
{
    struct Applying {
        std::atomic<int>& count;
        ~Applying() { --count; }
    } const applying{hostThreadsApplying_};
    const HostCalls::Pending& calls = taken.calls;
    const uint64_t turn = taken.turn;
    Declared declared;
    declared.turn = turn;
    if (calls.empty())
        return declared;

    const ParamTable& table = params();
    PatchModel::HostLoad load;
    bool stateRead = false, programBuilt = false;
    std::shared_ptr<const SavedState> header; // the state's preset identity and name (no patch)
    if (calls.state != nullptr) {
        auto state = std::make_shared<SavedState>();
        if (readState(calls.state->getData(), int(calls.state->getSize()), table, effectBuild_, *state)
            == StateStatus::Ok) {
            stateRead = true;
            load.file = std::move(state->file);
            load.clearsHistory = true;
            state->file.name = load.file.name;
            header = std::move(state);
        }
    }
    if (calls.program >= 0) {
        // A program chosen with the state in one call builds on the state's patch.
        const std::shared_ptr<const PatchData> latest = stateRead ? nullptr : model_->latestPatch();
        const PatchData& base = stateRead ? load.file.patch : *latest;
        if (const std::shared_ptr<const BuiltProgram> preset = programFile(calls.program, base)) {
            programBuilt = true;
            if (stateRead)
                load.before = std::move(load.file);
            load.undoName = "Load " + preset->name;
            load.file = preset->file;
            load.patch = preset->patch;
            load.fits = preset->fits;
            load.hostValues = preset->hostValues;
        }
    }
    // A block that is not a readable state, a row that cannot be built or a
    // patch too large for a saved state changes nothing, and supersedes
    // nothing: the calls are dropped.
    declared.refused = calls.state != nullptr && !stateRead;
    if (!stateRead && !programBuilt) {
        hostCalls_.clear(calls);
        return declared;
    }
    // The message thread confirms the identity against its own rows.
    const int program = programBuilt ? calls.program : -1;
    load.adopted = [this, program, header, turn] {
        setPresetIdentity(program >= 0 ? program : stateRow(*header, library_), turn);
    };
    const PatchModel::HostLoadOutcome outcome = model_->declareHostLoad(std::move(load), turn);
    if (outcome == PatchModel::HostLoadOutcome::Superseded)
        return declared; // a later call took over what was parked
    hostCalls_.clear(calls);
    if (outcome == PatchModel::HostLoadOutcome::Refused) {
        declared.refused = calls.state != nullptr;
        return declared;
    }
    // What was parked since stays. The preset identity is the call's outcome
    // too: a host reads the program right after a restore.
    if (programBuilt) {
        setPresetIdentity(program, turn);
    } else if (const auto rows = library_.snapshot()) {
        setPresetIdentity(stateRow(*header, *rows), turn);
    }
    declared.sounds = true;
    declared.state = stateRead;
    declared.program = programBuilt;
    return declared;
}

void VantileProcessor::buildHostCalls(const Declared& declared)
{
    if (model_->buildHostLoad(declared.turn) != PatchModel::HostLoadOutcome::Sounds)
        return;
    if (declared.state)
        jumpGain_.store(true, std::memory_order_release);
    if (declared.program) {
        if (cutTails_.load(std::memory_order_relaxed))
            engine_->requestStopFade();
        engine_->requestPanic();
    }
}

namespace {
thread_local int hostProgramChoices = 0;
thread_local int stateSyncs = 0;
} // namespace

VantileProcessor::StateSync::StateSync() noexcept
{
    ++stateSyncs;
}

VantileProcessor::StateSync::~StateSync()
{
    --stateSyncs;
}

void VantileProcessor::setCurrentProgram(int program)
{
    if (stateSyncs > 0)
        return;
    // A number outside the rows (a host's out-of-range default, say) changes
    // nothing, and leaves a parked state in place.
    const auto rows = library_.snapshot();
    if (program < 0 || rows == nullptr || size_t(program) >= rows->entries.size())
        return;
    if (loadsBesideCaller()) {
        (void)loadBesideCaller([&] { hostCalls_.parkProgram(program); });
        return;
    }
    if (onMessageThread()) {
        loadPreset(program);
        return;
    }
    if (appliesOnCaller(isNonRealtime(), callerHasRealtimePolicy()))
        applyOnCaller([&] { hostCalls_.parkProgram(program); });
    else
        hostCalls_.parkProgram(program);
}

int VantileProcessor::getNumPrograms()
{
    return std::max(1, int(library_.factoryCount));
}

VantileProcessor::HostProgramChoice::HostProgramChoice() noexcept
{
    ++hostProgramChoices;
}

VantileProcessor::HostProgramChoice::~HostProgramChoice()
{
    --hostProgramChoices;
}

// The loaded row, or -1 while the patch is none of them or a host's choice
// is passed on: the VST3 wrapper calls setCurrentProgram only for an index
// unlike this one.
int VantileProcessor::getCurrentProgram()
{
    if (hostProgramChoices > 0)
        return -1;
    const int pending = hostCalls_.pendingProgram();
    return pending >= 0 ? pending : int(currentProgram.load());
}

const juce::String VantileProcessor::getProgramName(int index)
{
    const auto rows = library_.snapshot();
    if (rows != nullptr && index >= 0 && size_t(index) < rows->entries.size())
        return rows->entries[size_t(index)].name;
    return "Init";
}

void VantileProcessor::presetIdentity(int& index, juce::String& key) const
{
    const juce::SpinLock::ScopedLockType lock(presetLock_);
    index = presetIndex_;
    key = presetKey_;
}

bool VantileProcessor::loadPreset(int row)
{
    model_->adoptHostLoad();
    if (row < 0 || size_t(row) >= library_.entries.size())
        return false;
    const PresetLibrary::Entry& entry = library_.entries[size_t(row)];
    PatchFile file;
    if (!PresetLibrary::buildEntry(library_.factory, entry, effectBuild_, file))
        return false;
    if (!presetsCarryMidiMap_.load(std::memory_order_relaxed))
        file.patch.midiMap = model_->patch()->midiMap;
    // A preset too large to be kept in a saved state is not loaded.
    if (!model_->loadFile(file, "Load " + entry.name, true))
        return false;
    setPresetIdentity(row, model_->installTurn());
    if (cutTails_.load(std::memory_order_relaxed))
        engine_->requestStopFade();
    engine_->requestPanic();
    return true;
}

juce::String VantileProcessor::savePreset(const juce::String& name)
{
    const juce::String stored = name.trim().substring(0, 40);
    if (stored.isEmpty())
        return "A preset needs a name";

    model_->adoptHostLoad();
    PatchFile file = model_->currentFile();
    file.name = stored.toStdString();
    const bool fromSheet = library_.saveOptionsPending;
    PresetLibrary::SaveOptions options;
    if (fromSheet) {
        options = library_.saveOptions;
        library_.saveOptionsPending = false;
    } else {
        options.pack = "User";
    }
    juce::File target = library_.fileFor(options.pack, options.folder, stored);

    // Saving under the name of an existing user preset overwrites it in place.
    if (!fromSheet) {
        int found = -1;
        for (int i = library_.factoryCount; i < int(library_.entries.size()) && found < 0; ++i) {
            const PresetLibrary::Entry& e = library_.entries[size_t(i)];
            if (e.name == stored && e.file.getFullPathName().equalsIgnoreCase(library_.lastWritten))
                found = i;
        }
        for (int i = library_.factoryCount; i < int(library_.entries.size()) && found < 0; ++i)
            if (library_.entries[size_t(i)].name == stored)
                found = i;
        if (found >= 0) {
            const PresetLibrary::Entry& e = library_.entries[size_t(found)];
            target = e.file;
            options.pack = e.pack;
            options.folder = e.folder;
            options.tags = e.tags;
            options.fromFactory = e.fromFactory;
            if (options.author.isEmpty())
                options.author = e.author;
            if (options.type.isEmpty())
                options.type = e.type;
            if (options.comment.isEmpty())
                options.comment = e.comment;
        }
    }
    if (options.author.isNotEmpty())
        file.author = options.author.toStdString();
    if (options.type.isNotEmpty())
        file.category = options.type.toStdString();
    if (options.comment.isNotEmpty())
        file.comment = options.comment.toStdString();

    if (target.existsAsFile()) {
        PresetLibrary::Entry old;
        old.name = stored;
        old.pack = options.pack;
        old.file = target;
        old.folder = options.folder;
        library_.preserveBeforeOverwrite(old);
    }

    Json json = file.toJson(params());
    Json& meta = json["meta"];
    meta["fx"] = effectBuild_;
    meta["tags"] = PresetLibrary::tagsJson(options.tags);
    meta["pack"] = options.pack.toStdString();
    if (options.fromFactory)
        meta["origin"] = "factory";
    if (!PresetLibrary::writeJson(json, target))
        return "Could not write " + target.getFullPathName();
    library_.lastWritten = target.getFullPathName();
    library_.rescan();

    model_->setName(stored);
    model_->refreshStateCopy();
    const int row = library_.indexOf(stored);
    currentProgram = row;
    const juce::String key = row >= 0 ? PresetLibrary::keyOf(library_.entries[size_t(row)]) : juce::String();
    const juce::SpinLock::ScopedLockType lock(presetLock_);
    presetIndex_ = row;
    presetKey_ = key;
    return {};
}

// Saved state ---------------------------------------------------------------------------

namespace {
// Where the innermost HostStateCall of this thread keeps its verdict.
thread_local VantileProcessor::HostStateCall* stateCall = nullptr;
std::atomic<int> stateCalls{0};
} // namespace

int VantileProcessor::stateCallsInProgress() noexcept
{
    return stateCalls.load();
}

VantileProcessor::HostStateCall::HostStateCall() noexcept : outer_(stateCall)
{
    stateCall = this;
}

VantileProcessor::HostStateCall::~HostStateCall()
{
    stateCall = outer_;
}

void VantileProcessor::HostStateCall::announce() const
{
    if (refused_ || taken_ == nullptr)
        return;
    for (juce::AudioProcessorParameter* p : taken_->getParameters())
        p->sendValueChangedMessageToListeners(p->getValue());
}

void VantileProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    struct Counting {
        Counting() { ++stateCalls; }
        ~Counting() { --stateCalls; }
    } const counting;
    bool taken = true;
    if (loadsBesideCaller())
        taken = loadBesideCaller([&] { hostCalls_.parkState(data, sizeInBytes); });
    else if (onMessageThread())
        taken = applyState(data, sizeInBytes);
    else if (appliesOnCaller(isNonRealtime(), callerHasRealtimePolicy()))
        taken = applyOnCaller([&] { hostCalls_.parkState(data, sizeInBytes); });
    else
        hostCalls_.parkState(data, sizeInBytes);
    if (stateCall != nullptr) {
        stateCall->refused_ = !taken;
        stateCall->taken_ = taken ? this : nullptr;
    }
}

bool VantileProcessor::applyState(const void* data, int size)
{
    const ParamTable& table = params();
    SavedState state;
    if (readState(data, size, table, effectBuild_, state) != StateStatus::Ok)
        return false;
    // A patch the model refuses leaves the host parameters as they were.
    const juce::ValueTree before = state.hasParams ? parameters_.copyState() : juce::ValueTree();
    if (state.hasParams) {
        parameters_.replaceState(paramsTree(state.file.values, table));
        // The host parameters now hold the block's values as they snap them.
        for (int i : hostIndices_) {
            const auto* p = hostParams_[size_t(i)];
            state.file.values[size_t(i)] = p->convertFrom0to1(p->getValue());
        }
    }
    // The host restores a saved session as it was, routes and matrix lock included.
    if (!model_->loadFile(state.file, "Load session", false, true)) {
        if (before.isValid())
            parameters_.replaceState(before);
        return false;
    }
    setPresetIdentity(stateRow(state, library_), model_->installTurn());
    model_->clearHistory();
    // A restored session starts as it was saved, not with a glide from the
    // gain that sounded before.
    jumpGain_.store(true, std::memory_order_release);
    return true;
}

void VantileProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // Off the message thread parked calls are described, not applied.
    if (hostCalls_.pendingProgram() >= 0 && onMessageThread())
        applyHostCalls();
    const HostCalls::Pending pending = hostCalls_.pending();
    if (pending.program >= 0 && writePendingProgramState(pending.program, pending, destData))
        return;
    if (pending.state != nullptr) {
        destData = *pending.state;
        return;
    }
    if (onMessageThread())
        model_->refreshStateCopy();
    const std::shared_ptr<const PatchModel::StateCopy> copy = model_->stateCopy();
    int index = -1;
    juce::String key;
    presetIdentity(index, key);
    // The copy may predate the latest host automation, which the timer has
    // not mirrored yet, or values a host set after a load it describes: host
    // parameters are the authority for their values and are read atomically.
    std::vector<float> values = copy->values;
    for (size_t i = 0; i < values.size() && i < hostParams_.size(); ++i)
        if (const auto* p = hostParams_[i])
            values[i] = p->convertFrom0to1(p->getValue());
    writeState(values, *copy->patch, copy->name, index, key, effectBuild_, params(), destData);
}

std::shared_ptr<const BuiltProgram> VantileProcessor::programFile(int program, const PatchData& base) const
{
    const std::shared_ptr<const PresetLibrary::Index> rows = library_.snapshot();
    if (program < 0 || rows == nullptr || size_t(program) >= rows->entries.size())
        return nullptr;
    const bool carriesMidiMap = presetsCarryMidiMap_.load(std::memory_order_relaxed);
    const auto build = [&]() -> std::shared_ptr<const BuiltProgram> {
        const ParamTable& table = params();
        const PresetLibrary::Entry& entry = rows->entries[size_t(program)];
        auto built = std::make_shared<BuiltProgram>();
        PatchFile& preset = built->file;
        if (!PresetLibrary::buildEntry(rows->factory, entry, effectBuild_, preset))
            return nullptr;
        built->name = entry.name;
        built->key = PresetLibrary::keyOf(entry);
        if (!carriesMidiMap)
            preset.patch.midiMap = base.midiMap;
        if (base.lockMatrix) {
            preset.patch.routes = base.routes;
            preset.patch.lockMatrix = true;
        }
        preset.patch.resolve(table);
        preset.values.resize(size_t(table.size()), 0.0f);
        for (int i : hostIndices_) {
            const auto* p = hostParams_[size_t(i)];
            preset.values[size_t(i)] = p->convertFrom0to1(p->convertTo0to1(preset.values[size_t(i)]));
        }
        built->fits =
            stateFits(preset.patch, preset.name.empty() ? std::string("Init") : preset.name, effectBuild_, table);
        built->hostValues = model_->hostValues(preset.values);
        built->patch = std::make_shared<const PatchData>(std::move(preset.patch));
        preset.patch = PatchData();
        return built;
    };
    // A user row is read from its file, which may have changed since.
    if (!rows->entries[size_t(program)].factory)
        return build();
    return builtPrograms_.get(rows, program, carriesMidiMap, base, build);
}

bool VantileProcessor::writePendingProgramState(int program, const HostCalls::Pending& pending, juce::MemoryBlock& dest)
{
    const ParamTable& table = params();
    const std::shared_ptr<const PatchModel::StateCopy> current = model_->stateCopy();
    const PatchData* base = current->patch.get();
    SavedState parked;
    if (pending.state != nullptr
        && readState(pending.state->getData(), int(pending.state->getSize()), table, effectBuild_, parked)
            == StateStatus::Ok) {
        base = &parked.file.patch; // restored as it is, before the program loads
    }
    const std::shared_ptr<const BuiltProgram> preset = programFile(program, *base);
    if (preset == nullptr)
        return false;
    writeState(preset->file.values, *preset->patch, preset->file.name.empty() ? std::string("Init") : preset->file.name,
               program, preset->key, effectBuild_, table, dest);
    return true;
}

} // namespace vtl::plugin
