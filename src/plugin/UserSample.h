#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vtl {
struct SampleData;
}

namespace vtl::plugin {

// What loading a user audio file gave.
struct UserSampleLoad {
    std::shared_ptr<const SampleData> sample; // null when refused
    std::string error;                        // why it was refused, for the user; empty with a sample
    int64_t repairedSamples = 0;              // sample values that were not numbers or absurdly loud, set to 0
};

// Decodes the user audio file at an absolute path into a new sample of at
// most 600 seconds and 2 channels (the first two of a wider file), category
// "User". Only regular files are opened (no folder, FIFO or device).
//
// A sound file must never be able to take the process down, so the decoders
// run in a short-lived child process (where the platform has them) with
// limits on time (8 s plus 2 s per megabyte of file), memory and output; a file whose decoder faults, hangs or
// overruns them is refused. Before that, the chunk structure of WAV and AIFF
// files is checked against the file's size (AudioFileCheck.h), the sample
// rate must lie within 1 kHz .. 768 kHz, and the decoded length is bounded by
// the duration limit and by 64 frames per byte of the file (far more than
// any real compressed recording needs; a file claiming more is a decode
// bomb). Frames of silence that a decoder makes up after the file's data has
// run out (a header that claims more frames than the file holds) are not
// kept. Values that are not finite or lie beyond +-256 become 0 and are
// counted. Refused when `stop` is set meanwhile. Any thread but the audio
// thread.
UserSampleLoad tryLoadUserSample(const std::string& path, const std::atomic<bool>* stop = nullptr);

// The sample of tryLoadUserSample, or null.
std::shared_ptr<const SampleData> loadUserSample(const std::string& path, const std::atomic<bool>* stop = nullptr);

} // namespace vtl::plugin
