#pragma once

#include "content/ContentId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vtl {

// An immutable multichannel sample, shared through shared pointers to const.
// Producers keep: left holds numFrames samples; right is empty unless
// numChannels is 2; a loop exists only when loopStart >= 0 and loopEnd > loopStart.
struct SampleData {
    SampleData() = default;
    // A copy is a new record: every field is copied except the id, which is fresh.
    SampleData(const SampleData& other);
    SampleData& operator=(const SampleData& other);
    // A new record with every field of `other` but the channels, which are
    // empty (a copy made a piece at a time starts so).
    static SampleData withoutChannels(const SampleData& other);
    // A move hands the record's identity over with its data.
    SampleData(SampleData&&) noexcept = default;
    SampleData& operator=(SampleData&&) noexcept = default;

    uint64_t id = ContentId::next();
    std::string name;
    std::string category; // factory category, or "User"
    std::string path;     // the audio file a user sample came from; empty otherwise
    double sampleRate = 48000.0;
    int32_t numChannels = 1;
    int32_t numFrames = 0;
    std::vector<float> left;
    std::vector<float> right;
    float rootNote = 60.0f; // MIDI note at which the sample sounds at its recorded pitch
    int32_t loopStart = -1;
    int32_t loopEnd = -1;
    std::vector<int32_t> markers; // hit or note-start frames
    float peak = 1.0f;

    bool hasLoop() const noexcept { return loopStart >= 0 && loopEnd > loopStart; }
};

} // namespace vtl
