#pragma once

#include <cstddef>

namespace vtl::platform {

// A block of floats that starts zeroed, taken in pages of its own from the
// operating system and resident before `allocate` returns: the page faults
// are paid on the calling (message) thread, never where the block is first
// written, and the zeroing is the system's, done once. Transparent huge
// pages are asked for where the system offers them (a 2 MB page is one
// fault instead of 512). Move-only; frees its pages when destroyed.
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

private:
    float* floats = nullptr;
    size_t count_ = 0;
    size_t bytes = 0; // mapped length
};

} // namespace vtl::platform
