#include "core/HostTime.h"
#include "fx/Compress.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace vtl::fx {
namespace {

// The host asks for the latency on its own thread while the audio thread
// switches the type in and out of the limiter.
TEST(CompressThreadsTest, ConcurrentLatencyReadsDuringProcess)
{
    auto fx = makeCompress();
    fx->prepare(48000.0, 512);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        int seen = 0;
        while (!done.load(std::memory_order_acquire)) {
            const int l = fx->latencySamples();
            ASSERT_TRUE(l == 0 || l == 71) << l;
            seen |= l == 71 ? 2 : 1;
        }
        EXPECT_NE(seen, 0);
    });
    std::array<float, 64> left{}, right{};
    Params params;
    HostTime time;
    for (int block = 0; block < 2000; ++block) {
        params.type = (block / 10) % 2 == 0 ? 7 : 0;
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.5f * float((i + size_t(block)) % 7) - 1.5f;
        fx->process(params, left.data(), right.data(), int(left.size()), time);
    }
    done.store(true, std::memory_order_release);
    reader.join();
}

} // namespace
} // namespace vtl::fx
