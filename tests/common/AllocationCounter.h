#pragma once

#include <cstddef>

namespace vtl::test {

// Counts heap allocations (operator new, malloc, calloc, realloc and aligned
// allocation) made by the current thread while a scope is alive. Every test
// program links the counting allocator; it costs nothing outside a scope.
// Sanitizer builds (VTL_TSAN) leave the allocator alone and count nothing.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    size_t count() const;

private:
    size_t start_;
};

} // namespace vtl::test
