#pragma once

#include "content/WavetableData.h"
#include "factory/ContentIndex.h"

#include <memory>

namespace vtl {

// Builds factory wavetable n (clamped to 0..499). The same n always gives the
// same table apart from its content id. Runs on the content loader or message
// thread, never the audio thread; calls may run in parallel.
std::shared_ptr<const WavetableData> makeFactoryWavetable(int n);

// Appends the wavetable categories and the entries, in index order.
void addWavetableEntries(ContentIndex& index);

namespace content {

struct Gen;

// Number of factory wavetables.
int factoryWavetableCount();

// The kind (generator and frame count) that builds factory wavetable n
// (clamped like makeFactoryWavetable), numbered across all categories. Tables
// of one kind differ only in their variant and random draws.
int factoryWavetableKind(int n);

// Evens out the loudness of the frames: each frame's harmonics 1..128 are
// brought to an RMS near 0.35 (keeping up to +-1 dB of its deviation from the
// mean level) unless a peak limit (1 for harmonics 1..128, 2 for the whole
// frame) stops it first. When that costs a frame more than about 2 dB, every
// frame's phases are spread first to lower its crest factor. DC and the
// Nyquist bin are removed; silent frames stay silent.
void normaliseLoudness(Gen& g, float* frames, int count);

// Shifts and flips each frame against its predecessor where the two correlate
// poorly (below 0.5), at the lag of the largest circular cross-correlation.
void alignFrames(Gen& g, float* frames, int count);

} // namespace content
} // namespace vtl
