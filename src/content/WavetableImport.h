#pragma once

#include "content/SampleData.h"
#include "content/WavetableData.h"

#include <atomic>
#include <memory>
#include <string>

namespace vtl {

// Turns a user sample into a peak-normalised wavetable (category "User"): finds
// the pitch period, cuts single periods spread over the sample, resamples each
// to 2048 samples. frameSetting (256..2048, the oscillator's frames setting)
// only limits the frame count to 32, 64, 128 or 256. A sample without a
// usable pitch gives 2048-sample blocks, or one frame holding the whole sample
// when it is short. Runs off the audio thread. Null only when `stop` (when
// given) is set meanwhile: the import looks at it every few hundred
// microseconds.
std::shared_ptr<WavetableData> wavetableFromAudio(const std::string& name, const SampleData& sample, int frameSetting,
                                                  const std::atomic<bool>* stop = nullptr);

} // namespace vtl
