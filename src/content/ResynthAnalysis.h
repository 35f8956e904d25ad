#pragma once

#include "content/ResynthData.h"

#include <atomic>
#include <memory>

namespace vtl {

struct SampleData;

// Analyses a sample into 96 tracked partial slots and 24 noise bands per hop
// of an FFT window sized by the rate (1024 points up to about 34 kHz, 2048
// around 48 kHz, 4096 around 96 kHz, 8192 above). At most 60 s are read, as
// a mono mix. An empty sample gives one empty frame. Runs off
// the audio thread: it allocates and makes and frees its own FFT setup.
// Thread-safe; the same sample always gives the same result. Null only when
// `stop` (when given) is set meanwhile: the analysis looks at it every few
// hundred microseconds.
std::shared_ptr<const ResynthData> analyseForResynth(const SampleData& sample, const std::atomic<bool>* stop = nullptr);

} // namespace vtl
