// vantile-decoder: decodes one user audio file for the sample loader
// (src/plugin/UserSample.cpp) in a process of its own, so that a decoder that
// faults, hangs or allocates without end on a damaged file ends this process
// and never the host. Shipped beside the plug-in binaries and the
// application, which start it with posix_spawn.
//
//   vantile-decoder EXTENSION PARENT_PID CPU_SECONDS MEMORY_BYTES MAX_DECODED_BYTES
//
// Standard input is the file (a regular file, seekable); standard output
// takes the records of platform/AudioDecode.h. A fault signal writes a Crash
// record before the process dies of it, so the loader knows a crash even
// when the host reaps its children itself.
#include "platform/AudioDecode.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};

// Only async-signal-safe calls: the Crash record, then death by the signal.
void onFault(int signal)
{
    struct {
        vtl::platform::decoded::RecordHead head;
        vtl::platform::decoded::Crash crash;
    } record{{vtl::platform::decoded::Kind::Crash, sizeof(vtl::platform::decoded::Crash)}, {signal}};
    vtl::platform::decoded::writeAll(1, &record, sizeof record);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void catchFaults()
{
    static char altStack[1 << 16];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = onFault;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : kFaultSignals)
        sigaction(s, &sa, nullptr);
}

// Whatever descriptors a host left open without close-on-exec.
void closeOthers()
{
#if defined(__linux__) && defined(SYS_close_range)
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    const long most = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (most > 0 ? most : 1024); ++fd)
        close(int(fd));
}

void setLimit(int resource, unsigned long long value)
{
    rlimit r{};
    r.rlim_cur = r.rlim_max = rlim_t(value);
    setrlimit(resource, &r);
}

// Runs below the host, so that a decoder busy on a long file never takes
// time the host's own threads want: a real-time policy inherited from the
// thread that started it is dropped, the nice value goes 10 higher, and the
// CPUs that thread was pinned to (perhaps the host's audio cores) give way to
// those of the host's main thread, which the host as a whole may use (every
// CPU when they cannot be read).
void yieldToHost(pid_t host)
{
#if defined(__linux__)
    const sched_param normal{};
    sched_setscheduler(0, SCHED_OTHER, &normal);
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    const int cpus = int(std::clamp(configured, 1L, 1L << 16));
    if (cpu_set_t* set = CPU_ALLOC(cpus)) {
        const size_t size = CPU_ALLOC_SIZE(cpus);
        if (sched_getaffinity(host, size, set) != 0 || CPU_COUNT_S(size, set) == 0) {
            CPU_ZERO_S(size, set);
            for (int c = 0; c < cpus; ++c)
                CPU_SET_S(c, size, set);
        }
        sched_setaffinity(0, size, set);
        CPU_FREE(set);
    }
#endif
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        setpriority(PRIO_PROCESS, 0, std::min(nice + 10, 19));
}

// Bytes of address space the process holds now; 0 when unknown.
unsigned long long addressSpace()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long long pages = 0;
    const bool ok = std::fscanf(f, "%llu", &pages) == 1;
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return ok && page > 0 ? pages * (unsigned long long)page : 0;
}

} // namespace

int main(int argc, char** argv)
{
    closeOthers();
    if (argc != 6)
        return 2;
    const std::string extension = argv[1];
    const long parent = std::atol(argv[2]);
    const unsigned long long cpuSeconds = std::strtoull(argv[3], nullptr, 10);
    const unsigned long long memory = std::strtoull(argv[4], nullptr, 10);
    vtl::platform::DecodeLimits limits;
    limits.maxBytes = std::strtoull(argv[5], nullptr, 10);
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (getppid() != pid_t(parent))
        return 2;
    yieldToHost(pid_t(parent));
    setLimit(RLIMIT_CORE, 0);
    setLimit(RLIMIT_FSIZE, 0); // writes no file; the output is a pipe
    setLimit(RLIMIT_CPU, cpuSeconds);
    if (const unsigned long long held = addressSpace(); held > 0)
        setLimit(RLIMIT_AS, held + memory);
    catchFaults();

    const bool ok = vtl::platform::decodeAudioFile(0, extension, limits, nullptr, [](const void* data, size_t size) {
        return vtl::platform::decoded::writeAll(1, data, size);
    });
    return ok ? 0 : 1;
}
