/*
 * Gives threaded tests a loader they can stall and observe. load() logs its path and returns a
 * short constant sample, while another thread steers it; one mutex guards the log and the hold
 * state. Call hold() before the load that should block, then waitFor() that path, then release().
 */
#pragma once

#include "content/SampleData.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vtl::test {

// A user-file loader that records the paths it is asked for and can hold the
// content thread inside one of them until released.
class FakeUserFiles {
public:
    std::shared_ptr<const SampleData> load(const std::string& path)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        paths_.push_back(path);
        // Announced before any blocking, so waitFor() can return while this call is still held.
        entered_.notify_all();
        if (path == hold_)
            released_.wait(lock, [this] { return !holding_; });
        if (delayMs_ > 0) {
            // The sleep runs without the mutex, so other threads can still log, query or release.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            lock.lock();
        }
        auto s = std::make_shared<SampleData>();
        s->name = path;
        s->numFrames = 4;
        s->left.assign(4, 0.5f);
        return s;
    }

    void hold(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        hold_ = path;
        holding_ = true;
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        released_.notify_all();
    }
    void delay(int ms) { delayMs_ = ms; }
    bool waitFor(const std::string& path)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A path already logged counts, so a late call returns at once; the result is false after
        // 30 seconds.
        return entered_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return std::find(paths_.begin(), paths_.end(), path) != paths_.end(); });
    }
    std::vector<std::string> paths() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable entered_, released_;
    std::vector<std::string> paths_;
    std::string hold_;
    bool holding_ = false;
    int delayMs_ = 0;
};

} // namespace vtl::test
