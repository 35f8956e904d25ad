#pragma once

// A user-file loader for tests: the real one, held before it decodes one
// path until let go or stopped.
#include "common/WaitUntil.h"
#include "engine/ContentCache.h"
#include "plugin/UserSample.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vtl::test {

// The real loader, held before it decodes `held` until let go or stopped;
// counts the loads of each path and whether one saw its stop.
class HeldDecodes {
public:
    explicit HeldDecodes(std::string held) : held_(std::move(held)) {}

    ContentCache::UserFile load(const std::string& path, const std::atomic<bool>* stop)
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++loads_[path];
            while (path == held_ && !open_ && !stop->load())
                opened_.wait_for(lock, std::chrono::milliseconds(1));
            if (stop->load()) {
                stopped_.push_back(path);
                return ContentCache::UserFile(nullptr, false);
            }
        }
        plugin::UserSampleLoad load = plugin::tryLoadUserSample(path, stop);
        return ContentCache::UserFile(std::move(load.sample), load.lasting);
    }

    void open()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    static bool waitFor(const std::function<bool()>& done) { return waitUntil(done); }
    int loads(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return loads_[path];
    }
    bool stopped(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::count(stopped_.begin(), stopped_.end(), path) > 0;
    }

private:
    const std::string held_;
    std::mutex mutex_;
    std::condition_variable opened_; // stop flags are polled
    std::map<std::string, int> loads_;
    std::vector<std::string> stopped_;
    bool open_ = false;
};

} // namespace vtl::test
