/*
 * Puts a finished byte buffer at a path, picking the way by what already stands there.
 * writeOutputFile looks at the path first: a character device goes straight to writeTo, while a
 * regular file or a free name goes through a temporary file that is swapped in last. Failures come
 * back as errno text from reason, which the caller prefixes with the path.
 */
#include "OutputFile.h"

#include "platform/AudioDecode.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtl::tools {

namespace {

juce::String reason(int code)
{
    return code != 0 ? juce::String(std::strerror(code)) : juce::String("the write was cut short");
}

// Opens `file` with `flags` (never O_TRUNC) and writes the bytes to it; false
// with the reason when opening, writing or closing fails.
bool writeTo(const juce::File& file, int flags, const void* data, size_t size, juce::String& why)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        why = reason(errno);
        return false;
    }
    // Cleared so that a failed write that sets no errno reads as "cut short", not as some earlier
    // call's error.
    errno = 0;
    bool ok = platform::decoded::writeAll(fd, data, size);
    if (!ok)
        why = reason(errno);
    // Closes even after a failed write, but the write's own reason is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = reason(errno);
    }
    return ok;
}

} // namespace

bool writeOutputFile(const juce::File& file, const void* data, size_t size, juce::String& error)
{
    const juce::String path = file.getFullPathName();
    juce::String why;
    struct stat st = {};
    if (::stat(path.toRawUTF8(), &st) == 0) {
        if (S_ISCHR(st.st_mode)) {
            if (writeTo(file, O_WRONLY, data, size, why))
                return true;
            error = "cannot write " + path + ": " + why;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = path + " is neither a regular file nor a character device; it was left as it is";
            return false;
        }
    } else if (errno != ENOENT) {
        error = "cannot write " + path + ": " + reason(errno);
        return false;
    }
    const juce::File folder = file.getParentDirectory();
    if (!folder.isDirectory()) {
        error = "cannot write " + path + ": the folder " + folder.getFullPathName() + " does not exist";
        return false;
    }
    juce::TemporaryFile temp(file, juce::TemporaryFile::useHiddenFile);
    // O_EXCL makes the open fail if the temporary name already exists; on an early return, temp's
    // destructor deletes the partial file.
    if (!writeTo(temp.getFile(), O_WRONLY | O_CREAT | O_EXCL, data, size, why)) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    if (!temp.overwriteTargetFileWithTemporary()) {
        error = "cannot replace " + path + " with its new content";
        return false;
    }
    return true;
}

} // namespace vtl::tools
