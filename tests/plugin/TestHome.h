#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace vtl::test {

// Points HOME at a fresh temporary folder for the lifetime of the object, so
// that the support and music folders lie inside it.
class TestHome {
public:
    TestHome()
    {
        if (const char* old = std::getenv("HOME"))
            oldHome_ = old;
        root_ = juce::File::getSpecialLocation(juce::File::tempDirectory)
                    .getChildFile("vtl-home-" + juce::Uuid().toString());
        root_.createDirectory();
        setenv("HOME", root_.getFullPathName().toRawUTF8(), 1);
    }
    ~TestHome()
    {
        setenv("HOME", oldHome_.c_str(), 1);
        root_.deleteRecursively();
    }

    const juce::File& root() const { return root_; }

private:
    std::string oldHome_;
    juce::File root_;
};

// Runs python3 on a script from the test data folder; false when python3
// cannot be started. `output` receives its standard output.
inline bool runPython(const juce::String& script, const juce::StringArray& args, juce::String& output, int& exitCode)
{
    juce::StringArray command{"python3", juce::String(VTL_TEST_DATA_DIR) + "/" + script};
    command.addArray(args);
    juce::ChildProcess child;
    if (!child.start(command, juce::ChildProcess::wantStdOut))
        return false;
    output = child.readAllProcessOutput();
    child.waitForProcessToFinish(60000);
    exitCode = int(child.getExitCode());
    return true;
}

} // namespace vtl::test
