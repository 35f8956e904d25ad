#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vtl {

// An immutable resynthesis analysis of a sample: per frame, the tracked
// partials (frequency relative to the root, linear amplitude) and the levels
// of the residual noise bands. It has no content id: the cache tells
// analyses apart by key. Tables are frame-major.
struct ResynthData {
    static constexpr int kNoiseBands = 24;

    std::string name;
    double sampleRate = 48000.0;
    int32_t hop = 256;        // analysis hop in samples of the sample
    int32_t frames = 0;       // analysis frames; 1 or more from the analyser
    int32_t partials = 0;     // slots per frame
    std::vector<float> freqs; // frames x partials; frequency / root, carried forward while silent
    std::vector<float> amps;  // frames x partials; 0 where the slot is silent
    std::vector<float> noise; // frames x kNoiseBands; RMS level of each band
    float root = 261.63f;     // Hz
};

} // namespace vtl
