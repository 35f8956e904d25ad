#pragma once

#include "platform/ZeroedBlock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vtl::deck {

// Keeps the last N seconds of one stereo source in memory. The audio thread
// writes without locking or allocating; the servicing thread (the 30 Hz
// timer) hands it 2 MiB chunks ahead of time and takes them back when
// recording is switched off. Silence longer than the hold is not stored but
// remembered as a gap, so the capacity counts stored frames, not time.
//
// Threads: prepare() and the destructor while no write() can run; write() and
// adopt() on the audio thread; service() and the readers on the servicing thread, or
// under the lock it holds while it services (service() frees chunks).
class ChunkRing {
public:
    static constexpr int kChunkShift = 18;
    static constexpr int64_t kChunkFrames = int64_t(1) << kChunkShift; // stereo frames per chunk
    static constexpr int kGapRecords = 1024;
    static constexpr float kSilence = 1e-6f; // a frame at or below this on both sides is silent
    static constexpr float kTrim = 1e-4f;    // a copy starts at the first frame above this

    struct Gap {
        int64_t position = 0; // the stored frame that follows the gap
        int64_t length = 0;   // frames skipped before it
    };

    ChunkRing() = default;
    ~ChunkRing();
    ChunkRing(const ChunkRing&) = delete;
    ChunkRing& operator=(const ChunkRing&) = delete;

    // Discards everything, sizes the ring for `seconds` (at least 0.1 s) of
    // stored audio and allocates the first chunk unless told not to (the
    // first service() then does). A rate not above 0 gives 48000.
    void prepare(double sampleRate, double seconds, double holdSeconds, bool firstChunk = true);
    // Records n frames. A null left records silence on the left; a null right
    // records the left on the right. Returns the number of chunks it began.
    int write(const float* left, const float* right, int n) noexcept;
    // Audio thread: takes `chunk` (kChunkFrames stereo frames, owned by the
    // caller) as its first chunk when the writer is still in it and it has
    // none. The caller keeps the memory alive while holds() says so.
    bool adopt(float* chunk) noexcept;
    // Whether the chunk table points at `chunk`.
    bool holds(const float* chunk) const noexcept;
    // Enabled: allocates the chunks the writer needs next and returns how
    // many (0 to 2). Disabled: the servicing side of the switch-off; returns
    // minus the number of chunks freed, or 0.
    int service(bool enabled);
    // The audio side of the switch-off: asks the servicing side to clear.
    void requestClear() noexcept;
    // Replaces both vectors with the stored audio covering up to `seconds` of
    // source time, from its first frame above the trim level; returns the
    // frame count.
    int64_t copyLast(double seconds, std::vector<float>& left, std::vector<float>& right) const;
    // Frees every chunk at once and resets the write side, bypassing the
    // switch-off: only while no write() can run.
    void release();

    bool prepared() const noexcept { return slots_ > 0; }
    double sampleRate() const noexcept { return rate_; }
    int64_t capacity() const noexcept { return capacity_; }
    int32_t slots() const noexcept { return slots_; }
    int32_t allocatedChunks() const noexcept { return allocated_.load(std::memory_order_acquire); }
    int64_t position() const noexcept { return published_.load(std::memory_order_acquire); }
    int64_t lastLoud() const noexcept { return lastLoud_.load(std::memory_order_relaxed); }
    int64_t gapCount() const noexcept { return gapCount_.load(std::memory_order_acquire); }
    // The gap record `i` (0 = the oldest still held).
    Gap gap(int64_t i) const noexcept;
    int64_t droppedFrames() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    // Memory held: the chunks plus the table.
    int64_t bytesAllocated() const noexcept;

private:
    void resetWriteSide() noexcept;
    // Writes the record of the pending gap, if any, ending at the write position.
    void recordGap() noexcept;
    void freeAll();
    bool allocateSlot(int64_t chunk);
    const float* chunkAt(int64_t position) const noexcept;

    double rate_ = 48000.0;
    int64_t capacity_ = 0;
    int64_t hold_ = 0;
    int32_t slots_ = 0;
    std::unique_ptr<std::atomic<float*>[]> table_;
    std::vector<platform::ZeroedBlock> storage_;
    std::atomic<int32_t> allocated_{0};
    bool enabledAtService_ = true;
    std::atomic<int32_t> clearGeneration_{0};
    std::atomic<int32_t> clearAck_{0};
    std::atomic<int32_t> clearState_{0}; // 0 idle, 1 requested, 2 clearing

    int64_t writePos_ = 0;
    int64_t silentRun_ = 1;
    int64_t pendingGap_ = 0;
    // Gap records as (position, length) pairs, written round-robin; relaxed
    // atomics, as a reader may meet the oldest being overwritten.
    std::array<std::atomic<int64_t>, 2 * kGapRecords> gaps_{};
    std::atomic<int64_t> published_{0};
    std::atomic<int64_t> trailingGap_{0};
    std::atomic<int64_t> lastLoud_{-1};
    std::atomic<int64_t> gapCount_{0};
    std::atomic<int64_t> dropped_{0};
};

} // namespace vtl::deck
