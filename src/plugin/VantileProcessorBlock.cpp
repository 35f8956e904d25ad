// The audio block: host values, MIDI, transport, engine switches, the
// engine call and the load meter. Audio thread: no lock, no allocation.
#include "plugin/VantileProcessor.h"

#include "engine/SynthEngine.h"
#include "platform/Clock.h"
#include "plugin/MidiIntake.h"
#include "plugin/PatchModel.h"

#include <algorithm>
#include <cmath>

namespace vtl::plugin {

void VantileProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    play(buffer, midi, false);
}

void VantileProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    play(buffer, midi, true);
}

void VantileProcessor::play(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    // Sequentially consistent: either prepareToPlay sees this block under
    // way and waits for it, or the block sees the preparation and stays out.
    struct Rendering {
        std::atomic<bool>& flag;
        explicit Rendering(std::atomic<bool>& f) : flag(f) { flag.store(true); }
        ~Rendering() { flag.store(false); }
    } const rendering(rendering_);
    if (preparing_.load()) {
        buffer.clear();
        return;
    }
    // The fade is the block's own: an activation prepares it afresh.
    bypass_.aim(bypassed);
    if (bypass_.dry()) {
        juce::AudioProcessor::processBlockBypassed(buffer, midi);
        return;
    }
    const juce::ScopedNoDenormals noDenormals;
    const uint64_t startTicks = platform::clockTicks();
    const int frames = buffer.getNumSamples();

    // Taken before the host values, so that those of a restored state are seen.
    if (jumpGain_.exchange(false, std::memory_order_acquire))
        engine_->jumpGain();
    // A value stored after the flag is cleared raises it again for the next block.
    if (hostValueWatch_.changed.exchange(false, std::memory_order_acquire)) {
        for (const int32_t i : hostIndices_) {
            const float v = rawValues_[size_t(i)]->load(std::memory_order_relaxed);
            hostValues_[size_t(i)] = std::isfinite(v) ? v : hostDefaults_[size_t(i)];
        }
    } else {
        engine_->keepHostValues();
    }

    events_.clear();
    const int lastOffset = std::max(1, frames) - 1;
    const bool learning = learnParam_.load(std::memory_order_acquire) >= 0;
    // The buffer's messages and the entry's, both in time order, merged
    // (the buffer's first at equal times).
    auto next = midi.begin();
    const auto last = midi.end();
    int entry = 0;
    while (next != last || entry < entryMidiCount_) {
        if (next != last && (entry >= entryMidiCount_ || (*next).samplePosition <= entryMidi_[entry].offset)) {
            const juce::MidiMessageMetadata message = *next;
            ++next;
            takeMidi(message.data, message.numBytes, std::clamp(message.samplePosition, 0, lastOffset), learning);
        } else {
            const ShortMidi& message = entryMidi_[entry++];
            takeMidi(message.data, message.size, std::clamp(message.offset, 0, lastOffset), learning);
        }
    }
    // A full list keeps releases over note-ons; one full of releases that
    // still lost one ends with an all-notes-off, so that nothing stays stuck.
    if (events_.releaseLost()) {
        NoteEvent off;
        off.kind = NoteEvent::AllNotesOff;
        off.value = 0.0f;
        off.sampleOffset = events_[events_.size() - 1].sampleOffset;
        events_[events_.size() - 1] = off;
    }

    fillHostTime();
    noteThread();
    setEngineSwitches();
    render(buffer, frames);
    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, frames);

    if (frames > 0) {
        const double rate = getSampleRate() > 0.0 ? getSampleRate() : 48000.0;
        const double duration = double(frames) / rate;
        const double elapsed = double(platform::clockTicks() - startTicks) / platform::clockTicksPerSecond();
        const float load = float(elapsed / duration);
        loadAverage_ += float(1.0 - std::exp(-duration / 0.3)) * (load - loadAverage_);
        loadPeak_ = std::max(loadPeak_ * float(std::exp(-duration / 1.5)), load);
        if (!std::isfinite(loadAverage_))
            loadAverage_ = 0.0f;
        engine_->publishCpu(loadAverage_, loadPeak_);
    }
}

void VantileProcessor::takeMidi(const uint8_t* data, int size, int32_t offset, bool learning) noexcept
{
    if (size < 1 || size > 3)
        return;
    const uint8_t status = data[0] & 0xF0;
    if (status == 0xB0 && size == 3) {
        const int cc = data[1] & 0x7F;
        if (cc != 120 && cc != 123) {
            if (learning && cc != 1 && cc != 64)
                learnController_.store(cc, std::memory_order_relaxed);
            controllers_[size_t(cc)].store(float(data[2] & 0x7F) / 127.0f, std::memory_order_relaxed);
            controllerChanged_[size_t(cc)].store(true, std::memory_order_release);
        }
    } else if (status == 0xC0 && size >= 2) {
        pendingMidiProgram_.store(data[1] & 0x7F, std::memory_order_relaxed);
    }
    NoteEvent e;
    if (noteEventFromMidi(data, size, offset, e))
        events_.push(e);
}

void VantileProcessor::fillHostTime() noexcept
{
    HostTime t;
    t.sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 48000.0;
    if (wrapperType == wrapperType_Standalone)
        t.tempo = std::clamp(standaloneTempo_.load(std::memory_order_relaxed), 40.0, 240.0);
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition()) {
            if (const auto bpm = position->getBpm(); bpm && std::isfinite(*bpm))
                t.tempo = std::max(1.0, *bpm);
            if (const auto ppq = position->getPpqPosition(); ppq && std::isfinite(*ppq))
                t.position = *ppq;
            if (const auto bar = position->getPpqPositionOfLastBarStart(); bar && std::isfinite(*bar))
                t.lastBarStart = *bar;
            if (const auto sig = position->getTimeSignature()) {
                t.numerator = std::max(1, sig->numerator);
                t.denominator = std::max(1, sig->denominator);
            }
            t.playing = position->getIsPlaying();
        }
    hostTime_ = t;
}

void VantileProcessor::noteThread() noexcept
{
    const auto self = juce::Thread::getCurrentThreadId();
    const bool offline = isNonRealtime();
    ThreadRing& mine = offline ? offlineThreads_ : realtimeThreads_;
    ThreadRing& other = offline ? realtimeThreads_ : offlineThreads_;
    if (!mine.contains(self))
        mine.add(self);
    other.remove(self);
}

void VantileProcessor::setEngineSwitches() noexcept
{
    const bool offline = isNonRealtime();
    const int playing = playingQuality_.load(std::memory_order_relaxed);
    const int bounce = bounceQuality_.load(std::memory_order_relaxed);
    int quality = playing;
    int override = presetsChangeQuality_.load(std::memory_order_relaxed) ? -1 : playing;
    int floor = 0;
    if (offline && bounce > 0) {
        quality = 2;
        floor = bounce == 2 ? 3 : 2;
        if (override >= 0)
            override = std::max(override, floor);
    }
    engine_->setRenderQuality(std::clamp(quality, 0, 2));
    engine_->setFxQualityOverride(override < 0 ? -1 : std::min(override, 3));
    engine_->setMinFxQuality(floor);
    engine_->setSleepAllowed(sleepWhenSilent_.load(std::memory_order_relaxed) && !offline);
    if (wasPlaying_ && !hostTime_.playing && cutTails_.load(std::memory_order_relaxed))
        engine_->requestStopFade();
    wasPlaying_ = hostTime_.playing;
}

void VantileProcessor::render(juce::AudioBuffer<float>& buffer, int frames) noexcept
{
    // The engine's voices may still sound engines of the snapshot it played
    // before the one it acquires now.
    model_->exchange().keepFrom(engine_->snapshotsInUseFrom());
    const PatchSnapshot* snapshot = model_->exchange().acquire();
    // The host values of a load declared but not built yet are not the
    // playing patch's: it plays on its own until the load's snapshot comes.
    const float* hostValues = model_->hostValuesDescribe(snapshot) ? hostValues_.data() : nullptr;
    if (buffer.getNumChannels() < 1) {
        engine_->process(snapshot, hostValues, events_, nullptr, nullptr, nullptr, nullptr, 0, hostTime_);
        return;
    }
    float* outLeft = buffer.getWritePointer(0);
    float* outRight = buffer.getNumChannels() > 1 ? buffer.getWritePointer(1) : outLeft;
    const int inputs = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    const int copyLength = inputCopy_.getNumSamples();
    if (!effectBuild_ || inputs < 1 || copyLength < 1) {
        engine_->process(snapshot, hostValues, events_, nullptr, nullptr, outLeft, outRight, frames, hostTime_);
        fadeBypass(outLeft, outRight, nullptr, nullptr, frames);
        return;
    }

    // Input and output share memory, and the engine must not read what it
    // writes: the input goes through a private copy, in slices of the
    // copy's length when the block is longer.
    float* copyLeft = inputCopy_.getWritePointer(0);
    float* copyRight = inputCopy_.getWritePointer(1);
    const bool silentInput = buffer.hasBeenCleared();
    const int rightChannel = std::min(2, inputs) - 1;
    const double quartersPerFrame = hostTime_.tempo / 60.0 / hostTime_.sampleRate;
    const double barLength = 4.0 * hostTime_.numerator / hostTime_.denominator;
    int eventIndex = 0;
    int done = 0;
    do {
        const int n = std::min(copyLength, frames - done);
        if (silentInput) {
            juce::FloatVectorOperations::clear(copyLeft, n);
            juce::FloatVectorOperations::clear(copyRight, n);
        } else {
            juce::FloatVectorOperations::copy(copyLeft, buffer.getReadPointer(0, done), n);
            juce::FloatVectorOperations::copy(copyRight, buffer.getReadPointer(rightChannel, done), n);
        }
        if (n == frames) {
            engine_->process(snapshot, hostValues, events_, copyLeft, copyRight, outLeft, outRight, n, hostTime_);
            fadeBypass(outLeft, outRight, copyLeft, copyRight, n);
            return;
        }
        sliceEvents_.clear();
        while (eventIndex < events_.size() && events_[eventIndex].sampleOffset < done + n) {
            NoteEvent e = events_[eventIndex++];
            e.sampleOffset -= done;
            sliceEvents_.push(e);
        }
        HostTime t = hostTime_;
        if (t.playing) {
            t.position += double(done) * quartersPerFrame;
            if (t.position >= t.lastBarStart + barLength)
                t.lastBarStart += barLength * std::floor((t.position - t.lastBarStart) / barLength);
        }
        engine_->process(snapshot, hostValues, sliceEvents_, copyLeft, copyRight, outLeft + done, outRight + done, n,
                         t);
        fadeBypass(outLeft + done, outRight + done, copyLeft, copyRight, n);
        done += n;
    } while (done < frames);
}

} // namespace vtl::plugin
