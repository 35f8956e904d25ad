#pragma once

#include "common/BuildPaths.h"
#include "common/Python.h"
#include "common/TestHome.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace vtl::test {

// Runs python3 on a script from the test data folder; false when python3
// cannot be started. `output` receives its standard output.
inline bool runPython(const juce::String& script, const juce::StringArray& args, juce::String& output, int& exitCode)
{
    juce::StringArray command{pythonProgram(), juce::String(paths::testDataDir()) + "/" + script};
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
