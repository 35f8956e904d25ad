#pragma once

#include "plugin/PatchModel.h"

#include <juce_core/juce_core.h>

namespace vtl::plugin {

// The content thread "Vantile content": one request slot (a newer request
// replaces one that is still waiting) and one result slot. It resolves
// through the model's content cache outside every lock of the model and
// hands the result back through the model's asynchronous update. It is
// started by the first request and never killed: stop() asks it to exit,
// content resolution checks that request between items, and stop() waits
// until the thread has left.
class PatchModel::Loader : public juce::Thread {
public:
    explicit Loader(PatchModel& model);
    ~Loader() override;

    // Message thread.
    void post(std::string key, std::vector<float> values, std::shared_ptr<const PatchData> patch, double sampleRate);
    // Message thread: the newest result and the key it was resolved for,
    // when one is waiting.
    bool takeResult(ContentSet& out, std::string& key);
    void stop();

    void run() override;

private:
    PatchModel& model_;
    mutable std::mutex lock_;
    std::string key_;
    std::vector<float> values_;
    std::shared_ptr<const PatchData> patch_;
    double sampleRate_ = 48000.0;
    bool pending_ = false;
    bool ready_ = false;
    ContentSet result_;
    std::string resultKey_;
};

} // namespace vtl::plugin
