#pragma once

// A host's audio thread for a VST3 effect: stereo blocks of seeded noise in
// real-time mode, the transport rolling unless told otherwise, handed to
// `render` until stopped. `render` returns false
// for a block the host skipped; `heard` sees each rendered block's input and
// output. Tests pace themselves by the blocks rendered, never by the clock.
#include "Vst3Host.h"

#include <array>
#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace vtl::vst3host {

class Playback {
public:
    using Render = std::function<bool(Vst::ProcessData&)>;
    using Heard =
        std::function<void(const std::array<std::vector<float>, 2>& in, const std::array<std::vector<float>, 2>& out)>;

    Playback(int block, Render render, Heard heard = {}, bool rolling = true)
        : block_(block), rolling_(rolling), render_(std::move(render)), heard_(std::move(heard))
    {
        thread_ = std::thread([this] { run(); });
    }
    // The processor's own process() for every block; failedBlocks() counts
    // the calls that did not answer kResultTrue.
    Playback(int block, Vst::IAudioProcessor& processor, Heard heard = {})
        : Playback(
            block,
            [this, &processor](Vst::ProcessData& data) {
                if (processor.process(data) != kResultTrue)
                    ++failed_;
                return true;
            },
            std::move(heard))
    {
    }
    ~Playback() { stop(); }
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    int blocks() const { return blocks_.load(); }
    int failedBlocks() const { return failed_.load(); }
    // Waits until `count` more blocks have been rendered.
    void waitBlocks(int count) const
    {
        const int until = blocks() + count;
        while (blocks() < until && running_)
            std::this_thread::yield();
    }

private:
    void run()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        StereoBlocks blocks(block_, 48000.0, Vst::kRealtime);
        auto& in = blocks.in;
        const auto& out = blocks.out;
        Vst::ProcessContext& context = blocks.context;
        Vst::ProcessData& data = blocks.data;
        context.state = rolling_ ? Vst::ProcessContext::kPlaying : 0;
        while (running_) {
            for (auto& channel : in)
                for (float& x : channel)
                    x = noise(random);
            if (!render_(data)) {
                std::this_thread::yield();
                continue;
            }
            if (heard_)
                heard_(in, out);
            context.projectTimeSamples += block_;
            ++blocks_;
        }
    }

    const int block_;
    const bool rolling_;
    const Render render_;
    const Heard heard_;
    std::atomic<bool> running_{true};
    std::atomic<int> blocks_{0}, failed_{0};
    std::thread thread_;
};

} // namespace vtl::vst3host
