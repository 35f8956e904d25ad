#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

// File helpers shared by the settings and the preset library. Message thread.
namespace vtl::plugin {

// A regular file (symbolic links followed): not a folder, FIFO, socket or device.
bool isRegularFile(const juce::File& file);

// Reads a whole regular file (never a folder, FIFO or device, which could
// block or never end) of at most `maxBytes` bytes. False, with `out` empty,
// when the file is missing, not regular, larger or unreadable.
bool readFileBytes(const juce::File& file, int64_t maxBytes, std::string& out);

// Every line end ("\n", "\r\n" or a lone "\r") written as CR LF.
std::string withCrlf(const std::string& text);

// Writes `bytes` to the sibling `target` + ".tmp" and renames it over
// `target` (an atomic replace: the old file stays whole until the new one is
// complete). Creates the parent folder. False when either step fails; the
// target then keeps its previous content.
bool writeFileReplacing(const juce::File& target, const std::string& bytes);

// Copies `source` to `target` through a ".tmp" sibling, as above.
bool copyFileReplacing(const juce::File& source, const juce::File& target);

// A name that can stand as one path level: not empty, not "." or "..", no
// separator and no NUL.
bool isPlainName(const juce::String& name);

// The text without control characters (U+0000..U+001F, U+007F..U+009F) and
// bidirectional formatting characters (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069), which would hide or reorder what a name
// shows.
juce::String withoutControls(const juce::String& text);

// `dir` / `name` taken literally. juce::File::getChildFile would read a
// leading "~" or "/" as an absolute path; only call this with a plain name.
juce::File childOf(const juce::File& dir, const juce::String& name);

// Whether `file` lies inside `root` (or is `root` itself when `orSame`), on
// canonical paths: symbolic links of the existing part of either path are
// resolved, so a link cannot lead a path out of `root`.
bool liesWithin(const juce::File& file, const juce::File& root, bool orSame = false);

// juce::JSON::parse of UTF-8 text (a leading byte-order mark skipped), with
// nesting limited to `maxDepth` levels: the framework's parser recurses
// without a limit, so deeper text is refused (void result) before parsing.
// Strings read as the patch reader reads them: an escaped UTF-16 pair (as
// the framework's writer escapes a character beyond U+FFFF) gives its
// character, an escaped surrogate without its partner U+FFFD.
juce::var parseFrameworkJson(const std::string& utf8, int maxDepth = 256);

} // namespace vtl::plugin
