#include "sampler/Capture.h"
#include "sampler/LayerStems.h"

#if !defined(__SANITIZE_THREAD__)
#include "common/AllocationCounter.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vtl {
namespace {

void checkWriterServiceAndReader(bool handedOver)
{
    deck::Capture capture;
    chop::LayerStems stems;
    capture.prepare(48000.0, 600.0);
    stems.prepare(48000.0, 600.0, !handedOver);
    const std::shared_ptr<chop::StemChunks> first = handedOver ? chop::makeStemChunks() : nullptr;
    std::mutex lock; // the engine lock the timer holds
    std::atomic<bool> done{false};
    std::atomic<size_t> writerAllocations{0};
    int freed = 0; // servicer only, read after join
    std::atomic<int> ticks{0};
    std::atomic<bool> stemsCopied{false};

    std::thread writer([&] {
        std::array<float, 512> block{};
        std::array<const float*, 4> layers{};
#if !defined(__SANITIZE_THREAD__)
        test::AllocationScope scope;
#endif
        for (int b = 0; b < 2400; ++b) {
            const bool on = (b / 300) % 3 != 2; // off for a stretch now and then
            if (capture.recording().load(std::memory_order_seq_cst) != on) {
                capture.recording().store(on, std::memory_order_release);
                stems.setEnabled(on);
            }
            const float v = b % 50 == 0 ? 0.0f : 0.25f + 0.5f * float(b % 97) / 97.0f;
            block.fill(v);
            layers.fill(block.data());
            capture.push(block.data(), block.data(), 512);
            stems.push(layers.data(), layers.data(), 512, first);
            // Paced by the ticks, three blocks each, as in real time, so
            // that the timer services the recorders while they are off.
            if (b % 3 == 0) {
                const int seen = ticks.load();
                while (ticks.load() == seen)
                    std::this_thread::yield();
            }
            // Halfway, until the reader has copied stem frames, so that
            // copies run within the blocks however threads are scheduled.
            while (b == 1200 && !stemsCopied.load())
                std::this_thread::yield();
        }
#if !defined(__SANITIZE_THREAD__)
        writerAllocations = scope.count() + scope.locks();
#endif
        done = true;
    });

    std::thread servicer([&] {
        while (!done) {
            {
                const std::lock_guard<std::mutex> guard(lock);
                const int a = capture.service();
                const int b = stems.service();
                freed += std::min(a, 0) + std::min(b, 0);
            }
            ++ticks;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    int copies = 0;
    int64_t bad = 0, stemFrames = 0;
    std::vector<float> l, r;
    while (!done) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            const int64_t n = capture.copyLast(1.0, l, r);
            for (int64_t i = 0; i < n; ++i)
                bad += l[size_t(i)] != r[size_t(i)] || l[size_t(i)] < 0.0f || l[size_t(i)] > 0.75f;
            const int64_t m = stems.copyLast(int(copies % 4), 1.0, l, r);
            stemFrames += m;
            if (m > 0)
                stemsCopied = true;
            for (int64_t i = 0; i < m; ++i)
                bad += l[size_t(i)] != r[size_t(i)] || l[size_t(i)] < 0.0f || l[size_t(i)] > 0.75f;
            (void)capture.recordedSeconds();
            (void)stems.bytesAllocated();
            ++copies;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    servicer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(copies, 0);
    EXPECT_GT(stemFrames, 0);
    EXPECT_LT(freed, 0); // the switch-offs went through
    EXPECT_EQ(writerAllocations.load(), 0u);
}

// A writer pushing blocks and switching the recorders off and on as the
// engine does, a servicing thread ticking under a lock, and a reader copying
// under the same lock: every copied frame is one the writer wrote. The stems
// get their memory ahead, or take their first chunks from the pushes (taken
// again after every switch-off frees them) while the timer adds the rest.
TEST(RecorderThreadsTest, ConcurrentWriterServiceAndReader)
{
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "first chunks handed over with the pushes" : "memory ahead");
        checkWriterServiceAndReader(handedOver);
    }
}

} // namespace
} // namespace vtl
