#pragma once

#include "content/SampleData.h"
#include "core/Rng.h"

#include <cmath>
#include <vector>

namespace vtl::test {

// A silent mono sample of `frames` frames at `rate`.
inline SampleData silentSample(int frames, double rate = 48000.0)
{
    SampleData s;
    s.sampleRate = rate;
    s.numFrames = frames;
    s.left.assign(size_t(frames), 0.0f);
    return s;
}

// Adds a hit at frame `at`: seeded noise of amplitude `amp` that starts at
// once and decays with a 4 ms time constant over 30 ms.
inline void addHit(SampleData& s, int at, float amp, uint64_t seed = 7)
{
    Rng rng(seed + uint64_t(at));
    const int length = int(0.03 * s.sampleRate);
    for (int i = 0; i < length && at + i < s.numFrames; ++i)
        s.left[size_t(at + i)] += amp * rng.bipolar() * float(std::exp(-double(i) / (0.004 * s.sampleRate)));
}

// Hits of amplitude `amp` every `spacing` seconds from `first` on, in a
// sample of `seconds`.
inline SampleData clickTrack(double seconds, double first, double spacing, float amp = 0.8f, double rate = 48000.0)
{
    SampleData s = silentSample(int(std::lround(seconds * rate)), rate);
    for (double t = first; t * rate < s.numFrames; t += spacing)
        addHit(s, int(std::lround(t * rate)), amp);
    return s;
}

} // namespace vtl::test
