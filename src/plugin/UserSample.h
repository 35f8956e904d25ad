#pragma once

#include "platform/AudioDecode.h"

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
    float gain = 1.0f;                        // below 1 when the file peaked over +12 dBFS and was scaled down to it
    // False for a refusal that may not hold later: the load was cancelled, or
    // the samples held left no room in the budget (UserAudioBudget) for now.
    bool lasting = true;
    // Refused for room in the budget: the room the load needs there
    // (UserAudioBudget::room); 0 otherwise.
    uint64_t roomNeeded = 0;
};

// The loudest a user sample plays: +12 dBFS.
inline constexpr float kUserSamplePeak = 4.0f;

// Decodes the user audio file at an absolute path into a new sample of at
// most 600 seconds, 2 channels (the first two of a wider file) and 1 GiB of
// 32-bit floats (ten minutes of stereo at 192 kHz take 922 MB), category
// "User". Only regular files are opened (no folder, FIFO or device).
//
// A sound file must never be able to take the process down, so the decoder
// runs in a program of its own, "vantile-decoder" beside the binary holding
// this code, started without copying this process (platform/ProgramRun.h)
// below this process's priority, with limits on memory and output. What
// loads is decided by bounds, never by time: the time limit only catches a
// stuck decoder (8 s plus 2 s per megabyte of file to its first frames,
// then 2 s more for each megabyte of frames it gives), and a file whose
// decoder faults, sticks or overruns the limits is refused. When that
// program cannot be started (missing, or a process limit), WAV and AIFF
// files are decoded in this process by the same bounded readers, and other
// formats are refused: their decoders are not safe on damaged files. The
// decoded frames are read into the sample as they come, so the sound is held
// once. The chunk structure of WAV and AIFF files is checked against the
// file's size first and their sample data read where that check found it
// (platform/AudioFileCheck.h), with at most 256 channels; the sample rate
// must lie within 1 kHz .. 768 kHz, and the decoded length is bounded by the
// limits above and by 64 frames per byte of the file (far more than any real
// compressed recording needs; a file claiming more is a decode bomb). The
// decoded user sounds of all instances of this binary share a budget
// (UserAudioBudget): a load takes its largest decoded size from it, waits
// while other loads are in flight when it does not fit, and is refused when
// the samples held leave no room (`roomNeeded` then says how much). Frames of silence that a decoder makes up
// after the file's data has run out (a header that claims more frames than
// the file holds) are not kept. Values that are not finite or lie beyond
// +-256 become 0 and are counted; a sample that still peaks over
// kUserSamplePeak is scaled down to it. Refused ("loading was cancelled")
// when `stop` is set meanwhile, within a few milliseconds. Any thread but
// the audio thread.
UserSampleLoad tryLoadUserSample(const std::string& path, const std::atomic<bool>* stop = nullptr);

// The same with other bounds (tests and tools).
UserSampleLoad tryLoadUserSample(const std::string& path, const std::atomic<bool>* stop,
                                 const platform::DecodeLimits& limits);

// The sample of tryLoadUserSample, or null.
std::shared_ptr<const SampleData> loadUserSample(const std::string& path, const std::atomic<bool>* stop = nullptr);

// The decoder program this process starts: by default the one beside the
// binary holding this code. A tool or test run from elsewhere names its own;
// empty restores the default.
void setDecoderProgram(const std::string& path);

} // namespace vtl::plugin
