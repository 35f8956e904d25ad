#pragma once

#include "plugin/PatchModel.h"

#include <thread>

namespace vtl::plugin {

// The content thread "Vantile content": one request slot (a newer request
// replaces one that is still waiting; a request claims the user files it
// names until it is resolved, ContentCache::claim) and one result slot. It
// resolves through the content cache outside every lock of the model and
// hands the result back through the model's asynchronous update. It is
// started by the first request and never killed. The cache, the stop flag,
// both slots and the user files refused are held with the thread, so that
// the model never has to wait for it without limit: stop() asks it to exit
// and waits a short while; when an item still runs on (a decode or an
// analysis), the thread finishes that item on its own, frees what it holds
// and leaves, without touching the model again. A file refused for room in
// the budget is refused again without a decoder until the budget has the
// room it needs (takeRoomAppeared) or a load asks for it again
// (forgetRoomRefusals).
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
    // Any thread: the user files refused since the last call, oldest first.
    std::vector<std::string> takeRefusals();
    // Any thread: whether a file refused for room waits for it.
    bool waitingForRoom() const;
    // Any thread: whether the budget now has room for a file refused for
    // room; such files are then loaded again by the next resolve.
    bool takeRoomAppeared();
    // Any thread: the files refused for room are loaded again by the next
    // resolve, room or not; whether there were any.
    bool forgetRoomRefusals();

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
