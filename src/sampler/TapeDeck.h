#pragma once

#include "core/HostTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vtl {
class ParamTable;
}

namespace vtl::deck {

// The looper of the Deck node: played through its "deck_" parameters (rising
// edges of record, play and stop) or the requests below, it records a loop
// of fixed or free length after a bar-aligned count-in, overdubs through a
// darkening filter, plays at a stepped or free speed with a tape stop and
// follows the host's bars. Every pass keeps the previous loop for undo and
// its raw input as a take, in a pool of 4096-frame chunks the servicing
// thread allocates ahead.
//
// Threads: prepare() and reset() while no process() runs; process() on the
// audio thread (no lock, no allocation); service(), requestRecord() and the
// readers (copyLoop, copyTake, takeBpm) on the message thread; the other
// requests and the getters from any thread.
class TapeDeck {
public:
    static constexpr int kChunkFrames = 4096;
    static constexpr int kBuffers = 22;
    static constexpr int kUndoLevels = 10;
    static constexpr int kTakes = 8;

    struct Impl;

    // Display values of the last block; each field is read on its own.
    struct View {
        int32_t state = 0; // 0 idle, 1 counting in, 2 recording, 3 playing
        int32_t takes = 0;
        int32_t undoDepth = 0;
        int32_t countdown = 0;
        float playhead = 0.0f;
        float inputLevel = 0.0f;
        double loopSeconds = 0.0;
    };

    TapeDeck();
    ~TapeDeck();
    TapeDeck(const TapeDeck&) = delete;
    TapeDeck& operator=(const TapeDeck&) = delete;

    // Discards everything and sizes the pool for `seconds` (4 to 240 used);
    // the "deck_" parameters are found in `table`. The block size is not used.
    void prepare(double sampleRate, int blockSize, double seconds, const ParamTable& table);
    // Allocates chunks ahead of the audio thread; returns how many.
    int service();
    // Allocates for a pass at once, then asks for a Record press.
    void requestRecord();
    void requestStop() noexcept;
    void requestPlay() noexcept;
    void requestUndo() noexcept;
    void requestWipe() noexcept;
    // Clears take `take`; a negative index wipes everything.
    void requestClear(int take) noexcept;
    // Empties the deck as a wipe does, keeping the session number.
    void reset() noexcept;

    // Adds the deck's output (loop, overdub monitoring, clicks) to the
    // outputs; the input passes through as it is. `values` is indexed by
    // registry index (null: the registry's defaults); null inputs are
    // silence, a null right input repeats the left.
    void process(const float* values, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n,
                 const HostTime& time) noexcept;

    int32_t state() const noexcept;
    int32_t numTakes() const noexcept;
    int32_t undoDepth() const noexcept;
    int32_t countdown() const noexcept;
    float playhead() const noexcept;
    float inputLevel() const noexcept;
    double loopSeconds() const noexcept;
    View view() const noexcept;
    // "2 bars", "1 beat", ... or "%d ms" for a length in milliseconds or free.
    std::string lengthText() const;

    // Readers: the loop, or take `take` (0 oldest, negative newest) at the
    // deck's current speed. They return the frame count (0 and empty vectors
    // when there is nothing or no consistent copy could be had).
    int copyLoop(std::vector<float>& left, std::vector<float>& right) const;
    int64_t copyTake(int take, std::vector<float>& left, std::vector<float>& right) const;
    double takeBpm(int take) const;
    // "Vantile Deck – Session 3 – Take 2 – 120 BPM – a – b", at most 255
    // bytes, with path separators and control characters of a and b as '-'.
    static std::string takeFileName(int session, int take, double bpm, const std::string& a, const std::string& b);

    int session() const noexcept;
    int64_t droppedFrames() const noexcept;
    int64_t bytesAllocated() const noexcept;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace vtl::deck
