/*
 * Hands out zero-filled float arrays whose pages are already resident, and keeps a process-wide
 * tally of the bytes they take. Allocation drops the old block, then maps whole pages or falls
 * back to calloc, and `mapped` records which it was so that release gives the memory back the same
 * way. `bytes` must stay the exact length obtained, since munmap and the tally both use it.
 */
#include "platform/ZeroedBlock.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#define VTL_MAPPED_PAGES 1
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vtl::platform {

namespace {

// Only a running total: no other data is published through it, so relaxed ordering is enough.
std::atomic<size_t> held{0};

// Writes a zero into every page: each fault maps a zeroed page.
void touchPages(char* p, size_t bytes, size_t page) noexcept
{
    for (size_t at = 0; at < bytes; at += page)
        *static_cast<volatile char*>(p + at) = 0;
}

#if VTL_MAPPED_PAGES
// Zeroed, resident pages of their own for `length` bytes (a multiple of
// `page`), or null.
void* mapPages(size_t length, size_t page) noexcept
{
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    (void)madvise(p, length, MADV_HUGEPAGE);
#endif
    bool populated = false;
#ifdef MADV_POPULATE_WRITE
    populated = madvise(p, length, MADV_POPULATE_WRITE) == 0;
#endif
    // Reached where the populate advice is undefined or refused.
    if (!populated)
        touchPages(static_cast<char*>(p), length, page);
    return p;
}
#endif

} // namespace

ZeroedBlock::ZeroedBlock(ZeroedBlock&& other) noexcept
    : floats(std::exchange(other.floats, nullptr)),
      count_(std::exchange(other.count_, 0)),
      bytes(std::exchange(other.bytes, 0)),
      mapped(std::exchange(other.mapped, false))
{
}

ZeroedBlock& ZeroedBlock::operator=(ZeroedBlock&& other) noexcept
{
    // Without this test, assigning a block to itself would free its memory in release.
    if (this != &other) {
        release();
        floats = std::exchange(other.floats, nullptr);
        count_ = std::exchange(other.count_, 0);
        bytes = std::exchange(other.bytes, 0);
        mapped = std::exchange(other.mapped, false);
    }
    return *this;
}

ZeroedBlock::~ZeroedBlock()
{
    release();
}

void ZeroedBlock::release() noexcept
{
    if (floats != nullptr) {
#if VTL_MAPPED_PAGES
        if (mapped)
            munmap(floats, bytes);
        else
#endif
            std::free(floats);
        held.fetch_sub(bytes, std::memory_order_relaxed);
    }
    floats = nullptr;
    count_ = bytes = 0;
    mapped = false;
}

bool ZeroedBlock::allocate(size_t count)
{
    release();
    if (count == 0)
        return true;
    // Keeps the byte count within half the range of size_t, so neither the multiplication nor the
    // rounding below can wrap.
    if (count > size_t(-1) / sizeof(float) / 2)
        return false;
    void* p = nullptr;
#if VTL_MAPPED_PAGES
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 1000 floats (4000 bytes) take one page and
    // 1025 floats (4100 bytes) take two.
    const size_t length = (count * sizeof(float) + page - 1) / page * page;
    p = mapPages(length, page);
    if (p != nullptr) {
        bytes = length;
        mapped = true;
    }
#endif
    if (p == nullptr) {
        p = std::calloc(count, sizeof(float));
        if (p == nullptr)
            return false;
        bytes = count * sizeof(float);
        touchPages(static_cast<char*>(p), bytes, 4096);
    }
    held.fetch_add(bytes, std::memory_order_relaxed);
    floats = static_cast<float*>(p);
    count_ = count;
    return true;
}

size_t ZeroedBlock::heldBytes() noexcept
{
    return held.load(std::memory_order_relaxed);
}

} // namespace vtl::platform
