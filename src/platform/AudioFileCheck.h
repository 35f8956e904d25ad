#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vtl::platform {

// What the chunk walk of a WAV (RIFF, RF64, BW64) or AIFF/AIFC file found.
struct AudioContainer {
    std::string error;      // why the file may not be decoded; empty when it may
    int64_t dataStart = -1; // where the sample data starts, as the decoder sees the file; -1 when none was found
    int64_t dataBytes = 0;  // bytes of sample data the file holds from there (a cut-off file holds fewer than claimed)
    // Positions in the file where a chunk of odd length ends without the pad
    // byte its format asks for: the decoder must read the file with a zero
    // byte inserted at each, so that the chunks after it line up.
    std::vector<int64_t> missingPads;
};

// Checks the chunk structure of a WAV or AIFF file against the file's size
// before a decoder reads it: the framework's readers allocate what a metadata
// chunk claims and re-read the rest of the file for some malformed list
// entries, so a few lying bytes could cost gigabytes or hours. No chunk may
// claim more bytes than the whole file holds; a chunk that runs past the end
// (a cut-off file) ends the walk, except a WAV "LIST" chunk, which must lie
// inside the file with all its entries. A chunk of odd length is followed by
// a pad byte; when the next chunk starts right after it instead (a writer
// that left the pad out), that position is listed in `missingPads`. Other
// formats pass: their decoders bound their own headers. The walk ends with
// "loading was cancelled" when `stop` is set.
AudioContainer checkAudioContainer(juce::InputStream& in, const std::atomic<bool>* stop = nullptr);

} // namespace vtl::platform
