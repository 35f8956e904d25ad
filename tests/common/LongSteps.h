#pragma once

// For tests of the long steps of work on a user's file (the wavetable import,
// the resynthesis analysis, the preparation of an impulse response): a probe
// that holds one at a known point, a tone to work on, and comparisons of
// their results.
#include "content/ResynthData.h"
#include "content/SampleData.h"
#include "content/WavetableData.h"
#include "core/WorkStop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>

namespace vtl::test {

// Holds one step of long work at a known look at its stop flag until that
// flag is set, and counts the step's looks: those before the hold, and those
// that found the flag set (the step should end at the first of them). One
// object for the process, never destroyed: a thread left running may still
// look at a flag after the test let the probe go.
class HeldStep final : public WorkStopProbe {
public:
    static HeldStep& probe()
    {
        static HeldStep* const self = new HeldStep();
        return *self;
    }

    // Holds `step` at its `at`-th look (1: the first) while the flag there
    // is not set; counts from 0 again.
    void arm(WorkStep step, int at = 1)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            step_ = step;
            at_ = at;
            looks_ = 0;
            stopsSeen_ = 0;
            held_ = false;
        }
        setWorkStopProbe(this);
    }
    void disarm() { setWorkStopProbe(nullptr); }

    void looking(WorkStep step, const std::atomic<bool>& flag) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (step != step_)
            return;
        ++looks_;
        if (looks_ == at_) {
            held_ = true;
            changed_.notify_all();
            // Stop flags are plain atomics: looked at every millisecond.
            while (!flag.load())
                changed_.wait_for(lock, std::chrono::milliseconds(1));
        }
        if (flag.load())
            ++stopsSeen_;
        changed_.notify_all();
    }

    // Waits (30 s at most) until the step is held, or has found its flag
    // set `stops` times.
    bool waitHeld()
    {
        return waitFor([this] { return held_; });
    }
    bool waitStopsSeen(int stops)
    {
        return waitFor([&] { return stopsSeen_ >= stops; });
    }
    int looks()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return looks_;
    }
    int stopsSeen()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stopsSeen_;
    }

private:
    HeldStep() = default;

    template <typename Done>
    bool waitFor(Done&& done)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), done);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    WorkStep step_ = WorkStep::Import;
    int at_ = 1;
    int looks_ = 0;
    int stopsSeen_ = 0;
    bool held_ = false;
};

// `seconds` of stereo at 48 kHz: a 196 Hz tone with five harmonics, the
// right channel quieter.
inline SampleData harmonicTone(double seconds)
{
    SampleData s;
    s.name = "tone";
    s.numChannels = 2;
    s.numFrames = int32_t(seconds * 48000.0);
    for (int i = 0; i < s.numFrames; ++i) {
        double v = 0.0;
        for (int h = 1; h <= 5; ++h)
            v += 0.3 / h * std::sin(2.0 * std::numbers::pi * 196.0 * h * i / 48000.0);
        s.left.push_back(float(v));
        s.right.push_back(float(0.7 * v));
    }
    return s;
}

// Whether two results hold the same values, bit for bit (names and ids aside).
inline bool sameValues(const WavetableData& a, const WavetableData& b)
{
    return a.frameCount == b.frameCount && a.levels == b.levels && a.harmonicAmp == b.harmonicAmp
        && a.harmonicPhase == b.harmonicPhase;
}
inline bool sameValues(const ResynthData& a, const ResynthData& b)
{
    return a.frames == b.frames && a.hop == b.hop && a.root == b.root && a.freqs == b.freqs && a.amps == b.amps
        && a.noise == b.noise;
}
inline bool sameValues(const SampleData& a, const SampleData& b)
{
    return a.numFrames == b.numFrames && a.numChannels == b.numChannels && a.left == b.left && a.right == b.right
        && a.peak == b.peak;
}

} // namespace vtl::test
