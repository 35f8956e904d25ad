/*
 * Gives each thread its own set of counters, starting at zero.
 */
#include "core/BlockWork.h"

namespace vtl {

BlockWork& blockWork() noexcept
{
    static thread_local BlockWork work;
    return work;
}

} // namespace vtl
