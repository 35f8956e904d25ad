#include "platform/ZeroedBlock.h"

#include <cstdlib>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vtl::platform {

namespace {

// Writes a zero into every page: each fault maps a zeroed page.
void touchPages(char* p, size_t bytes, size_t page) noexcept
{
    for (size_t at = 0; at < bytes; at += page)
        *static_cast<volatile char*>(p + at) = 0;
}

} // namespace

ZeroedBlock::ZeroedBlock(ZeroedBlock&& other) noexcept
    : floats(std::exchange(other.floats, nullptr)),
      count_(std::exchange(other.count_, 0)),
      bytes(std::exchange(other.bytes, 0))
{
}

ZeroedBlock& ZeroedBlock::operator=(ZeroedBlock&& other) noexcept
{
    if (this != &other) {
        release();
        floats = std::exchange(other.floats, nullptr);
        count_ = std::exchange(other.count_, 0);
        bytes = std::exchange(other.bytes, 0);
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
#if defined(__linux__)
        munmap(floats, bytes);
#else
        std::free(floats);
#endif
    }
    floats = nullptr;
    count_ = bytes = 0;
}

bool ZeroedBlock::allocate(size_t count)
{
    release();
    if (count == 0)
        return true;
    if (count > size_t(-1) / sizeof(float) / 2)
        return false;
#if defined(__linux__)
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    const size_t length = (count * sizeof(float) + page - 1) / page * page;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
#ifdef MADV_HUGEPAGE
    (void)madvise(p, length, MADV_HUGEPAGE);
#endif
    bool populated = false;
#ifdef MADV_POPULATE_WRITE
    populated = madvise(p, length, MADV_POPULATE_WRITE) == 0;
#endif
    if (!populated)
        touchPages(static_cast<char*>(p), length, page);
    bytes = length;
#else
    void* p = std::calloc(count, sizeof(float));
    if (p == nullptr)
        return false;
    bytes = count * sizeof(float);
    touchPages(static_cast<char*>(p), bytes, 4096);
#endif
    floats = static_cast<float*>(p);
    count_ = count;
    return true;
}

} // namespace vtl::platform
