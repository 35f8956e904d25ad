#pragma once

#include "core/Counts.h"
#include "core/Json.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vtl::chop {

// Playback settings of one slice (or of a layer's whole sample).
struct ChopSlice {
    int32_t start = 0;       // first frame in the layer's sample
    int32_t end = 0;         // frame after the last; start >= end runs to the next slice
    float pitch = 0.0f;      // semitones, -12..12
    float attack = 0.002f;   // seconds, linear rise
    float release = 0.05f;   // seconds to fall 80 dB
    float stretch = 1.0f;    // duration factor, 0.1..15 (stretch modes 1..3)
    bool reverse = false;    // play from the end towards the start
    int32_t key = -1;        // note in the Chop and Track key modes; -1: 60 + index
    float decay = 0.0f;      // seconds, linear fall to the sustain level
    float sustain = 1.0f;    // 0..1
    float fine = 0.0f;       // cents, -50..50
    float volume = 1.0f;     // linear gain, 0..2
    int32_t stretchMode = 0; // 0 resample; 1 segments, 2 aligned grains, 3 jittered grains
    bool pingPong = false;   // forwards, then backwards
    float ppRate = 1.0f;     // speed factor while ping-ponging, 0.1..8

    bool operator==(const ChopSlice&) const = default;
};

// One sampler layer's record in the patch.
struct LayerData {
    std::string samplePath;        // user audio file, empty for none
    std::string sampleName;        // display name of the sample
    int32_t factoryIndex = -1;     // factory sample, -1 for none
    bool sliced = true;            // kept with the patch; playback does not read it
    bool loop = false;             // kept with the patch; playback reads the layer's Playback parameter
    std::vector<ChopSlice> slices; // slice i is chop i; neither sorted nor validated
    float bpm = 120.0f;            // tempo set by the user, 20..999
    bool bpmLocked = false;        // true: bpm is the sample's tempo; false: detectedBpm is
    ChopSlice whole;               // settings for playing the whole sample (start, end, key unused)
    float detectedBpm = 0.0f;      // tempo found by analysis, 0 for none

    // The tempo playback uses for the sample.
    float sampleTempo() const noexcept { return bpmLocked ? bpm : detectedBpm; }

    Json toJson() const;
    // Never fails: anything missing or mistyped keeps its default, numbers are clamped.
    static LayerData fromJson(const Json& j);

    bool operator==(const LayerData&) const = default;
};

// The chop sampler's record in the patch: layers A..D.
struct ChopData {
    static constexpr int kLayers = kNumChopLayers;

    std::array<LayerData, kLayers> layers;
    int32_t trigger = 0; // stored trigger mode 0..4; playback reads "chop_trigger"

    Json toJson() const;
    // Never fails: anything missing or mistyped keeps its default.
    static ChopData fromJson(const Json& j);

    bool operator==(const ChopData&) const = default;
};

} // namespace vtl::chop
