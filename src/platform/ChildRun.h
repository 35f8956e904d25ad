#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vtl::platform {

// Runs code that a hostile input may crash (a third-party decoder) in a
// short-lived child process, so that a fault, a hang or runaway memory ends
// the child and never the calling process. The child is a fork of the caller:
// it runs `work` on a copy of the caller's memory and hands bytes back by
// writing them to the file descriptor it is given. Any thread but the audio
// thread; the calling thread waits for the child. Starting one copies the
// caller's page tables (a few milliseconds for a process of a gigabyte), so
// it suits work that is rare and slow anyway, such as opening a file.
struct ChildLimits {
    double seconds = 60.0;             // wall time before the child is killed
    uint64_t memoryBytes = 1ull << 30; // address space the child may add to what it inherits
    uint64_t outputBytes = 1ull << 32; // bytes the child may write
};

enum class ChildStatus {
    Done,       // work returned true; its bytes are in the output
    Failed,     // work returned false (or threw)
    Crashed,    // the child ended by a signal (a fault, or a limit it crossed)
    TimedOut,   // killed after `seconds`
    Stopped,    // killed because `stop` was set
    Unavailable // no child could be started
};

// The bytes a child wrote, mapped read-only. Movable, not copyable.
class ChildOutput {
public:
    ChildOutput() = default;
    ~ChildOutput();
    ChildOutput(ChildOutput&& other) noexcept;
    ChildOutput& operator=(ChildOutput&& other) noexcept;
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;

    const unsigned char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }

private:
    friend ChildStatus runInChild(const std::function<bool(int fd)>&, const ChildLimits&, const std::atomic<bool>*,
                                  ChildOutput&, int*);
    void reset() noexcept;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// Runs `work` in a child and waits for it (checking `stop`, when given, every
// few milliseconds). The child gets default handlers for fault signals, no
// core file, and the limits above; it ends with _exit, so no exit handler of
// the caller runs in it. `signal`, when given, receives the signal that ended
// a crashed child. `out` holds the child's bytes only for Done. When the
// caller's process reaps children itself (it ignores SIGCHLD, or waits for
// any child), the child's status is lost: its end counts as Done, so `work`
// should write output that shows whether it is complete (a header written
// last).
ChildStatus runInChild(const std::function<bool(int fd)>& work, const ChildLimits& limits,
                       const std::atomic<bool>* stop, ChildOutput& out, int* signal = nullptr);

// Writes all `size` bytes at `offset` of the child's output `fd` (for `work`).
bool writeChildOutput(int fd, const void* data, size_t size, uint64_t offset);

} // namespace vtl::platform
