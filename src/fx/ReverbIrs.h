#pragma once

#include <vector>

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

} // namespace vtl::fx
