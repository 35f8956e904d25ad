/*
 * Puts counting versions of the C library's allocation, mapping and lock functions, and of global
 * new and delete, in front of the real ones. An AllocationScope reads per-thread totals that move
 * only while that thread has a scope open, and reports the difference since it was built. A
 * PeakScope reads process-wide atomics that track and untrack update as heap blocks come and go.
 * With VTL_NO_ALLOCATION_COUNTER set, nothing is replaced and PeakScope reports zero.
 */
#include "common/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if !VTL_NO_ALLOCATION_COUNTER

#include <atomic>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/types.h>

extern "C" {
// The C library's direct entry points. Finding these through dlsym could re-enter malloc, since
// dlsym may itself allocate.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

thread_local int depth = 0;
thread_local size_t allocations = 0;
thread_local size_t lockCalls = 0;

// VTL_ABORT_ON_ALLOCATION=1 stops at the first counted allocation, so a
// debugger shows where it came from.
bool abortOnAllocation()
{
    // Read once, at the first counted allocation; changing the variable later has no effect.
    static const bool on = [] {
        const char* v = std::getenv("VTL_ABORT_ON_ALLOCATION");
        return v != nullptr && v[0] == '1';
    }();
    return on;
}

[[maybe_unused]] inline void note()
{
    if (depth > 0) {
        ++allocations;
        if (abortOnAllocation())
            std::abort();
    }
}

// Heap bytes in use, tracked only while a PeakScope is alive.
std::atomic<int> peakScopes{0};
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakLive{0};

inline void track(void* p)
{
    if (p == nullptr || peakScopes.load(std::memory_order_relaxed) == 0)
        return;
    // fetch_add returns the total before the addition, so the size is added again to get the new
    // one. The usable size, not the requested one, is counted because untrack can ask for the same
    // figure later.
    const long long now = liveBytes.fetch_add((long long)malloc_usable_size(p), std::memory_order_relaxed)
        + (long long)malloc_usable_size(p);
    long long seen = peakLive.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends once this thread stores its total or
    // another has stored one at least as high.
    while (now > seen && !peakLive.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

inline void untrack(void* p)
{
    if (p != nullptr && peakScopes.load(std::memory_order_relaxed) != 0)
        liveBytes.fetch_sub((long long)malloc_usable_size(p), std::memory_order_relaxed);
}

inline void noteLock()
{
    if (depth > 0)
        ++lockCalls;
}

// The C library's own function of that name, looked up once without a
// static guard (a guard could itself take a mutex).
template <typename Fn>
Fn next(std::atomic<Fn>& cache, const char* name)
{
    Fn f = cache.load(std::memory_order_acquire);
    if (f == nullptr) {
        // RTLD_NEXT skips this definition; a plain lookup could return the wrapper itself and
        // recurse. Threads racing here store the same pointer.
        f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        cache.store(f, std::memory_order_release);
    }
    return f;
}

using MutexFn = int (*)(pthread_mutex_t*);
using RwFn = int (*)(pthread_rwlock_t*);
std::atomic<MutexFn> realMutexLock{nullptr};
std::atomic<MutexFn> realMutexTrylock{nullptr};
std::atomic<RwFn> realRdlock{nullptr};
std::atomic<RwFn> realWrlock{nullptr};
using MmapFn = void* (*)(void*, size_t, int, int, int, off_t);
std::atomic<MmapFn> realMmap{nullptr};

} // namespace

namespace vtl::test {

// The totals are never reset, so scopes can nest: if the outer starts at 5 and the inner at 7, one
// more allocation gives 3 and 1. Read a scope on the thread that made it, as the totals are
// thread-local.
AllocationScope::AllocationScope() : start_(allocations), lockStart_(lockCalls)
{
    ++depth;
}
AllocationScope::~AllocationScope()
{
    --depth;
}
size_t AllocationScope::count() const
{
    return allocations - start_;
}
size_t AllocationScope::locks() const
{
    return lockCalls - lockStart_;
}

PeakScope::PeakScope() : start_(liveBytes.load())
{
    peakLive.store(start_);
    peakScopes.fetch_add(1);
}
PeakScope::~PeakScope()
{
    peakScopes.fetch_sub(1);
}
size_t PeakScope::peakBytes() const
{
    // Signed, because freeing older blocks can take the total below the start: freeing 1000 bytes
    // and then allocating 600 leaves -400, and the peak growth stays 0.
    const long long grown = peakLive.load() - start_;
    return grown > 0 ? size_t(grown) : 0;
}

} // namespace vtl::test

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* m) noexcept
{
    noteLock();
    return next(realMutexLock, "pthread_mutex_lock")(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m) noexcept
{
    // Counted before the attempt, so a try that finds the mutex busy counts too.
    noteLock();
    return next(realMutexTrylock, "pthread_mutex_trylock")(m);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l) noexcept
{
    noteLock();
    return next(realRdlock, "pthread_rwlock_rdlock")(l);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l) noexcept
{
    noteLock();
    return next(realWrlock, "pthread_rwlock_wrlock")(l);
}

} // extern "C"

extern "C" {

void* malloc(size_t size)
{
    note();
    void* p = __libc_malloc(size);
    track(p);
    return p;
}

void* calloc(size_t n, size_t size)
{
    note();
    void* p = __libc_calloc(n, size);
    track(p);
    return p;
}

void* realloc(void* p, size_t size)
{
    note();
    // The old block's size must be read before the call, which may release it.
    untrack(p);
    void* q = __libc_realloc(p, size);
    // On failure the old block is still allocated, so it is added back; a null result for size 0
    // adds nothing.
    track(q != nullptr ? q : (size == 0 ? nullptr : p));
    return q;
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    note();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    track(p);
    *out = p;
    return 0;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    note();
    void* p = __libc_memalign(alignment, size);
    track(p);
    return p;
}

// Pages mapped by the program (the C library's own mappings for the heap do
// not come through here; its allocation functions are counted above).
void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) noexcept
{
    note();
    return next(realMmap, "mmap")(addr, length, prot, flags, fd, offset);
}

void free(void* p)
{
    // Must come before the release, as the size is read from the live block.
    untrack(p);
    __libc_free(p);
}

} // extern "C"

void* operator new(size_t size)
{
    note();
    // Calls the C library directly, since going through malloc above would count the request
    // twice. Zero bytes becomes one, so null can only mean failure.
    if (void* p = __libc_malloc(size == 0 ? 1 : size)) {
        track(p);
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    // Forwards without a note of its own, so an array counts once.
    return operator new(size);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    note();
    if (void* p = __libc_memalign(size_t(alignment), size == 0 ? 1 : size)) {
        track(p);
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}
void operator delete(void* p) noexcept
{
    untrack(p);
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    untrack(p);
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept
{
    untrack(p);
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    untrack(p);
    __libc_free(p);
}
// Aligned blocks come from the same heap, so __libc_free takes them and the alignment is not
// needed.
void operator delete(void* p, std::align_val_t) noexcept
{
    untrack(p);
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    untrack(p);
    __libc_free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    untrack(p);
    __libc_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    untrack(p);
    __libc_free(p);
}

#else

namespace vtl::test {

PeakScope::PeakScope() : start_(0)
{
}
PeakScope::~PeakScope() = default;
size_t PeakScope::peakBytes() const
{
    return 0;
}

} // namespace vtl::test

#endif
