#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace vtl::tools {

// Writes all `size` bytes of `data` to a path a developer program was given.
// A new file, or an existing regular one, is written to a hidden sibling that
// then replaces it, so an existing file changes only once the new content is
// complete. A character device (/dev/null) is opened and written as it
// stands: it stays a device. Any other kind of path (a folder, FIFO, socket
// or block device) is refused and left as it is, as is a path whose folder
// does not exist. False, with `error` naming the path and the reason, when
// the bytes were not all written.
bool writeOutputFile(const juce::File& file, const void* data, size_t size, juce::String& error);

} // namespace vtl::tools
