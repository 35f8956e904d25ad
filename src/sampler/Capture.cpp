/*
 * Feeds the engine's output into a chunk ring and reads its latest part back. While the switch is
 * on, push() writes blocks; while it is off, push() only files a clear request, and service()
 * tells the ring the switch's current state.
 */
#include "sampler/Capture.h"

#include <algorithm>

namespace vtl::deck {

void Capture::prepare(double sampleRate, double seconds)
{
    ring_.prepare(sampleRate > 0.0 ? sampleRate : 48000.0, seconds, kHoldSeconds);
}

int Capture::push(const float* left, const float* right, int n) noexcept
{
    if (n < 1)
        return 0;
    if (enabled_.load(std::memory_order_acquire))
        return ring_.write(left, right, n);
    ring_.requestClear();
    return 0;
}

int Capture::service()
{
    return ring_.service(enabled_.load(std::memory_order_seq_cst));
}

double Capture::recordedSeconds() const noexcept
{
    if (!ring_.prepared())
        return 0.0;
    // The smaller value limits the result to what the ring can hold.
    return double(std::min(ring_.capacity(), ring_.position())) / ring_.sampleRate();
}

int64_t Capture::copyLast(double seconds, std::vector<float>& left, std::vector<float>& right) const
{
    return ring_.copyLast(seconds, left, right);
}

void Capture::release()
{
    ring_.release();
}

} // namespace vtl::deck
