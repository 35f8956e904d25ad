#include "plugin/VantileProcessor.h"

#include "core/Params.h"
#include "engine/SynthEngine.h"
#include "plugin/AppSettings.h"
#include "plugin/HostCalls.h"
#include "plugin/HostParams.h"
#include "plugin/PatchModel.h"

#include <algorithm>

namespace vtl::plugin {

namespace {

bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

// Some wrappers (LV2 on Linux) construct and destroy the processor on the
// host's thread while the framework's message thread runs beside it: the
// patch model and the timer then need the message thread held still.
void holdMessageThread(std::optional<juce::MessageManagerLock>& lock)
{
    if (!onMessageThread())
        lock.emplace();
}

} // namespace

// Thread rings -------------------------------------------------------------------

bool VantileProcessor::ThreadRing::contains(juce::Thread::ThreadID id) const noexcept
{
    for (const auto& slot : ids)
        if (slot.load(std::memory_order_relaxed) == id)
            return true;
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

VantileProcessor::VantileProcessor(bool effectBuild)
    : juce::AudioProcessor(busesFor(effectBuild)),
      parameters_(*this, nullptr, "PARAMS", makeHostParameterLayout(params())),
      effectBuild_(effectBuild),
      library_(effectBuild),
      hostCallAnchor_(std::make_shared<HostCallAnchor>())
{
    std::optional<juce::MessageManagerLock> constructionLock;
    holdMessageThread(constructionLock);
    hostCallAnchor_->processor = this;
    library_.rescan();
    currentProgram = 0;

    const ParamTable& table = params();
    hostParams_.assign(size_t(table.size()), nullptr);
    rawValues_.assign(size_t(table.size()), nullptr);
    for (int i = 0; i < table.size(); ++i) {
        const ParamSpec& spec = table.specs[size_t(i)];
        if (!spec.hostVisible)
            continue;
        hostParams_[size_t(i)] = parameters_.getParameter(spec.id);
        rawValues_[size_t(i)] = parameters_.getRawParameterValue(spec.id);
        if (hostParams_[size_t(i)] != nullptr && rawValues_[size_t(i)] != nullptr)
            hostIndices_.push_back(i);
    }
    hostDefaults_ = table.defaults();
    hostValues_ = hostDefaults_;

    engine_ = std::make_unique<SynthEngine>(effectBuild_);
    model_ = std::make_unique<PatchModel>(effectBuild_, hostParams_);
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
}

VantileProcessor::~VantileProcessor()
{
    {
        const std::lock_guard<std::mutex> lock(hostCallAnchor_->mutex);
        hostCallAnchor_->processor = nullptr;
    }
    holdMessageThread(teardownLock_);
    stopTimer();
    // Members go in reverse order: the library, then the model (its content
    // thread stopped and joined), then the engine; then the message thread is
    // let go, and the parameter tree goes.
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
        currentProgram = -1;
        const juce::SpinLock::ScopedLockType lock(presetLock_);
        presetIndex_ = -1;
        presetKey_.clear();
    }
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
    const int block = std::max(1, maximumExpectedSamplesPerBlock);
    {
        const std::lock_guard<std::mutex> lock(engineLock_);
        engine_->prepare(sampleRate, block);
    }
    if (onMessageThread()) {
        model_->prepare(sampleRate, block);
    } else {
        model_->prepareElsewhere(sampleRate, block);
        runHostCallsOnMessageThread();
    }
    const int length = std::max(kMinInputCopy, maximumExpectedSamplesPerBlock);
    if (inputCopy_.getNumChannels() != 2 || inputCopy_.getNumSamples() != length) {
        inputCopy_.setSize(2, length);
        inputCopy_.clear();
    }
    reportLatency();
}

void VantileProcessor::releaseResources()
{
    model_->exchange().collectAll();
}

void VantileProcessor::reportLatency()
{
    const int latency = model_->latency();
    if (latency >= 0 && latency != getLatencySamples())
        setLatencySamples(latency);
}

// Timer ----------------------------------------------------------------------------

void VantileProcessor::timerCallback()
{
    applyHostCalls();
    if (model_->dirty())
        model_->publish();
    model_->exchange().collect();
    reportLatency();
    refreshSettings();
}

// Host calls and programs ----------------------------------------------------------------

void VantileProcessor::runHostCallsOnMessageThread()
{
    if (!onMessageThread()) {
        const auto self = juce::Thread::getCurrentThreadId();
        const CallerThread caller = realtimeThreads_.contains(self) ? CallerThread::Realtime
                                    : offlineThreads_.contains(self) ? CallerThread::Offline
                                                                     : CallerThread::Unknown;
        if (!mayWaitForMessageThread(caller, isNonRealtime(), callerHasRealtimePolicy()))
            return; // the timer applies them within one tick
    }
    callOnMessageThread(
        [anchor = hostCallAnchor_] {
            const std::lock_guard<std::mutex> lock(anchor->mutex);
            if (anchor->processor != nullptr)
                anchor->processor->applyHostCalls();
        },
        hostCallWaitMs);
}

void VantileProcessor::applyHostCalls()
{
    model_->serveRepublish();
    const int p = pendingProgram_.load();
    if (p >= 0) {
        loadPreset(p);
        int expected = p;
        pendingProgram_.compare_exchange_strong(expected, -1);
    }
}

int VantileProcessor::getNumPrograms()
{
    return std::max(1, int(library_.factoryCount));
}

int VantileProcessor::getCurrentProgram()
{
    const int pending = pendingProgram_.load();
    return pending >= 0 ? pending : std::max(0, int(currentProgram.load()));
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
    if (row < 0 || size_t(row) >= library_.entries.size())
        return false;
    const PresetLibrary::Entry& entry = library_.entries[size_t(row)];
    PatchFile file;
    if (!PresetLibrary::buildEntry(library_.factory, entry, effectBuild_, file))
        return false;
    if (!presetsCarryMidiMap_.load(std::memory_order_relaxed))
        file.patch.midiMap = model_->patch()->midiMap;
    currentProgram = row;
    {
        const juce::String key = PresetLibrary::keyOf(entry);
        const juce::SpinLock::ScopedLockType lock(presetLock_);
        presetIndex_ = row;
        presetKey_ = key;
    }
    model_->loadFile(file, "Load " + entry.name, true);
    if (cutTails_.load(std::memory_order_relaxed))
        engine_->requestStopFade();
    engine_->requestPanic();
    return true;
}

// Saved state ---------------------------------------------------------------------------

void VantileProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
}

void VantileProcessor::setStateInformation(const void*, int) {}

} // namespace vtl::plugin
