/*
 * Builds render requests, loads presets into processors and drives them block by block as a host
 * would, collecting the audio and its timing. The two preset renders build a processor of their
 * own, load the row first and go on only if that worked. Both then go through renderOffline, which
 * prepares the processor, lets the message loop run until the content has settled, and calls
 * processBlock until the requested length is filled. Notes travel as a sequence stamped in seconds
 * and turn into frame offsets only inside that loop.
 */
#include "plugin/OfflineRender.h"

#include "core/Rng.h"
#include "fx/FxKind.h"
#include "patch/PresetBuilder.h"
#include "platform/Clock.h"
#include "plugin/PatchModel.h"
#include "plugin/VantileProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

namespace vtl::plugin {

namespace {

// An offline render at 48 kHz in 512-frame blocks of `held` + `release`
// seconds; the notes, at velocity 100, are held for `held` seconds.
RenderRequest heldNotes(std::span<const int> notes, double held, double release)
{
    RenderRequest request;
    request.sampleRate = 48000.0;
    request.blockSize = 512;
    request.seconds = held + release;
    request.offline = true;
    for (const int note : notes) {
        // A new message carries time stamp 0, so the second argument of addEvent becomes the
        // event's time in seconds.
        request.midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0.0);
        request.midi.addEvent(juce::MidiMessage::noteOff(1, note), held);
    }
    request.midi.updateMatchedPairs();
    return request;
}

} // namespace

juce::AudioBuffer<float> whiteNoise(int frames)
{
    // A negative count gives an empty buffer, and the loop takes its bound from the buffer.
    juce::AudioBuffer<float> out(2, std::max(frames, 0));
    Rng rng(7);
    for (int i = 0; i < out.getNumSamples(); ++i) {
        // The order of the two draws is part of the result: filling one channel after the other
        // would give another signal from the same seed.
        out.setSample(0, i, 0.25f * rng.bipolar());
        out.setSample(1, i, 0.25f * rng.bipolar());
    }
    return out;
}

RenderRequest presetPhrase(bool effectBuild)
{
    constexpr double held = 3.0, release = 2.0;
    if (effectBuild) {
        // With no notes the request only sets the length: 3 s + 2 s at 48000 Hz makes 240000
        // frames of noise, covering the release stretch too.
        RenderRequest request = heldNotes({}, held, release);
        request.input = whiteNoise(int(request.sampleRate * request.seconds));
        return request;
    }
    constexpr int triad[] = {60, 64, 67};
    return heldNotes(triad, held, release);
}

RenderResult renderPresetPhrase(bool effectBuild, int row, bool& loaded)
{
    VantileProcessor processor(effectBuild);
    loaded = processor.loadPreset(row);
    return loaded ? renderOffline(processor, presetPhrase(effectBuild)) : RenderResult{};
}

std::array<int, 8> chordNotes(const std::string& type)
{
    // This range stays for a type that no branch matches; the comparisons are exact, including
    // case.
    int low = 36, high = 84;
    if (type == "Bass") {
        low = 24;
        high = 60;
    } else if (type == "Lead" || type == "Poly Lead" || type == "Brass" || type == "Wind") {
        low = 48;
        high = 84;
    } else if (type == "Bell" || type == "Mallets") {
        low = 48;
        high = 96;
    }
    std::array<int, 8> notes{};
    // Eight notes leave seven gaps, hence the division by 7. For 36 to 84 the rounded steps give
    // 36, 43, 50, 57, 63, 70, 77, 84, so both ends are hit exactly.
    for (int k = 0; k < 8; ++k)
        notes[size_t(k)] = low + int(std::lround(double(k * (high - low)) / 7.0));
    return notes;
}

RenderRequest presetChord(const std::string& type)
{
    const std::array<int, 8> notes = chordNotes(type);
    return heldNotes(notes, 3.0, 1.0);
}

RenderResult renderPresetChord(int row, bool& loaded)
{
    VantileProcessor processor(false);
    loaded = processor.loadPreset(row);
    if (!loaded)
        return {};
    const auto index = processor.library().snapshot();
    const std::string type =
        row >= 0 && row < int(index->entries.size()) ? index->entries[size_t(row)].type.toStdString() : std::string();
    return renderOffline(processor, presetChord(type));
}

PatchFile rackPatch(int kind, int type)
{
    PresetBuilder builder(true);
    const int slot = builder.addRackFx(fx::Kind(std::clamp(kind, 0, fx::kNumKinds - 1)), 1, false);
    // A negative slot means no effect was placed, so there is no parameter to set. Ids count slots
    // from one: slot 0 becomes "fx01_type".
    if (slot >= 0 && type >= 0) {
        char id[24];
        std::snprintf(id, sizeof id, "fx%02d_type", slot + 1);
        builder.set(id, float(type));
    }
    PatchFile file = builder.build();
    routeInputThroughRack(file);
    return file;
}

bool readMidiFile(const juce::File& file, juce::MidiMessageSequence& out)
{
    juce::FileInputStream stream(file);
    juce::MidiFile midi;
    // On failure `out` keeps its former contents, because it is cleared only after the file has
    // been read.
    if (!stream.openedOk() || !midi.readFrom(stream))
        return false;
    // Must come before the tracks are merged, because the copies take their time stamps from here.
    midi.convertTimestampTicksToSeconds();
    out.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        out.addSequence(*midi.getTrack(t), 0.0);
    out.updateMatchedPairs();
    return true;
}

bool waitForContent(VantileProcessor& processor, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + juce::uint32(std::max(0, timeoutMs));
    for (;;) {
        // Checked before the deadline, so content that has already settled counts even with a
        // timeout of 0.
        if (processor.model().contentSettled())
            return true;
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        // Dispatches messages for up to 5 ms per turn; merely sleeping would hold up work that has
        // to run on this thread.
        mm->runDispatchLoopUntil(5);
    }
}

RenderResult renderOffline(VantileProcessor& processor, const RenderRequest& request)
{
    RenderResult result;
    const double rate = request.sampleRate > 0.0 ? request.sampleRate : 48000.0;
    // A block of at least one frame keeps the render loop advancing.
    const int block = std::max(1, request.blockSize);
    const int total = int(std::max(0.0, std::round(request.seconds * rate)));
    const int inputs = processor.getTotalNumInputChannels();

    processor.setPlayConfigDetails(inputs, 2, rate, block);
    // Set before prepareToPlay so that the preparation already sees the mode.
    processor.setNonRealtime(request.offline);
    processor.prepareToPlay(rate, block);
    // A time-out does not stop the render; contentReady is the only sign of it.
    result.contentReady = waitForContent(processor, request.contentTimeoutMs);

    result.audio.setSize(2, total);
    result.audio.clear();
    // At least two channels, so a processor without inputs still has room for its stereo output.
    juce::AudioBuffer<float> buffer(std::max(2, inputs), block);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    int next = 0;
    const int numEvents = request.midi.getNumEvents();
    const double ticksPerSecond = platform::clockTicksPerSecond();

    for (int start = 0; start < total; start += block) {
        const int n = std::min(block, total - start);
        // The last block may be short: 240000 frames in blocks of 512 end with one of 384. The
        // final argument keeps the allocation when shrinking.
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        for (int ch = 0; ch < std::min(inputs, request.input.getNumChannels()); ++ch) {
            // Zero or negative once the input has run out; the cleared buffer then stays silent.
            const int available = std::min(n, request.input.getNumSamples() - start);
            if (available > 0)
                buffer.copyFrom(ch, 0, request.input, ch, start, available);
        }
        midi.clear();
        const double end = double(start + n) / rate;
        // `next` carries over between blocks, which relies on the sequence being in time order. A
        // note-off at 3 s is frame 144000 and goes into the block starting at 143872, at offset
        // 128.
        for (; next < numEvents; ++next) {
            const juce::MidiMessage& m = request.midi.getEventPointer(next)->message;
            if (m.getTimeStamp() >= end)
                break;
            const int offset = std::clamp(int(std::floor(m.getTimeStamp() * rate)) - start, 0, n - 1);
            midi.addEvent(m, offset);
        }

        // The clock runs only around processBlock, leaving out the copying and event handling.
        const uint64_t before = platform::clockTicks();
        processor.processBlock(buffer, midi);
        const double spent = double(platform::clockTicks() - before) / ticksPerSecond;
        result.renderSeconds += spent;
        result.worstBlockSeconds = std::max(result.worstBlockSeconds, spent);
        // A 512-frame block at 48 kHz lasts about 10.67 ms, so spending 5.33 ms on it is a share
        // of 0.5.
        result.worstBlockShare = std::max(result.worstBlockShare, spent / (double(n) / rate));

        for (int ch = 0; ch < 2; ++ch)
            result.audio.copyFrom(ch, start, buffer, std::min(ch, buffer.getNumChannels() - 1), 0, n);
    }
    processor.releaseResources();
    if (result.renderSeconds > 0.0)
        result.realTimeFactor = double(total) / rate / result.renderSeconds;
    return result;
}

} // namespace vtl::plugin
