#include "content/ContentId.h"

#include <atomic>

namespace vtl {

namespace {
std::atomic<uint64_t> nextId{1};
}

uint64_t ContentId::next() noexcept
{
    // Only uniqueness matters, so relaxed order is enough.
    return nextId.fetch_add(1, std::memory_order_relaxed);
}

} // namespace vtl
