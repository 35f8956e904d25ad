/*
 * Keeps the newest mono mix in a ring addressed by a running sample count. push() stores the
 * samples first and the count last, and copyLatest() loads that count before it reads, so the
 * samples below it have been stored by then.
 */
#include "engine/SpectrumTap.h"

#include <algorithm>

namespace vtl {

namespace {

// Acts as a modulo only while kSize is a power of two: 4095 keeps the low 12 bits.
constexpr uint64_t kMask = SpectrumTap::kSize - 1;

} // namespace

void SpectrumTap::prepare(double sampleRate) noexcept
{
    sampleRate_.store(sampleRate, std::memory_order_relaxed);
    count_.store(0, std::memory_order_release);
}

void SpectrumTap::push(const float* left, const float* right, int n) noexcept
{
    if (n < 1 || left == nullptr || right == nullptr)
        return;
    const uint64_t c = count_.load(std::memory_order_relaxed);
    // Only the newest kSize samples can be read: in spans that do not wrap.
    const int skip = std::max(n - kSize, 0);
    // At ring index 4090 with n = 10, the first span stores 6 samples and the second 4 from index
    // 0.
    for (int i = skip; i < n;) {
        const size_t at = size_t((c + uint64_t(i)) & kMask);
        const int span = std::min(n - i, kSize - int(at));
        std::atomic<float>* to = ring_.data() + at;
        const float* l = left + i;
        const float* r = right + i;
        for (int j = 0; j < span; ++j)
            to[j].store((l[j] + r[j]) * 0.5f, std::memory_order_relaxed);
        i += span;
    }
    count_.store(c + uint64_t(n), std::memory_order_release);
}

uint64_t SpectrumTap::copyLatest(float* destination, int n) const noexcept
{
    const uint64_t c = count_.load(std::memory_order_acquire);
    if (n <= 0 || destination == nullptr)
        return c;
    const int m = std::min(n, kSize);
    for (int k = 0; k < m; ++k) {
        // Sample number c - m + k, which does not exist yet while negative.
        const bool exists = c + uint64_t(k) >= uint64_t(m);
        // With c = 3 and m = 5, k = 0 and 1 give zeros and k = 2 reads sample 0.
        destination[k] = exists ? ring_[(c - uint64_t(m) + uint64_t(k)) & kMask].load(std::memory_order_relaxed) : 0.0f;
    }
    return c;
}

} // namespace vtl
