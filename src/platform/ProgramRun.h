#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vtl::platform {

// A helper program started without copying the caller (posix_spawn: the
// caller's memory is neither copied nor shared copy-on-write, so its other
// threads run on undisturbed). It starts with default signal handling,
// an empty environment and three descriptors only: standard input is the
// given file, standard output a pipe the caller reads, standard error
// /dev/null. Any thread but the audio thread; one thread uses an object.
class ProgramRun {
public:
    ProgramRun() = default;
    ~ProgramRun(); // kills the program when it is still running, and reaps it
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Starts `path` with `args` (after its own name) and `input` (a
    // descriptor, or -1 for /dev/null) as its standard input. False when it
    // cannot be started (missing, a process or descriptor limit).
    bool start(const std::string& path, const std::vector<std::string>& args, int input);

    enum class Read { Data, End, Stopped, TimedOut };

    // Reads 1 to `size` bytes of the program's output into `data` (`got`
    // bytes), waiting at most until `deadline` (platform::clockSeconds) and
    // looking at `stop`, when given, every few milliseconds. End when the
    // output is closed (the program ended or closed it).
    Read read(void* data, size_t size, size_t& got, const std::atomic<bool>* stop, double deadline);

    // Kills the program (when it is still running) and waits for its end.
    void kill();

    // The running program's process id; -1 when none runs.
    pid_t pid() const { return pid_; }

    // Waits for the program's end (killing it after `graceSeconds`): the
    // signal that ended it, 0 when it exited, -1 when its status is lost (a
    // caller that reaps every child itself, or ignores SIGCHLD).
    int finish(double graceSeconds);

private:
    void closeOutput();

    pid_t pid_ = -1;
    int output_ = -1;
};

} // namespace vtl::platform
