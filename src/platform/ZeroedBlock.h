#pragma once

#include <cstddef>

namespace vtl::platform {

// A block of floats that starts zeroed, taken in pages of its own from the
// operating system and resident before `allocate` returns: the page faults
// are paid on the calling (message) thread, never where the block is first
// written, and the zeroing is the system's, done once. Freeing the block
// unmaps its pages, so the memory goes back to the system at once rather
// than to the allocator's heap (which a host rarely trims). Transparent huge
// pages are asked for where the system offers them (a 2 MB page is one
// fault instead of 512). Where no pages can be mapped (a system without
// mmap, or the process's mapping limit reached) the block comes from the
// heap instead. Move-only; frees its memory when destroyed.
class ZeroedBlock {
public:
    ZeroedBlock() = default;
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;
    ZeroedBlock(ZeroedBlock&& other) noexcept;
    ZeroedBlock& operator=(ZeroedBlock&& other) noexcept;
    ~ZeroedBlock();

    // Replaces the block with `count` zeroed floats (none for 0). False, and
    // empty, when the system has no memory for it.
    bool allocate(size_t count);
    void release() noexcept;

    float* data() const noexcept { return floats; }
    size_t size() const noexcept { return count_; }
    float* begin() const noexcept { return floats; }
    float* end() const noexcept { return floats + count_; }
    float& operator[](size_t i) const noexcept { return floats[i]; }

    // Bytes held by every block of the process (whole pages where mapped),
    // for memory measurements that also read the heap.
    static size_t heldBytes() noexcept;

private:
    float* floats = nullptr;
    size_t count_ = 0;
    size_t bytes = 0;    // length held
    bool mapped = false; // pages of its own, else the heap's
};

} // namespace vtl::platform
