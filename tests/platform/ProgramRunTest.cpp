#include "platform/ProgramRun.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace vtl::platform {
namespace {

// Everything the program wrote, until it closed its output.
std::string output(ProgramRun& run)
{
    std::string out;
    char buf[256];
    size_t got = 0;
    while (run.read(buf, sizeof buf, got, nullptr, clockSeconds() + 30.0) == ProgramRun::Read::Data)
        out.append(buf, got);
    return out;
}

TEST(ProgramRunTest, TheProgramGetsOnlyItsThreeDescriptorsAndAFileAsInput)
{
    // A descriptor this process leaves open without close-on-exec, as hosts do.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const int input = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    ProgramRun run;
    ASSERT_TRUE(run.start("/bin/sh", {"-c", "ls /proc/$$/fd; head -c 4 | od -An -c"}, input));
    const std::string out = output(run);
    EXPECT_EQ(run.finish(5.0), 0);
    // The shell holds 0, 1 and 2, and none of this process's others.
    EXPECT_EQ(out.substr(0, out.find(' ')), "0\n1\n2\n") << out;
    EXPECT_NE(out.find("177   E   L   F"), std::string::npos) << out;
    close(leaked);
    close(input);
}

TEST(ProgramRunTest, HowTheProgramEndedIsKnownUnlessChildrenAreReapedElsewhere)
{
    struct Case {
        const char* script;
        int ended; // finish(): the signal, 0 for an exit
    };
    const Case cases[] = {{"exit 3", 0}, {"kill -SEGV $$", SIGSEGV}, {"kill -FPE $$", SIGFPE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ProgramRun run;
        ASSERT_TRUE(run.start("/bin/sh", {"-c", c.script}, -1));
        output(run);
        EXPECT_EQ(run.finish(5.0), c.ended);
    }
    // A host that ignores SIGCHLD: the status is lost, and said to be.
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &old);
    ProgramRun run;
    ASSERT_TRUE(run.start("/bin/sh", {"-c", "kill -SEGV $$"}, -1));
    output(run);
    EXPECT_EQ(run.finish(5.0), -1);
    sigaction(SIGCHLD, &old, nullptr);

    EXPECT_FALSE(ProgramRun().start("/nonexistent/program", {}, -1));
}

TEST(ProgramRunTest, AHangEndsAtTheDeadlineOrOnStop)
{
    char buf[16];
    size_t got = 0;
    ProgramRun run;
    ASSERT_TRUE(run.start("/bin/sh", {"-c", "sleep 100"}, -1));
    EXPECT_EQ(run.read(buf, sizeof buf, got, nullptr, clockSeconds() + 0.05), ProgramRun::Read::TimedOut);
    std::atomic<bool> stop{false};
    std::thread stopper([&] { stop = true; });
    EXPECT_EQ(run.read(buf, sizeof buf, got, &stop, clockSeconds() + 100.0), ProgramRun::Read::Stopped);
    stopper.join();
    run.kill();
    EXPECT_EQ(run.finish(1.0), -1); // already reaped by kill
}

} // namespace
} // namespace vtl::platform
