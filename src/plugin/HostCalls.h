#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vtl::plugin {

// Host calls that arrive off the message thread (a saved state, a program
// change) stay parked here until they sound: made so by a host thread that
// applies them itself, or left to the message thread. The state block is
// kept under a short mutex, the program number in an atomic (-1 none) beside
// a count of program calls. A real-time thread only copies the block before
// the lock and swaps a shared pointer under it, or stores the program; it
// never waits for anything else.
class HostCalls {
public:
    struct Pending {
        std::shared_ptr<const juce::MemoryBlock> state;
        int program = -1;
        uint64_t programWord = 0; // the program with the count of program calls

        // The same calls: the same block and the same program call.
        bool same(const Pending& other) const { return state == other.state && programWord == other.programWord; }
        bool empty() const { return state == nullptr && program < 0; }
    };

    // Any thread. A copy of the block (empty for a negative size) replaces any
    // parked state; a new state drops a parked program.
    void parkState(const void* data, int size);
    // Any thread. Leaves a parked state in place: both are applied, the state first.
    void parkProgram(int program);

    int pendingProgram() const { return programOf(word_.load(std::memory_order_acquire)); }
    // Both, read together under the mutex.
    Pending pending() const;
    // Clears what of `calls` is still parked; a call that replaced it stays.
    void clear(const Pending& calls);

    // Message thread. Applies the parked state (outside the lock), then the
    // parked program. Each is cleared only when nothing newer replaced it
    // meanwhile, so a call that arrives during the apply stays pending.
    void apply(const std::function<void(const juce::MemoryBlock&)>& applyState,
               const std::function<void(int)>& loadProgram);

private:
    static int programOf(uint64_t word) { return int(int32_t(uint32_t(word))); }
    // Stores `program` with the next count, lock-free.
    void storeProgram(int program);

    mutable std::mutex mutex_; // guards state_ only
    std::shared_ptr<const juce::MemoryBlock> state_;
    // Low 32 bits the program (-1 none), high 32 bits counting every store,
    // so that a program chosen again is told from the one already applied.
    std::atomic<uint64_t> word_{uint32_t(-1)};
};

// Whether a host call is applied on the calling thread (the snapshot built
// and published there) rather than left parked for the message thread: always
// while the processor renders offline, and otherwise unless the thread runs
// under a real-time scheduling policy. A thread seen rendering (in either
// mode) without such a policy is a host thread that also renders, between
// its blocks: it applies the call, so that the next block it renders plays it.
bool appliesOnCaller(bool processorOffline, bool realtimePolicy);

// Whether the calling thread's scheduling policy is a real-time one
// (SCHED_FIFO or SCHED_RR; on macOS also the time-constraint policy).
bool callerHasRealtimePolicy();

} // namespace vtl::plugin
