#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vtl::platform {

// Decoding a user audio file into a stream of records: one Format record,
// Frames records of interleaved 32-bit floats, and an End record written
// last. The decoder program writes them to its output; the loader reads them
// into a sample as they come, so the decoded sound is held once.
namespace decoded {

enum class Kind : uint32_t { Format = 1, Frames = 2, End = 3, Crash = 4 };

struct RecordHead {
    Kind kind;
    uint32_t bytes; // of the body that follows
};

struct Format {
    int32_t channels; // 1 or 2
    int32_t unused;
    double rate;
    int64_t maxFrames; // no more frames follow than this
};

enum class Code : int32_t { Decoded, NoDecoder, BadRate, Empty, Refused, Cancelled, Failed };

// Followed by a message of `bytes - sizeof(End)` bytes for Refused.
struct End {
    Code code;
    int32_t unused;
    double rate;    // the file's rate, for BadRate
    int64_t frames; // Frames records' frames in all
};

// A fault signal that ended the decoder, written by its handler.
struct Crash {
    int32_t signal;
};

// Frames in one Frames record at most.
inline constexpr int kBlockFrames = 16384;
// Bytes of a record's body at most.
inline constexpr uint32_t kMaxBody = kBlockFrames * 2 * sizeof(float);

// All `size` bytes to `fd`, false on a write error. Async-signal-safe.
bool writeAll(int fd, const void* data, size_t size);

} // namespace decoded

// The bounds a decode keeps.
struct DecodeLimits {
    double maxSeconds = 600.0;
    double minRate = 1000.0;
    double maxRate = 768000.0;
    int64_t maxFramesPerByte = 64;         // of the file: more is a decode bomb
    uint64_t maxBytes = uint64_t(1) << 30; // of decoded floats
    // Time a decode may take, only to catch a decoder that is stuck: to its
    // first frames the base plus some per megabyte of file, far more than any
    // real file of its size needs, then more for each megabyte of frames
    // given, far more than decoding one takes anywhere, so that a file
    // within the bounds above never meets it.
    double stuckSecondsBase = 8.0;
    double stuckSecondsPerFileMegabyte = 2.0;
    double stuckSecondsPerDecodedMegabyte = 2.0;
};

// The most frames a file of `fileBytes` at `rate` with `channels` may decode to.
int64_t decodedFrameLimit(const DecodeLimits& limits, double rate, int channels, int64_t fileBytes);

// Writes a record's bytes; false when they could not be written.
using RecordSink = std::function<bool(const void* data, size_t size)>;

// True for the formats (WAV, AIFF) read by this system's own readers, whose
// decoding in the calling process is safe on damaged files: every step is
// bounded by the file's size and its declared frames. Others decode only in
// the decoder program.
bool decodesSafelyInProcess(const std::string& extension);

// Decodes the open regular file `fd` (its read position is not used) as the
// format its lower-case `extension` (without the dot) names, into `sink`:
// the container check, then at most two channels (the first two of a wider
// file) within `limits`. A WAV or AIFF file is read where its container
// check found its sample data, and keeps exactly the frames its data chunk
// holds (no more than its header declares); a FLAC file ends where its
// decoder ran out of data (no made-up silence). Stops with a Cancelled record
// when `stop` is set. False when the sink failed.
bool decodeAudioFile(int fd, const std::string& extension, const DecodeLimits& limits, const std::atomic<bool>* stop,
                     const RecordSink& sink);

} // namespace vtl::platform
