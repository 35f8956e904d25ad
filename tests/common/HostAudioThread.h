#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace vtl::test {

// A host's audio thread: runs `block` over and over while `active`, which it
// reads before each block, and nothing while not. A host thread that lowers
// the flag may thus still meet the block in progress, as in a real host.
class HostAudioThread {
public:
    HostAudioThread(std::function<void()> block, bool startActive)
        : active(startActive), block_(std::move(block)), thread_([this] { run(); })
    {
    }
    ~HostAudioThread()
    {
        stop_.store(true);
        thread_.join();
    }
    HostAudioThread(const HostAudioThread&) = delete;
    HostAudioThread& operator=(const HostAudioThread&) = delete;

    std::atomic<bool> active;
    long blocks() const { return blocks_.load(); }

private:
    void run()
    {
        while (!stop_.load()) {
            if (!active.load()) {
                std::this_thread::yield();
                continue;
            }
            block_();
            blocks_.fetch_add(1);
        }
    }

    std::function<void()> block_;
    std::atomic<bool> stop_{false};
    std::atomic<long> blocks_{0};
    std::thread thread_;
};

} // namespace vtl::test
