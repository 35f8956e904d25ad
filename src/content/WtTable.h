#pragma once

#include "content/WavetableData.h"
#include "core/WorkStop.h"

#include <memory>
#include <string>

namespace vtl::osc::wt {

// Builds a wavetable from frameCount frames of 2048 samples (frame f at
// 2048 * f; null gives silent frames). Removes DC and the Nyquist bin,
// replaces non-finite samples by 0, scales the peak of the whole table to 1
// when normalise is set (a silent table stays unscaled), analyses harmonics
// 1..512 and renders the 11 band-limited levels. A frameCount below 2 gives one
// frame. Runs on any thread but the audio thread. Null only once `stop`
// (when given) stops it: it looks between frames.
std::shared_ptr<WavetableData> buildTable(std::string name, std::string category, const float* frames, int frameCount,
                                          bool normalise, const WorkStop* stop = nullptr);

} // namespace vtl::osc::wt
