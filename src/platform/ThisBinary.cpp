#include "platform/ThisBinary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace vtl::platform {

namespace {

// The absolute path of the binary holding this function.
std::string thisBinary()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&thisBinary), &info) != 0 && info.dli_fname != nullptr) {
        char resolved[PATH_MAX];
        if (info.dli_fname[0] == '/' && realpath(info.dli_fname, resolved) != nullptr)
            return resolved;
    }
#if defined(__linux__)
    // The main program is named as it was started (perhaps relative).
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0)
        return std::string(exe, size_t(n));
#endif
    return {};
}

} // namespace

std::string besideThisBinary(const std::string& name)
{
    const std::string binary = thisBinary();
    const size_t slash = binary.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    const std::string path = binary.substr(0, slash + 1) + name;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

void keepThisBinaryLoaded()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&keepThisBinaryLoaded), &info) == 0 || info.dli_fname == nullptr)
        return;
    // Only a library already loaded is named again, never unloaded (the
    // handle is kept on purpose).
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace vtl::platform
