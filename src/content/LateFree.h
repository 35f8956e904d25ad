#pragma once

#include "content/SampleData.h"

#include <cstdint>
#include <memory>

namespace vtl {

// Samples whose channels hold this many bytes of floats or more are freed on
// a thread of their own: giving back a few hundred megabytes of pages takes
// longer than a host waits for an instance to close.
inline constexpr uint64_t kFreeLaterBytes = 64ull << 20;

// Deletes `sample`: at once, or, when its channels hold kFreeLaterBytes or
// more, on one thread for the process (started on first use, never stopped)
// in the order such samples were let go, their pages given back a slice at a
// time. `keep` is let go right after the sample.
void deleteSample(SampleData* sample, std::shared_ptr<const void> keep = nullptr);

// `sample` moved into a new shared sample that deleteSample deletes.
std::shared_ptr<SampleData> makeLateFreedSample(SampleData sample = SampleData());

} // namespace vtl
