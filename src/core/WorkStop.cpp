/*
 * Answers whether a stop flag is set, telling the installed probe first.
 */
#include "core/WorkStop.h"

namespace vtl {

namespace {

std::atomic<WorkStopProbe*> gWorkStopProbe{nullptr};

} // namespace

bool WorkStop::stopped() const
{
    if (flag_ == nullptr)
        return false;
    // Acquire pairs with the release store below, making the probe's prior setup visible here.
    if (WorkStopProbe* probe = gWorkStopProbe.load(std::memory_order_acquire))
        probe->looking(step_, *flag_);
    return flag_->load(std::memory_order_relaxed);
}

void setWorkStopProbe(WorkStopProbe* probe)
{
    gWorkStopProbe.store(probe, std::memory_order_release);
}

} // namespace vtl
