#pragma once

#include <string>

namespace vtl::platform {

// The path of `name` in the folder of the binary that holds this code (the
// plug-in's shared library, or the program), when an executable file is
// there; else empty.
std::string besideThisBinary(const std::string& name);

// Keeps the binary that holds this code loaded until the process ends, for a
// thread that outlives the objects that started it: a host may unload a
// plug-in's library once its last instance is gone.
void keepThisBinaryLoaded();

} // namespace vtl::platform
