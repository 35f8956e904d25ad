#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vtl::test {

// Polls `done` every millisecond until it holds; false after `seconds`, a
// limit generous enough that only a hang reaches it on a loaded machine.
inline bool waitUntil(const std::function<bool()>& done, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace vtl::test
