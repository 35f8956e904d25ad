#pragma once

#include "plugin/PatchModel.h"

#include <thread>

namespace vtl::plugin {

// The content thread "Vantile content": one request slot (a newer request
// replaces one that is still waiting) and one result slot. It resolves
// through the content cache outside every lock of the model and hands the
// result back through the model's asynchronous update. It is started by the
// first request and never killed. The cache, the stop flag, both slots and
// the user files refused are held with the thread, so that the model never
// has to wait for it without limit: stop() asks it to exit and waits a short
// while; when an item still runs on (a decode or an analysis), the thread
// finishes that item on its own, frees what it holds and leaves, without
// touching the model again.
class PatchModel::Loader {
public:
    Loader(PatchModel& model);
    ~Loader(); // stop()
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Message thread.
    void post(std::string key, std::vector<float> values, std::shared_ptr<const PatchData> patch, double sampleRate);
    // Message thread: the newest result and the key it was resolved for,
    // when one is waiting.
    bool takeResult(ContentSet& out, std::string& key);
    // Returns within kStopWaitSeconds.
    void stop();

    // Any thread.
    ContentCache& cache();
    const std::atomic<bool>& stopFlag() const;
    // Any thread: the user files refused since the last call, oldest first.
    std::vector<std::string> takeRefusals();

    // How long stop() waits for an item to end before it leaves the thread
    // to finish on its own.
    static constexpr double kStopWaitSeconds = 0.05;

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace vtl::plugin
