#pragma once

#include "patch/PatchFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <string>

namespace vtl::plugin {

class VantileProcessor;

// What to render through a processor, block by block as a host would.
struct RenderRequest {
    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = 1.0;
    // Events with time stamps in seconds from the start.
    juce::MidiMessageSequence midi;
    // Effect build: the input signal (missing frames are silence).
    juce::AudioBuffer<float> input;
    // The host's offline (non-real-time) mode: bounce quality, no sleep.
    bool offline = false;
    // How long to wait for the patch's content before rendering.
    int contentTimeoutMs = 60000;
};

struct RenderResult {
    juce::AudioBuffer<float> audio; // stereo, the requested length
    bool contentReady = false;      // the patch's content arrived in time
    double renderSeconds = 0.0;     // spent inside processBlock
    double worstBlockSeconds = 0.0;
    double realTimeFactor = 0.0;  // audio seconds per second of rendering
    double worstBlockShare = 0.0; // the worst block's time over its duration
};

// Deterministic stereo white noise of `frames` frames, peak 0.25, from a
// generator seeded with 7 (left and right drawn in turn).
juce::AudioBuffer<float> whiteNoise(int frames);

// The phrase every factory preset is heard and measured with, at 48 kHz in
// 512-frame blocks, offline: the C-major triad 60, 64, 67 at velocity 100
// held 3 s, then 2 s of release; in the effect build that long a stretch of
// white noise in instead.
RenderRequest presetPhrase(bool effectBuild);

// Message thread: a fresh processor of the build loads preset `row` of its
// library and renders presetPhrase, so that no earlier note or preset changes
// the result. `loaded` is false (and nothing rendered) when the row does not load.
RenderResult renderPresetPhrase(bool effectBuild, int row, bool& loaded);

// The eight notes a two-handed chord of a preset of `type` (a preset type
// name) spans, spread evenly from the lowest to the highest note of the
// type's range: Bass 24-60; Lead, Poly Lead, Brass, Wind 48-84; Bell,
// Mallets 48-96; every other type 36-84.
std::array<int, 8> chordNotes(const std::string& type);

// The instrument build's big chord: the eight chordNotes at velocity 100
// held 3 s, then 1 s of release, at 48 kHz in 512-frame blocks, offline.
RenderRequest presetChord(const std::string& type);

// As renderPresetPhrase, for presetChord of the row's type (instrument build).
RenderResult renderPresetChord(int row, bool& loaded);

// The effect build's default patch with one effect of `kind` placed in the
// rack at its card defaults, of `type` when that is 0 or more, the audio
// input routed through it.
PatchFile rackPatch(int kind, int type);

// Reads a standard MIDI file into one sequence of all its tracks, time
// stamps in seconds; false when the file cannot be read.
bool readMidiFile(const juce::File& file, juce::MidiMessageSequence& out);

// Message thread: runs the message loop until the content the current patch
// asks for is installed; false on time-out.
bool waitForContent(VantileProcessor& processor, int timeoutMs);

// Message thread: prepares the processor for the request's rate and block
// size, waits for content, then renders the whole length through
// processBlock in blocks of the requested size.
RenderResult renderOffline(VantileProcessor& processor, const RenderRequest& request);

} // namespace vtl::plugin
