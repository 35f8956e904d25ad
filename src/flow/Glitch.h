#pragma once

#include "core/Counts.h"
#include "core/HostTime.h"
#include "flow/GlitchData.h"

#include <cstdint>
#include <memory>

namespace vtl::flow {

// The history and capture buffers of one Glitch (about 3.8 MB at 48 kHz),
// kept apart so that an engine can have them made where allocating is
// allowed (with the patch that first uses the module) and only bind them on
// the audio thread.
struct GlitchMemory;
// Buffers for `sampleRate` as prepare() sizes them. Allocates.
std::shared_ptr<GlitchMemory> makeGlitchMemory(double sampleRate);

// The glitch module: records what passes through it and, on grid steps
// chosen by chance or a seed, replaces it for a while with one of eight
// effects (0 Repeat, 1 Reverse, 2 Tape Stop, 3 Gate, 4 Pitch, 5 Crush,
// 6 Freeze, 7 Scatter). Construction and prepare() allocate; everything else
// runs on the audio thread without locks or allocation.
class Glitch {
public:
    static constexpr int kParams = 83;
    static constexpr int kEffects = kNumGlitchEffects;

    struct Impl;

    // Written by process(), read by the engine to publish them.
    int32_t playingEffect = -1; // effect of the event in progress, -1 when none
    int32_t loopStep = 0;       // latest grid step within the loop
    int32_t loopLength = 8;     // loop length in steps in force
    int32_t playingSlot = 0;    // slot whose values play
    int32_t fireCount = 0;      // fires since the last reset
    int32_t stepCount = 0;      // new grid steps since the last reset
    bool droppedNow = false;    // the event in progress is a silent drop

    Glitch();
    ~Glitch();
    Glitch(const Glitch&) = delete;
    Glitch& operator=(const Glitch&) = delete;

    // Sizes the 6 s history and the 4 s capture buffer for the rate, then
    // resets. The block size is not needed. Without `ownMemory` the Glitch
    // holds no buffers until useMemory() hands it some.
    void prepare(double sampleRate, int maxBlock, bool ownMemory = true);
    void reset() noexcept;
    // reset(), and the rest of the running state as in a new module, so that
    // what follows plays as from a new instance. Never allocates.
    void restart() noexcept;
    // Audio thread: the buffers to run with from now on, owned by the caller
    // and kept alive while in use; null, or buffers made for another rate
    // than the prepared one, leave the Glitch without: process() then passes
    // its input through. Other buffers than the ones in use reset the module.
    void useMemory(GlitchMemory* memory) noexcept;
    bool hasMemory() const noexcept;
    // Places the clock `samples` into the recording (tests and tools).
    void debugSetClock(int64_t samples, double samplesPerQuarter) noexcept;

    // Processes one sub-block in place: `values` holds the instance's 83
    // parameter values, `time` the host time at the first frame.
    void process(const float* values, const GlitchData& data, float* left, float* right, int frames,
                 const HostTime& time) noexcept;

    const Impl& state() const noexcept { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Playback speed of the "time" setting t (0..1): nine fixed speeds from 1/4
// to 4, or a continuous 1/4 .. 4 in smooth mode.
float timeFactor(float t, bool smooth) noexcept;

} // namespace vtl::flow
