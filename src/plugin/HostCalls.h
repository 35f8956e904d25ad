#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vtl::plugin {

// Host calls that arrive off the message thread (a saved state, a program
// change) wait here until the message thread applies them: the state block
// under a short mutex, the program number in an atomic (-1 none). A
// real-time thread only copies the block before the lock and swaps a shared
// pointer under it, or stores the program; it never waits for anything else.
class HostCalls {
public:
    struct Pending {
        std::shared_ptr<const juce::MemoryBlock> state;
        int program = -1;
    };

    // Any thread. A copy of the block (empty for a negative size) replaces any
    // parked state; a new state drops a parked program.
    void parkState(const void* data, int size);
    // Any thread. Leaves a parked state in place: both are applied, the state first.
    void parkProgram(int program);
    // Message thread, for a call made there: drops whatever is parked.
    void dropAll();

    int pendingProgram() const { return program_.load(std::memory_order_acquire); }
    // Both, read together under the mutex.
    Pending pending() const;

    // Message thread. Applies the parked state (outside the lock), then the
    // parked program. Each is cleared only when nothing newer replaced it
    // meanwhile, so a call that arrives during the apply stays pending.
    void apply(const std::function<void(const juce::MemoryBlock&)>& applyState,
               const std::function<void(int)>& loadProgram);

private:
    mutable std::mutex mutex_; // guards state_ only
    std::shared_ptr<const juce::MemoryBlock> state_;
    std::atomic<int32_t> program_{-1};
};

// The thread a host call comes from, as the processor's block rings know it.
enum class CallerThread {
    Unknown,  // never seen rendering
    Realtime, // seen rendering in real-time mode
    Offline,  // seen rendering in offline mode
};

// Whether a host call may wait for the message thread: never from a thread
// seen rendering in real time, always from one seen rendering offline, and
// otherwise unless the processor renders in real time and the thread runs
// under a real-time scheduling policy.
bool mayWaitForMessageThread(CallerThread caller, bool processorOffline, bool realtimePolicy);

// Whether the calling thread's scheduling policy is a real-time one
// (SCHED_FIFO or SCHED_RR).
bool callerHasRealtimePolicy();

// Posts `call` to the message thread and waits for it at most `waitMs`
// milliseconds (negative: without limit). On the message thread the call runs
// at once. False when it cannot be posted (no message manager, or its loop is
// shutting down) or has not run by the end of the wait; a posted call still
// runs later, so it must keep alive what it uses.
bool callOnMessageThread(std::function<void()> call, double waitMs);

} // namespace vtl::plugin
