#pragma once

#include "platform/ZeroedBlock.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vtl::chop {

// The first chunk of each of the four stem rings, made where allocating is
// allowed (with the patch whose graph first runs the sampler) and handed to
// the audio thread with that patch, so that the stems' first frames never
// wait for the servicing thread.
struct StemChunks {
    std::array<platform::ZeroedBlock, 4> chunks; // one per layer, resident; empty when out of memory
};
// Allocates.
std::shared_ptr<StemChunks> makeStemChunks();

// Records each of the four sampler layers' stereo output into its own chunk
// ring (layers A to D), so a layer just played can be taken out afterwards.
// One switch turns all four on or off.
//
// Threads: prepare() while no push() runs; push() on the audio thread;
// service() and the readers on the servicing thread or under the lock it
// holds while servicing; setEnabled() from the audio thread.
class LayerStems {
public:
    static constexpr int kLayers = 4;
    static constexpr double kHoldSeconds = 2.0;

    struct Impl;

    LayerStems();
    ~LayerStems();
    LayerStems(const LayerStems&) = delete;
    LayerStems& operator=(const LayerStems&) = delete;

    // Fresh rings of `seconds` each (everything recorded is discarded); the
    // switch keeps its state. Without `ahead` the rings get no memory for
    // audio until push() hands them first chunks, or service() finds that
    // push() has run (loud audio pushed before that is dropped), so a caller
    // that pushes only while a sampler plays keeps the memory of an unused
    // sampler free.
    void prepare(double sampleRate, double seconds, bool ahead = true);
    // Layer i's channels into ring i; either array may be null. While
    // switched off it asks the servicing side to free the memory instead.
    // Rings still without their first chunk take those of `first` (if any),
    // which the stems then keep until no ring holds them. Returns the number
    // of chunks begun.
    int push(const float* const* left, const float* const* right, int n) noexcept;
    int push(const float* const* left, const float* const* right, int n,
             const std::shared_ptr<StemChunks>& first) noexcept;
    // Allocates ahead (switched on) or frees (switched off); the sum of the
    // rings' results. Lets go of the chunks taken from push() once every
    // ring has freed them.
    int service();
    void setEnabled(bool on) noexcept;
    bool enabled() const noexcept;

    // Whether a non-silent frame of `layer` is still inside its window.
    bool hasAudio(int layer) const noexcept;
    int64_t copyLast(int layer, double seconds, std::vector<float>& left, std::vector<float>& right) const;
    int64_t droppedFrames() const noexcept;
    int64_t bytesAllocated() const noexcept;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace vtl::chop
