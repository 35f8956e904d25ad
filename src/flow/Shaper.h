#pragma once

#include "core/Counts.h"
#include "core/HostTime.h"
#include "flow/ShaperData.h"

#include <cstdint>
#include <memory>

namespace vtl::flow {

// The delay memories of one Shaper (about 7 MB at 48 kHz), kept apart so
// that an engine can have them made where allocating is allowed (with the
// patch that first uses the module) and only bind them on the audio thread.
struct ShaperMemory;
// Memories for `sampleRate` (a rate not above 0 counts as 48 kHz). Allocates.
std::shared_ptr<ShaperMemory> makeShaperMemory(double sampleRate);

// One Shaper instance: eight drawn lanes, each a cyclic control signal that
// drives one lane effect on the stereo bus, run in series and mixed with the
// dry input. The engine owns four.
//
// Threads: construction, prepare() and destruction run while no audio runs;
// every other member runs on the audio thread and never locks or allocates.
class Shaper {
public:
    static constexpr int kParams = 162;
    static constexpr int kLanes = kNumShaperLanes;
    static constexpr int kLaneParams = 20;
    static constexpr int kMaxNotes = 32;

    // Positions in the instance's block: module rows, then lane k's field f
    // at 2 + 20 k + f.
    enum Param : int { On = 0, Mix = 1, FirstLane = 2 };
    enum LaneParam : int {
        Kind,
        LaneOn,
        Depth,
        Smooth,
        Tension,
        Floor,
        Phase,
        Swing,
        Blend,
        K1,
        K2,
        K3,
        K4,
        M1,
        M2,
        Type,
        Rate,
        Grid,
        Trig,
        Sense
    };
    enum Trigger : int { Sync = 0, Free = 1, Audio = 2, Midi = 3 };

    struct Impl;

    Shaper();
    ~Shaper();
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;

    // Sizes every memory for the rate (a rate not above 0 counts as 48 kHz),
    // bakes the default tables, then resets. Allocates. Without `ownMemory`
    // the Shaper holds no delay memories until useMemory() hands it some.
    void prepare(double sampleRate, int maxBlock, bool ownMemory = true);
    // Audio thread: the delay memories to run with from now on, owned by the
    // caller and kept alive while in use; null, or memories made for another
    // rate than the prepared one, leave the Shaper without: process() then
    // passes its input through. Other memories than the ones in use reset
    // the module.
    void useMemory(ShaperMemory* memory) noexcept;
    bool hasMemory() const noexcept;
    // Back to silence: clocks, envelopes, memories and kernel state.
    void reset() noexcept;

    // A note start at `offset` frames into the next process() call; at most
    // 32 are kept per call, negative offsets count as 0.
    void noteOn(int offset) noexcept;

    // Processes `frames` samples of the bus in place. `values` points at the
    // instance's 162 parameter values; `time` holds the position of the
    // block's first frame. `dataSerial` names the contents of `data`: a
    // caller that passes the same non-zero serial again promises the same
    // contents (the engine passes its snapshot's sequence number), which
    // spares hashing the lane shapes; 0 hashes them on every call.
    // prepare() must have run.
    void process(const float* values, const ShaperData& data, float* left, float* right, int frames,
                 const HostTime& time, uint64_t dataSerial = 0) noexcept;

    // Display: a lane's cycle phase and smoothed value (0..1); 0 outside 0..7.
    float laneHead(int lane) const noexcept;
    float laneValue(int lane) const noexcept;

    // Places the processor at `samples` on its running count, with every
    // lane's own clock at the matching quarter position.
    void debugSetClock(int64_t samples, double samplesPerQuarter) noexcept;

    int playingSlot = 0;

    // Read access to the running state, for tests.
    const Impl& state() const noexcept { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vtl::flow
