#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vtl {

// The last 4096 mono output samples ((L + R) / 2) for the spectrum view.
// One writer (the audio thread) appends and publishes the new count with
// release order; any number of readers copy the newest samples. A reader may
// see samples the writer overwrites meanwhile: display only. Samples are
// relaxed atomics so that such overlap is not a data race.
class SpectrumTap {
public:
    static constexpr int kSize = 4096;

    SpectrumTap() = default;
    SpectrumTap(const SpectrumTap&) = delete;
    SpectrumTap& operator=(const SpectrumTap&) = delete;

    // The engine's prepare: publishes the rate and restarts the count.
    void prepare(double sampleRate) noexcept;

    // Audio thread: appends (left[i] + right[i]) / 2 for n samples.
    void push(const float* left, const float* right, int n) noexcept;

    // Any thread: writes the min(n, 4096) newest samples to `destination`,
    // oldest first, with zeros standing in for samples not yet written.
    // Returns the count of samples written so far (n <= 0 copies nothing).
    uint64_t copyLatest(float* destination, int n) const noexcept;

    uint64_t count() const noexcept { return count_.load(std::memory_order_acquire); }
    double sampleRate() const noexcept { return sampleRate_.load(std::memory_order_relaxed); }

private:
    std::array<std::atomic<float>, kSize> ring_{};
    std::atomic<uint64_t> count_{0};
    std::atomic<double> sampleRate_{48000.0};
};

} // namespace vtl
