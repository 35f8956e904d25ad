#include "plugin/HostCalls.h"

#include <juce_events/juce_events.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <climits>
#include <cmath>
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
        program_.store(-1, std::memory_order_release);
    }
}

void HostCalls::parkProgram(int program)
{
    program_.store(program, std::memory_order_release);
}

void HostCalls::dropAll()
{
    std::shared_ptr<const juce::MemoryBlock> old;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        old = std::exchange(state_, nullptr);
    }
    program_.store(-1, std::memory_order_release);
}

HostCalls::Pending HostCalls::pending() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return {state_, program_.load(std::memory_order_acquire)};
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

    int program = program_.load(std::memory_order_acquire);
    if (program >= 0) {
        loadProgram(program);
        program_.compare_exchange_strong(program, -1, std::memory_order_acq_rel);
    }
}

bool mayWaitForMessageThread(CallerThread caller, bool processorOffline, bool realtimePolicy)
{
    switch (caller) {
    case CallerThread::Realtime: return false;
    case CallerThread::Offline: return true;
    case CallerThread::Unknown: break;
    }
    return processorOffline || !realtimePolicy;
}

bool callerHasRealtimePolicy()
{
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return false;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

bool callOnMessageThread(std::function<void()> call, double waitMs)
{
    juce::MessageManager* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;
    if (mm->isThisTheMessageThread()) {
        call();
        return true;
    }
    auto done = std::make_shared<juce::WaitableEvent>();
    const bool posted = juce::MessageManager::callAsync([call = std::move(call), done] {
        call();
        done->signal();
    });
    if (!posted)
        return false;
    const int limit = waitMs < 0.0 ? -1 : int(std::ceil(std::min(waitMs, double(INT_MAX))));
    return done->wait(limit);
}

} // namespace vtl::plugin
