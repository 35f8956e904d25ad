#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace vtl {
struct SampleData;
}

namespace vtl::fx {

// One generated stereo impulse response.
struct IrTable {
    std::vector<float> left;
    std::vector<float> right; // as long as left
    float sampleRate = 48000.0f;
};

// The eight built-in responses ("Hall", "Room", "Chamber", "Cathedral",
// "Plate", "Ambience", "Cave", "Tunnel"), generated together on the first call
// (any thread; concurrent first callers wait) and identical in every run.
// The index is clamped to 0..7; the pointer lives until the process exits.
const IrTable* builtinIr(int index);
// The name of a built-in response; the index is clamped to 0..7.
const char* builtinIrName(int index);

// A user's impulse response scaled as the built-in ones are: its two channels
// together carry an energy of 2, a mono response (which plays on both) an
// energy of 1, so that a file's level does not set the Reverb's. Values that
// are not finite become 0; a silent response stays silent. The copy is cut
// to `numFrames` and has a new id. Off the audio thread. Null only when
// `stop` (when given) is set meanwhile: the preparation looks at it every
// few hundred microseconds.
std::shared_ptr<const SampleData> normalisedIr(const SampleData& source, const std::atomic<bool>* stop = nullptr);

} // namespace vtl::fx
