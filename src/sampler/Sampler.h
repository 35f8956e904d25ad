#pragma once

#include "core/Counts.h"
#include "core/EventList.h"
#include "core/HostTime.h"

#include <cstdint>
#include <memory>

namespace vtl {
class ParamTable;
struct SampleData;
} // namespace vtl

namespace vtl::chop {

struct ChopData;

// Writes the four layer weights of a morph position 0..1 over the layers set
// in `mask` (bit L for layer L): at 0 only the first listed layer sounds, at
// 0.5 all of them, at 1 only the last.
void morphWeights(float morph, unsigned mask, float* weights) noexcept;

// The real-time player of the four-layer chop sampler. The engine owns one,
// prepares and resets it with itself and calls process() on the audio thread
// with the sub-block's events, the patch's chop data and one sample per layer;
// it writes one stereo signal per layer.
//
// Threads: prepare() and reset() run while no process() runs; process() and
// setHostTime() on the audio thread; the requests from any thread; the
// readers from any thread, but not during prepare().
class Sampler {
public:
    static constexpr int kVoices = 40;
    static constexpr int kSounding = 32; // a start beyond this many fades the oldest
    static constexpr int kSegment = 64;  // longest run of frames between events

    struct Impl;

    Sampler();
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // Builds a fresh runtime (only the host tempo carries over) and resets it.
    // A rate that is not finite and above 0 gives 48000. The block size is
    // unused. `table` is the registry (vtl::params()): the sampler resolves
    // its parameter indices and takes its defaults from it.
    void prepare(double sampleRate, int blockSize, const ParamTable& table);
    // Stops every voice at once and forgets all playback memory; posted
    // requests stay posted.
    void reset() noexcept;
    // Host tempo, clamped to 1..999 BPM.
    void setHostTime(const HostTime& time) noexcept;

    // Plays layer 0..3 once: its whole In/Out range for chop -1, else slice
    // `chop` in slice mode. A later request replaces one not yet taken.
    void requestAudition(int layer, int chop) noexcept;
    void requestRobinReset() noexcept;
    // Every voice fades out over 3 ms.
    void requestPanic() noexcept;

    // Renders `frames` frames. `values` is indexed by registry index (null:
    // the registry's defaults); `samples` holds 4 entries (null: none);
    // event offsets are relative to this call; null output pointers are
    // skipped. Never allocates or locks.
    void process(const float* values, const ChopData& data, const std::shared_ptr<const SampleData>* samples,
                 const EventList& events, float* const* left, float* const* right, int frames) noexcept;

    // Display values published at the end of each process().
    float playhead(int layer) const noexcept;
    bool layerActive(int layer) const noexcept;
    float layerLevel(int layer, int channel) const noexcept;
    int activeVoices() const noexcept;
    // Voices started since prepare(); read on the audio thread or between calls.
    uint32_t voicesStarted() const noexcept;
    int playingChop(int layer) const noexcept; // -1 while the layer is silent

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace vtl::chop
