#pragma once

#include "sampler/ChunkRing.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vtl::deck {

// Keeps the most recent stored sound the engine sends to the host (silences
// beyond two seconds are shortened to two), so a phrase just played can be
// taken out afterwards without arming anything.
//
// Threads: prepare() and release() while no push() runs; push() and the
// switch's writes on the audio thread; service() and the readers on the
// servicing thread or under the lock it holds while servicing.
class Capture {
public:
    static constexpr double kHoldSeconds = 2.0;

    // Discards everything captured; a rate not above 0 gives 48000.
    void prepare(double sampleRate, double seconds);
    // The final output of one block; while switched off, asks the servicing
    // side to free the memory instead. Returns the number of chunks begun.
    int push(const float* left, const float* right, int n) noexcept;
    int service();
    // Stored seconds (silence beyond the hold not counted).
    double recordedSeconds() const noexcept;
    int64_t copyLast(double seconds, std::vector<float>& left, std::vector<float>& right) const;
    // Frees everything at once: only while no push() runs.
    void release();

    // The recording switch, on at construction; the engine sets it.
    std::atomic<bool>& recording() noexcept { return enabled_; }
    bool isRecording() const noexcept { return enabled_.load(std::memory_order_acquire); }
    const ChunkRing& ring() const noexcept { return ring_; }

private:
    std::atomic<bool> enabled_{true};
    ChunkRing ring_;
};

} // namespace vtl::deck
