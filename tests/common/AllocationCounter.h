#pragma once

#include <cstddef>

namespace vtl::test {

// Counts heap allocations (operator new, malloc, calloc, realloc and aligned
// allocation) and page mappings (mmap) made by the current thread while a
// scope is alive, and lock
// acquisitions (pthread mutex lock and trylock, read and write locks, which
// std::mutex and std::shared_mutex use). Every test program links the
// counting allocator and lock functions; they cost nothing outside a scope.
// Sanitizer builds (VTL_TSAN) leave both alone and count nothing.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    size_t count() const; // allocations
    size_t locks() const; // lock acquisitions

private:
    size_t start_;
    size_t lockStart_;
};

// The highest growth of the heap bytes in use (every thread's, as the
// allocator counts them) while a scope is alive, for memory bounds measured
// in-process. Allocations made before the scope and freed inside it count
// against the growth. Sanitizer builds (VTL_TSAN) measure nothing, as they
// count no allocations.
class PeakScope {
public:
    PeakScope();
    ~PeakScope();
    PeakScope(const PeakScope&) = delete;
    PeakScope& operator=(const PeakScope&) = delete;

    size_t peakBytes() const;

private:
    long long start_;
};

} // namespace vtl::test
