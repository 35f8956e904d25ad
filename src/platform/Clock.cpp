/*
 * Reads the steady clock in nanoseconds, so differences between readings are unaffected by changes
 * to the system's wall-clock time.
 */
#include "platform/Clock.h"

#include <chrono>

namespace vtl::platform {

uint64_t clockTicks() noexcept
{
    using namespace std::chrono;
    return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

double clockTicksPerSecond() noexcept
{
    return 1.0e9;
}

double clockSeconds() noexcept
{
    return double(clockTicks()) / clockTicksPerSecond();
}

} // namespace vtl::platform
