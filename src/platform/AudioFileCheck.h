#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace vtl::platform {

// The most channels a WAV or AIFF file may have; a sample keeps the first two.
inline constexpr int kMaxFileChannels = 256;

// How the frames of a WAV or AIFF file's sample data are laid out: each
// frame holds `channels` samples of `bytesPerSample` bytes, integers
// left-justified in their bytes (WAV's 8-bit samples unsigned) or 32-bit
// floats.
struct PcmLayout {
    int channels = 0;
    double rate = 0.0;
    int bytesPerSample = 0; // 1 to 4
    bool isFloat = false;
    bool bigEndian = false;
    bool unsignedBytes = false;
    int64_t declaredFrames = -1; // an AIFF file's frame count; -1 for WAV

    int frameBytes() const { return channels * bytesPerSample; }
};

// What the chunk walk of a WAV (RIFF, RF64, BW64) or AIFF/AIFC file found.
struct AudioContainer {
    enum class Kind { Other, Wav, Aiff };
    Kind kind = Kind::Other;
    std::string error;      // why the file may not be decoded; empty when it may
    bool hasLayout = false; // a format ("fmt " or "COMM") chunk was read
    PcmLayout layout;
    int64_t dataStart = -1; // where the sample data starts in the file; -1 when none was found
    int64_t dataBytes = 0;  // bytes of sample data the file holds from there (a cut-off file holds fewer than claimed)
};

// Walks the chunks of a WAV or AIFF file once, against the file's size, and
// reads its format and where its sample data lies: the reader of the sample
// data reads exactly what this walk found (platform/AudioDecode.h). No chunk
// may claim more bytes than the whole file holds; a chunk that runs past the
// end (a cut-off file) ends the walk, except a WAV "LIST" chunk, which must
// lie inside the file with all its cue-list entries. A chunk of odd length
// is followed by a pad byte; when the next chunk starts right after the
// chunk instead (a writer that left the pad out), the walk goes on from
// there. A format the reader cannot read, or more than kMaxFileChannels
// channels, is an error too. Other files pass with kind Other. The walk ends
// with "loading was cancelled" when `stop` is set. Every step moves forward
// by at least eight bytes, so the walk ends.
AudioContainer checkAudioContainer(juce::InputStream& in, const std::atomic<bool>* stop = nullptr);

} // namespace vtl::platform
