/*
 * Runs small pieces of work through runInChild and checks the status, the signal and the bytes
 * that reach the caller. The work gets a descriptor, writes its result there with writeChildOutput
 * and returns true for success; crashes, timeouts and a stop flag each give a status of their own.
 * Runs that do not end as Done are expected to leave the output empty.
 */
#include "platform/ChildRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace vtl::platform {
namespace {

// The faulting cases below are sized against these limits: 8 MiB of output against 1 MiB, and a 1
// GiB vector against 256 MiB. Raising a limit past its case would make that case succeed.
ChildLimits quick()
{
    ChildLimits l;
    l.seconds = 5.0;
    l.memoryBytes = 256ull << 20;
    l.outputBytes = 1u << 20;
    return l;
}

TEST(ChildRunTest, BytesComeBackAndTheCallerSurvivesEveryFault)
{
    ChildOutput out;
    const std::string text = "decoded";
    EXPECT_EQ(runInChild(
                  [&](int fd) {
                      // The tail goes first, at offset 5, then "decod" at offset 0, so offsets are
                      // absolute and the size is the furthest byte written, 7.
                      return writeChildOutput(fd, "xx", 2, text.size() - 2)
                          && writeChildOutput(fd, text.data(), text.size() - 2, 0);
                  },
                  quick(), nullptr, out),
              ChildStatus::Done);
    ASSERT_EQ(out.size(), text.size());
    EXPECT_EQ(std::memcmp(out.data(), "decodxx", 7), 0);

    // What the child changes stays in the child.
    int touched = 0;
    EXPECT_EQ(runInChild(
                  [&](int) {
                      touched = 1;
                      return false;
                  },
                  quick(), nullptr, out),
              ChildStatus::Failed);
    EXPECT_EQ(touched, 0);
    // The previous run left 7 bytes in the same object, so this also shows that a failed run
    // clears them.
    EXPECT_EQ(out.size(), 0u);

    struct Case {
        const char* name;
        std::function<bool(int)> work;
        int signal;
    };
    // Volatile, so the compiler cannot see the zero divisor or null address and fold the faults
    // away.
    volatile int zero = 0;
    const Case faults[] = {
        {"integer division by zero",
         [&](int) {
             volatile int dividend = 7919;
             volatile int quotient = dividend / zero;
             return quotient == 0;
         },
         SIGFPE},
        {"null write",
         [&](int) {
             *reinterpret_cast<volatile int*>(uintptr_t(zero)) = 1;
             return true;
         },
         SIGSEGV},
        {"abort", [](int) -> bool { std::abort(); }, SIGABRT},
        {"output past its limit",
         [](int fd) {
             const std::vector<char> block(1 << 16, 'a');
             // Sixteen 64 KiB blocks fill the 1 MiB limit; the seventeenth crosses it and the
             // signal ends the child inside the write.
             for (uint64_t at = 0; at < (8u << 20); at += block.size())
                 if (!writeChildOutput(fd, block.data(), block.size(), at))
                     return false;
             return true;
         },
         SIGXFSZ},
    };
    for (const Case& c : faults) {
        SCOPED_TRACE(c.name);
        int signal = 0;
        EXPECT_EQ(runInChild(c.work, quick(), nullptr, out, &signal), ChildStatus::Crashed);
        EXPECT_EQ(signal, c.signal);
        EXPECT_EQ(out.size(), 0u);
    }

    // Memory beyond the limit fails in the child.
    const ChildStatus greedy = runInChild(
        [](int) {
            std::vector<char> big(size_t(1) << 30, 1);
            return big[12345] == 1;
        },
        quick(), nullptr, out);
    EXPECT_TRUE(greedy == ChildStatus::Failed || greedy == ChildStatus::Crashed);
}

TEST(ChildRunTest, OutputSurvivesAHostThatReapsChildrenItself)
{
    struct sigaction ignore {
    }, previous{};
    // With SIGCHLD ignored the kernel discards exit statuses, so waiting for the child cannot tell
    // how it ended.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
    ChildOutput out;
    const ChildStatus status = runInChild(
        [](int fd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return writeChildOutput(fd, "done", 4, 0);
        },
        quick(), nullptr, out);
    // Restored before the checks, since a failing ASSERT leaves the test at once.
    sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(status, ChildStatus::Done);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(std::memcmp(out.data(), "done", 4), 0);
}

TEST(ChildRunTest, AHangIsKilledAtTheTimeLimitOrOnStop)
{
    ChildOutput out;
    ChildLimits limits = quick();
    limits.seconds = 0.3;
    const auto hang = [](int) {
        // The loop mostly sleeps, so a limit counted in CPU time would not end it after 0.3
        // seconds.
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    };
    EXPECT_EQ(runInChild(hang, limits, nullptr, out), ChildStatus::TimedOut);

    // Long enough that the flag, set after about 100 ms, ends the run and not the clock.
    limits.seconds = 30.0;
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    EXPECT_EQ(runInChild(hang, limits, &stop, out), ChildStatus::Stopped);
    stopper.join();

    // Already cancelled: even work that would end at once does not count as done.
    const auto quickWork = [](int fd) { return writeChildOutput(fd, "done", 4, 0); };
    EXPECT_EQ(runInChild(quickWork, limits, &stop, out), ChildStatus::Stopped);
    EXPECT_EQ(out.size(), 0u);
}

} // namespace
} // namespace vtl::platform
