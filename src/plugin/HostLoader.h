#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vtl::plugin {

// A thread of the processor's own that makes host loads sound away from the
// thread of the host call that asked for them, one at a time in the order
// they were posted. Never used by the audio thread.
class HostLoader {
public:
    HostLoader() = default;
    ~HostLoader() { stop(); }
    HostLoader(const HostLoader&) = delete;
    HostLoader& operator=(const HostLoader&) = delete;

    // Any thread: starts the loader thread unless it runs (or was stopped).
    void start();
    // Any thread: runs `job` on the loader thread (started if need be).
    void post(std::function<void()> job);
    // Waits for the job that runs; those still queued are dropped. Posting
    // afterwards runs nothing.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vtl::plugin
