#pragma once

#include <string>
#include <vector>

namespace vtl::platform {

// Lower-case file extensions without the dot ("wav", "flac", ...) of the audio
// files this system can decode, sorted and without repeats.
const std::vector<std::string>& decodableAudioExtensions();

// True when the file name ends in one of those extensions (any case).
bool isDecodableAudioFile(const std::string& fileName);

} // namespace vtl::platform
