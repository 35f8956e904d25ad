#include "plugin/HostLoader.h"

#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace vtl::plugin {

void HostLoader::start()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_ && !thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void HostLoader::post(std::function<void()> job)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
        return;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void HostLoader::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void HostLoader::run()
{
#if defined(__linux__)
    // Woken by a host call, this thread must not take the core from the
    // caller, which may hold a lock its host's audio thread needs until the
    // call returns: a batch thread never preempts the thread that woke it.
    const sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
#endif
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace vtl::plugin
