#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace vtl::plugin {

// Checks the chunk structure of a WAV (RIFF, RF64, BW64) or AIFF/AIFC file
// against the file's size before a decoder reads it: the framework's readers
// allocate what a metadata chunk claims and re-read the rest of the file for
// some malformed list entries, so a few lying bytes could cost gigabytes or
// hours. No chunk may claim more bytes than the whole file holds; a chunk
// that runs past the end (a cut-off file) ends the walk, except a WAV "LIST"
// chunk, which must lie inside the file with all its entries. Other formats pass: their decoders bound their own
// headers. Empty when the file may be decoded, else why not.
std::string checkAudioContainer(juce::InputStream& in);

} // namespace vtl::plugin
