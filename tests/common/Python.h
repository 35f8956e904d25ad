#pragma once

#include <unistd.h>

namespace vtl::test {

// The Python 3 the reference scripts run on: the system's own when installed,
// else the first on PATH. A version manager's shim on PATH (a chain of shell
// scripts) took over a second per start, and the editor tests read files back
// through Python in loops.
inline const char* pythonProgram()
{
    static const char* const program = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    return program;
}

} // namespace vtl::test
