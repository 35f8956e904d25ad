/*
 * Parks a state block under a mutex and a program number in one atomic word, then gives them out
 * as a snapshot for a later clear() or applies them itself. Each store to the word, clearing
 * included, raises the count in its high half, so a compare-exchange against an earlier word fails
 * once a newer call has come in. The two free functions at the end decide which thread applies a
 * call.
 */
#include "plugin/HostCalls.h"

#include <pthread.h>
#include <sched.h>

#if __APPLE__
#include <mach/mach.h>
#include <mach/thread_policy.h>
#endif

#include <utility>

namespace vtl::plugin {

void HostCalls::parkState(const void* data, int size)
{
    // The copy is made before the lock; the old block is freed after it.
    auto block = std::make_shared<const juce::MemoryBlock>(data, data != nullptr && size > 0 ? size_t(size) : 0);
    std::shared_ptr<const juce::MemoryBlock> old;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        old = std::exchange(state_, std::move(block));
        // Done under the mutex so that pending() can't pair the new block with the program it
        // drops.
        storeProgram(-1);
    }
}

void HostCalls::storeProgram(int program)
{
    uint64_t word = word_.load(std::memory_order_relaxed);
    uint64_t next = 0;
    do {
        // The uint32_t cast keeps -1 from sign-extending over the count. Program 5 stored after
        // count 2 gives 3 in the high half and 5 in the low. A failed exchange reloads `word`, so
        // the count is taken afresh.
        next = ((word >> 32) + 1) << 32 | uint32_t(program);
    } while (!word_.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_relaxed));
}

void HostCalls::parkProgram(int program)
{
    storeProgram(program);
}

HostCalls::Pending HostCalls::pending() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t word = word_.load(std::memory_order_acquire);
    return {state_, programOf(word), word};
}

void HostCalls::clear(const Pending& calls)
{
    std::shared_ptr<const juce::MemoryBlock> old;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Compared by address, so a newer block with the same bytes still counts as another call
        // and stays.
        if (calls.state != nullptr && state_ == calls.state)
            old = std::exchange(state_, nullptr);
    }
    uint64_t word = calls.programWord;
    if (calls.program >= 0)
        word_.compare_exchange_strong(word, ((word >> 32) + 1) << 32 | uint32_t(-1), std::memory_order_acq_rel);
}

void HostCalls::apply(const std::function<void(const juce::MemoryBlock&)>& applyState,
                      const std::function<void(int)>& loadProgram)
{
    std::shared_ptr<const juce::MemoryBlock> state;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        state = state_;
    }
    if (state != nullptr) {
        applyState(*state);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == state)
            state_.reset(); // `state` still holds the block: it is freed after the lock
    }

    // Read only after the state was applied: a state parked during that time has already dropped
    // the older program, and a program parked then is loaded here.
    uint64_t word = word_.load(std::memory_order_acquire);
    if (programOf(word) >= 0) {
        loadProgram(programOf(word));
        word_.compare_exchange_strong(word, ((word >> 32) + 1) << 32 | uint32_t(-1), std::memory_order_acq_rel);
    }
}

bool appliesOnCaller(bool processorOffline, bool realtimePolicy)
{
    return processorOffline || !realtimePolicy;
}

bool callerHasRealtimePolicy()
{
#if __APPLE__
    // The system's audio threads run under the time-constraint policy. Asked
    // for the thread's own setting, the kernel answers with the defaults
    // (get_default set) when the thread has none.
    thread_time_constraint_policy_data_t constraint{};
    mach_msg_type_number_t count = THREAD_TIME_CONSTRAINT_POLICY_COUNT;
    boolean_t defaults = FALSE;
    if (thread_policy_get(pthread_mach_thread_np(pthread_self()), THREAD_TIME_CONSTRAINT_POLICY,
                          reinterpret_cast<thread_policy_t>(&constraint), &count, &defaults)
            == KERN_SUCCESS
        && !defaults)
        return true;
#endif
    int policy = 0;
    sched_param param{};
    // A failed query counts as not real-time.
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return false;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

} // namespace vtl::plugin
