#pragma once

#include <cstdint>

namespace vtl {

struct PatchSnapshot;

// When the engine sleeps: once sleep is allowed and outputs and input stayed
// below the quiet level for the hold time, until an event, a request, the
// transport's start or a sounding input wakes it. Audio thread, except
// prepare().
class SleepGate {
public:
    void prepare(double sampleRate) noexcept;
    // Disallowing sleep also wakes and restarts the silence count.
    void setAllowed(bool allowed) noexcept;
    bool allowed() const noexcept { return allowed_; }
    bool sleeping() const noexcept { return sleeping_; }
    int64_t hold() const noexcept { return hold_; }
    bool deckStep() const noexcept { return deckStep_; }
    // The transport played in the last block.
    bool playing() const noexcept { return playing_; }

    // The snapshot's steps: glitches and long-tailed effects hold longer; a
    // Deck step keeps the engine awake.
    void adopt(const PatchSnapshot& snapshot, double sampleRate) noexcept;
    // Whether the block wakes the engine: `wake` already, the transport's
    // start, or n frames of input (inLeft may be null) above the quiet level.
    bool wakes(bool wake, bool playing, const float* inLeft, const float* inRight, int n) noexcept;
    // True while asleep and not woken; a woken engine restarts the count.
    bool stayAsleep(bool wake) noexcept;
    // After a rendered block that nothing keeps awake: silent outputs and
    // input (inLeft may be null) count towards sleep.
    void count(const float* outLeft, const float* outRight, const float* inLeft, const float* inRight, int n) noexcept;
    // Something sounds or waits: the silence count starts again.
    void restart() noexcept { silent_ = 0; }

private:
    bool allowed_ = false;
    bool sleeping_ = false;
    int64_t silent_ = 0;
    int64_t hold_ = 48000;
    bool playing_ = false;
    bool deckStep_ = false;
};

} // namespace vtl
