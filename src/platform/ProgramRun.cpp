/*
 * Starts a helper program with posix_spawn, reads its standard output through a pipe and reaps it.
 * The object holds at most one child, as a process id and the pipe's read end: start first kills
 * an earlier one, read polls the pipe, and finish or kill closes the pipe and waits for the child.
 * The id returns to -1 once the child is reaped or found lost, so later calls cannot signal an
 * unrelated process.
 */
#include "platform/ProgramRun.h"

#include "platform/Clock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace vtl::platform {

namespace {

// `fd` moved to a descriptor of 3 or more (closing it on exec), so that
// placing it at 0, 1 or 2 in the child cannot overwrite another one.
int aboveStandard(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // The old descriptor is closed even when the copy failed; the caller then sees -1.
    close(fd);
    return moved;
}

bool closeOnExecPipe(int ends[2])
{
#if defined(__linux__)
    return pipe2(ends, O_CLOEXEC) == 0;
#else
    if (pipe(ends) != 0)
        return false;
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return true;
#endif
}

} // namespace

ProgramRun::~ProgramRun()
{
    kill();
}

bool ProgramRun::start(const std::string& path, const std::vector<std::string>& args, int input)
{
    kill();
    int ends[2] = {-1, -1};
    if (!closeOnExecPipe(ends))
        return false;
    const int readEnd = aboveStandard(ends[0]);
    const int writeEnd = aboveStandard(ends[1]);
    int in = input;
    bool ownIn = false;
    if (in >= 0 && in <= 2) {
        in = fcntl(input, F_DUPFD_CLOEXEC, 3);
        // The caller's own descriptor stays open; only this duplicate is closed after the spawn.
        ownIn = true;
    }
    if (readEnd < 0 || writeEnd < 0 || (input >= 0 && in < 0)) {
        for (int fd : {readEnd, writeEnd, ownIn ? in : -1})
            if (fd >= 0)
                close(fd);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies dup2 makes at 0 and 1 do not inherit close-on-exec, so they survive the exec
    // while the pipe's original ends close.
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors the caller opened without close-on-exec stay behind too.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored signals and the blocked mask would otherwise pass through exec into the program.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the pipe would never report its end after the program
    // exits.
    close(writeEnd);
    if (ownIn)
        close(in);
    if (rc != 0) {
        close(readEnd);
        return false;
    }
    pid_ = pid;
    output_ = readEnd;
    return true;
}

ProgramRun::Read ProgramRun::read(void* data, size_t size, size_t& got, const std::atomic<bool>* stop, double deadline)
{
    got = 0;
    if (output_ < 0)
        return Read::End;
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return Read::Stopped;
        const double left = deadline - clockSeconds();
        if (left <= 0.0)
            return Read::TimedOut;
        pollfd p{output_, POLLIN, 0};
        // Waits at most 10 ms so that `stop` is seen soon, and at least 1 ms so that a short
        // remainder does not round down to a busy poll: 0.25 s left waits 10 ms, 0.4 ms left waits
        // 1 ms.
        const int ready = poll(&p, 1, int(std::clamp(left * 1000.0, 1.0, 10.0)));
        if (ready < 0 && errno != EINTR)
            return Read::End;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(output_, data, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return Read::End;
        got = size_t(n);
        return Read::Data;
    }
}

void ProgramRun::closeOutput()
{
    if (output_ >= 0)
        close(output_);
    output_ = -1;
}

void ProgramRun::kill()
{
    closeOutput();
    if (pid_ <= 0)
        return;
    // Signalled only while it is still this caller's child: a pid reaped
    // elsewhere may already name another process.
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        // SIGKILL is already sent, so this reaps the child; finish would send it again after 60
        // seconds.
        finish(60.0);
    }
    pid_ = -1;
}

int ProgramRun::finish(double graceSeconds)
{
    // With the read end closed, a program still writing gets SIGPIPE or a write error instead of
    // blocking on a full pipe. Output not yet read is lost, so read it before calling finish.
    closeOutput();
    if (pid_ <= 0)
        return -1;
    const double until = clockSeconds() + graceSeconds;
    for (bool killed = false;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return -1;
        }
        // The signal is sent once, but the loop goes on until waitpid has reaped the child.
        if (!killed && clockSeconds() >= until) {
            ::kill(pid_, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace vtl::platform
