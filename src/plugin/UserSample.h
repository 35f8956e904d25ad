#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace vtl {
struct SampleData;
}

namespace vtl::plugin {

// Decodes the user audio file at an absolute path into a new sample of at
// most 600 seconds and 2 channels (the first two of a wider file), category
// "User". Only regular files are opened (no folder, FIFO or device). The file
// is decoded in blocks and the sample grows only with decoded frames; frames
// of silence that a decoder makes up after the file's data has run out (a
// header that claims more frames than the file holds) are not kept. Null for
// a refused, unreadable or empty file, when memory runs out, or when `stop`
// is set between blocks. Any thread but the audio thread.
std::shared_ptr<const SampleData> loadUserSample(const std::string& path, const std::atomic<bool>* stop = nullptr);

} // namespace vtl::plugin
