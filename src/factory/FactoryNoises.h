#pragma once

#include "content/NoiseData.h"
#include "factory/ContentIndex.h"

#include <memory>

namespace vtl {

// Number of factory noises: the 13 live colours, then the library noises.
int factoryNoiseCount();

// Renders factory noise n at `sampleRate` as a seamless stereo loop (8 s for a
// colour, 6 s for a library noise) at RMS 0.2, or peak 0.89 where that is
// lower. Null for n outside 0..factoryNoiseCount()-1 and for a rate that is
// not finite or not in 1..10^7 Hz. The same n and rate always give the same
// audio; each call makes a new sample (new content id). Runs off the audio
// thread; calls may run in parallel.
std::shared_ptr<const NoiseData> makeFactoryNoise(int n, double sampleRate);

// Appends the noise categories and the entries, in index order.
void addNoiseEntries(ContentIndex& index);

} // namespace vtl
