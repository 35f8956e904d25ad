// The developer programs given a path to write, run as a user runs them: a new
// or existing regular file ends up holding exactly the new content, a
// character device is written to and stays a device, and a FIFO, a folder or
// a path in a missing folder is refused with a message naming it and left as
// it was.
#include "common/BuildPaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

struct Writer {
    const char* name;
    // The command that writes `path`; anything else it writes goes to `dir`.
    std::function<juce::StringArray(const juce::String& path, const juce::File& dir)> command;
    const char* begins;  // what the written content starts with
    bool sameEveryRun;   // whether two runs write the same bytes (timings differ)
    const char* besides; // another file the command writes in `dir`, or ""
};

const Writer kWriters[] = {
    {"RenderOut",
     [](const juce::String& path, const juce::File&) {
         return juce::StringArray{vtl::paths::renderTool(), "--seconds", "0.1", "--out", path};
     },
     "RIFF", true, ""},
    {"RenderSavePatch",
     [](const juce::String& path, const juce::File& dir) {
         return juce::StringArray{vtl::paths::renderTool(),
                                  "--seconds",
                                  "0.1",
                                  "--save-patch",
                                  path,
                                  "--out",
                                  dir.getChildFile("side.wav").getFullPathName()};
     },
     "{\"format\"", true, "side.wav"},
    {"BlockProbeCsv",
     [](const juce::String& path, const juce::File&) {
         return juce::StringArray{vtl::paths::blockProbe(),
                                  "--every",
                                  "100000",
                                  "--seconds",
                                  "0.1",
                                  "--repeat",
                                  "1",
                                  "--notes",
                                  "1",
                                  "--csv",
                                  path};
     },
     "preset,avg_pct,", false, ""},
};

void PrintTo(const Writer& w, std::ostream* os)
{
    *os << w.name;
}

struct Outcome {
    bool finished = false;
    unsigned exitCode = 0;
    juce::String output;
};

// What a path names: "missing", "regular file", "character device 1:3",
// "FIFO", "folder" or "other".
std::string kindOf(const juce::File& f)
{
    struct stat st = {};
    if (::lstat(f.getFullPathName().toRawUTF8(), &st) != 0)
        return "missing";
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return "regular file";
    case S_IFCHR:
        return "character device " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    case S_IFIFO: return "FIFO";
    case S_IFDIR: return "folder";
    default: return "other";
    }
}

std::string contentOf(const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData(bytes);
    return std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

class ToolOutput : public testing::TestWithParam<Writer> {
protected:
    void SetUp() override
    {
        dir_ = juce::File::createTempFile("vantile-tool-output");
        ASSERT_TRUE(dir_.createDirectory());
    }
    void TearDown() override { dir_.deleteRecursively(); }

    Outcome run(const juce::File& path) const
    {
        Outcome r;
        juce::ChildProcess tool;
        if (!tool.start(GetParam().command(path.getFullPathName(), dir_)))
            return r;
        // The programs print a few lines only, so the pipe never fills before they end.
        r.finished = tool.waitForProcessToFinish(300000);
        if (!r.finished) {
            tool.kill();
            return r;
        }
        r.output = tool.readAllProcessOutput();
        r.exitCode = tool.getExitCode();
        return r;
    }

    // The names in the folder, hidden ones included (a temporary file left
    // behind shows here), but for the other file the command writes.
    std::set<juce::String> names() const
    {
        std::set<juce::String> out;
        for (const juce::File& f : dir_.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            if (f.getFileName() != GetParam().besides)
                out.insert(f.getFileName());
        return out;
    }

    juce::File dir_;
};

TEST_P(ToolOutput, WritesANewFileAndReplacesAnExistingOneWhole)
{
    const juce::File fresh = dir_.getChildFile("fresh.out");
    const Outcome first = run(fresh);
    ASSERT_TRUE(first.finished);
    ASSERT_EQ(first.exitCode, 0u) << first.output;
    const std::string written = contentOf(fresh);
    EXPECT_EQ(written.rfind(GetParam().begins, 0), 0u);

    // An existing file longer than the new content, which the program would
    // keep a tail of, or append to, were it written in place.
    const juce::File existing = dir_.getChildFile("existing.out");
    const juce::String old = juce::String::repeatedString("old content ", 200000);
    ASSERT_TRUE(existing.replaceWithText(old));
    ASSERT_GT(existing.getSize(), int64_t(written.size()));
    const Outcome second = run(existing);
    ASSERT_TRUE(second.finished);
    ASSERT_EQ(second.exitCode, 0u) << second.output;
    const std::string replaced = contentOf(existing);
    EXPECT_EQ(replaced.rfind(GetParam().begins, 0), 0u);
    EXPECT_EQ(replaced.find("old content"), std::string::npos);
    if (GetParam().sameEveryRun) {
        EXPECT_TRUE(replaced == written) << "the existing file holds exactly what a new one does";
    }
    EXPECT_EQ(kindOf(existing), "regular file");
    EXPECT_EQ(names(), std::set<juce::String>({"fresh.out", "existing.out"}));
}

// What is neither a regular file nor a character device is refused and stays as it was.
TEST_P(ToolOutput, RefusesAFifoAFolderAndAPathInAMissingFolder)
{
    ASSERT_EQ(::mkfifo(dir_.getChildFile("fifo").getFullPathName().toRawUTF8(), 0644), 0) << std::strerror(errno);
    ASSERT_TRUE(dir_.getChildFile("folder").createDirectory());
    struct Case {
        const char* path;
        const char* kind;
    };
    const Case cases[] = {{"fifo", "FIFO"}, {"folder", "folder"}, {"missing/out", "missing"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const juce::File path = dir_.getChildFile(c.path);
        const Outcome r = run(path);
        ASSERT_TRUE(r.finished) << "the program did not end";
        EXPECT_NE(r.exitCode, 0u);
        EXPECT_TRUE(r.output.contains(path.getFullPathName())) << r.output;
        EXPECT_EQ(kindOf(path), c.kind) << "left as it was";
    }
    EXPECT_FALSE(dir_.getChildFile("missing").exists());
    EXPECT_EQ(dir_.getChildFile("folder").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ(names(), std::set<juce::String>({"fifo", "folder"}));
}

// A character device for the devices test: a node of the kernel's memory
// device `minor` (major 1) made in `dir`, or, where this process may not make
// device nodes, a stand-in: for /dev/null a pseudo-terminal of its own whose
// master is drained (every byte is taken); for /dev/full the system's own,
// which such a process cannot remove or replace whatever the tool does.
class CharDevice {
public:
    CharDevice(const juce::File& dir, const char* name, unsigned minor, bool takesBytes)
    {
        const juce::File node = dir.getChildFile(name);
        if (::mknod(node.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
            file = node;
            ownNode = true;
            return;
        }
        if (!takesBytes) {
            file = juce::File("/dev/full");
            return;
        }
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname(master_) == nullptr)
            return;
        file = juce::File(::ptsname(master_));
        slave_ = ::open(file.getFullPathName().toRawUTF8(), O_RDWR | O_NOCTTY);
        termios raw = {};
        if (slave_ < 0 || ::tcgetattr(slave_, &raw) != 0)
            return;
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        drain_ = std::thread([this] {
            char buffer[65536];
            while (::read(master_, buffer, sizeof buffer) > 0) {
            }
        });
    }
    ~CharDevice()
    {
        // Closing the slave ends the drain's read.
        if (slave_ >= 0)
            ::close(slave_);
        if (drain_.joinable())
            drain_.join();
        if (master_ >= 0)
            ::close(master_);
    }
    CharDevice(const CharDevice&) = delete;
    CharDevice& operator=(const CharDevice&) = delete;

    bool made() const { return ownNode || slave_ >= 0 || file.getFullPathName() == "/dev/full"; }

    juce::File file;
    bool ownNode = false; // a node in `dir`; else a stand-in

private:
    int master_ = -1, slave_ = -1;
    std::thread drain_;
};

// A device that takes every byte (as /dev/null) gets the content and the
// program succeeds; one whose every write fails (as /dev/full) is an error
// naming the path. Both stay the devices they were.
TEST_P(ToolOutput, WritesToACharacterDeviceWhichStaysOne)
{
    struct Case {
        const char* name;
        unsigned minor; // of the kernel's memory devices, major 1
        bool succeeds;
    };
    const Case cases[] = {{"null", 3, true}, {"full", 7, false}};
    bool ownNodes = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CharDevice device(dir_, c.name, c.minor, c.succeeds);
        ASSERT_TRUE(device.made()) << "neither a device node nor a pseudo-terminal: " << std::strerror(errno);
        ownNodes = ownNodes && device.ownNode;
        const std::string kind = kindOf(device.file);
        ASSERT_EQ(kind.rfind("character device ", 0), 0u) << kind;
        const Outcome r = run(device.file);
        ASSERT_TRUE(r.finished) << "the program did not end";
        if (c.succeeds) {
            EXPECT_EQ(r.exitCode, 0u) << r.output;
        } else {
            EXPECT_NE(r.exitCode, 0u);
            EXPECT_TRUE(r.output.contains(device.file.getFullPathName())) << r.output;
        }
        EXPECT_EQ(kindOf(device.file), kind);
    }
    if (ownNodes) {
        EXPECT_EQ(names(), std::set<juce::String>({"null", "full"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolOutput, testing::ValuesIn(kWriters),
                         [](const testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

} // namespace
