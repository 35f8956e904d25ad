#include "platform/ChildRun.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vtl::platform {

ChildOutput::~ChildOutput()
{
    reset();
}

ChildOutput::ChildOutput(ChildOutput&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

ChildOutput& ChildOutput::operator=(ChildOutput&& other) noexcept
{
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void ChildOutput::reset() noexcept
{
#if defined(__linux__)
    if (data_ != nullptr)
        munmap(const_cast<unsigned char*>(data_), size_);
#endif
    data_ = nullptr;
    size_ = 0;
}

#if defined(__linux__)

namespace {

constexpr int kFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXFSZ, SIGXCPU};

// Bytes of address space the process holds now; 0 when unknown.
uint64_t addressSpaceBytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long long pages = 0;
    const bool ok = std::fscanf(f, "%llu", &pages) == 1;
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return ok && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
}

void setLimit(int resource, uint64_t value)
{
    rlimit r{};
    r.rlim_cur = r.rlim_max = rlim_t(value);
    setrlimit(resource, &r);
}

[[noreturn]] void childMain(const std::function<bool(int)>& work, const ChildLimits& limits, int fd, pid_t parent)
{
    // The caller's handlers (a host's crash reporter, a sanitizer) must not
    // run for a fault here: the child simply dies of it.
    sigset_t faults;
    sigemptyset(&faults);
    for (int s : kFaultSignals) {
        signal(s, SIG_DFL);
        sigaddset(&faults, s);
    }
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(2);
    setLimit(RLIMIT_CORE, 0);
    setLimit(RLIMIT_FSIZE, limits.outputBytes);
    setLimit(RLIMIT_CPU, uint64_t(limits.seconds) + 2);
    if (const uint64_t held = addressSpaceBytes(); held > 0)
        setLimit(RLIMIT_AS, held + limits.memoryBytes);
    bool ok = false;
    try {
        ok = work(fd);
    } catch (...) {
        ok = false;
    }
    _exit(ok ? 0 : 1);
}

} // namespace

ChildStatus runInChild(const std::function<bool(int fd)>& work, const ChildLimits& limits,
                       const std::atomic<bool>* stop, ChildOutput& out, int* signal)
{
    out.reset();
    if (signal != nullptr)
        *signal = 0;
    // A work item cancelled before it starts never runs: a short one could
    // otherwise end before the first look at the flag.
    if (stop != nullptr && stop->load(std::memory_order_relaxed))
        return ChildStatus::Stopped;
    const int fd = memfd_create("vtl-child-output", MFD_CLOEXEC);
    if (fd < 0)
        return ChildStatus::Unavailable;
    // The child holds the write end of this pipe until it ends, which wakes
    // the wait below at once.
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        close(fd);
        return ChildStatus::Unavailable;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        childMain(work, limits, fd, parent);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        close(fd);
        return ChildStatus::Unavailable;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } const watch{ends[0]};

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(limits.seconds);
    int status = 0;
    bool closed = false;
    ChildStatus result = ChildStatus::Done;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            // Reaped elsewhere (a host that ignores SIGCHLD or waits for any
            // child): its status is lost, its output is kept as written.
            status = 0;
            break;
        }
        const bool stopped = stop != nullptr && stop->load(std::memory_order_relaxed);
        if (stopped || Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(fd);
            return stopped ? ChildStatus::Stopped : ChildStatus::TimedOut;
        }
        // Woken when the child ends (its end of the pipe closes); checked
        // every few milliseconds anyway, since a process forked meanwhile
        // elsewhere may hold that end open.
        if (!closed) {
            pollfd p{watch.fd, POLLIN, 0};
            closed = poll(&p, 1, 5) > 0;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    if (WIFSIGNALED(status)) {
        if (signal != nullptr)
            *signal = WTERMSIG(status);
        result = ChildStatus::Crashed;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result = ChildStatus::Failed;
    }
    if (result == ChildStatus::Done) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_size < 0) {
            result = ChildStatus::Failed;
        } else if (st.st_size > 0) {
            void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED) {
                result = ChildStatus::Failed;
            } else {
                out.data_ = static_cast<const unsigned char*>(map);
                out.size_ = size_t(st.st_size);
            }
        }
    }
    close(fd);
    return result;
}

bool writeChildOutput(int fd, const void* data, size_t size, uint64_t offset)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t w = pwrite(fd, p, size, off_t(offset));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        size -= size_t(w);
        offset += uint64_t(w);
    }
    return true;
}

#else

bool writeChildOutput(int, const void*, size_t, uint64_t)
{
    return false;
}

ChildStatus runInChild(const std::function<bool(int fd)>&, const ChildLimits&, const std::atomic<bool>*,
                       ChildOutput& out, int* signal)
{
    out = ChildOutput();
    if (signal != nullptr)
        *signal = 0;
    return ChildStatus::Unavailable;
}

#endif

} // namespace vtl::platform
