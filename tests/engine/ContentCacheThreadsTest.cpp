#include "content/SampleData.h"
#include "engine/ContentCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vtl {
namespace {

// Several threads load, share and drop overlapping keys under a budget
// smaller than the working set, so eviction runs all the time while loaders
// run outside the lock.
TEST(ContentCacheConcurrentTest, ParallelGetsKeepContentAndAccountsConsistent)
{
    constexpr int kThreads = 4;
    constexpr int kKeys = 24;
    constexpr int kRounds = 3000;
    constexpr int kFrames = 256;
    ContentCache cache(ContentCache::Generators{});
    const uint64_t entryBytes = sizeof(SampleData) + kFrames * sizeof(float);
    cache.setBudget(6 * entryBytes);
    std::atomic<int> errors{0};
    std::atomic<int> loads{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::shared_ptr<const SampleData>> held(3);
            uint32_t r = 0x9E3779B9u * uint32_t(t + 1);
            for (int i = 0; i < kRounds; ++i) {
                r = r * 1664525u + 1013904223u;
                const std::string key = "smp:" + std::to_string((r >> 8) % kKeys);
                auto s = cache.get<SampleData>(key, [&] {
                    loads.fetch_add(1);
                    auto made = std::make_shared<SampleData>();
                    made->name = key;
                    made->left.assign(kFrames, 0.25f);
                    return std::shared_ptr<const SampleData>(made);
                });
                if (!s || s->name != key || s->left.size() != size_t(kFrames) || s->left.back() != 0.25f)
                    errors.fetch_add(1);
                held[size_t(i) % held.size()] = std::move(s); // keep some in use
                if (i % 97 == 0)
                    cache.bytes();
            }
        });
    for (auto& th : threads)
        th.join();

    EXPECT_EQ(errors.load(), 0);
    EXPECT_GT(loads.load(), kKeys); // evicted keys were loaded again
    // Nothing is held any more: the accounts must come back to exactly zero.
    EXPECT_LE(cache.entries(), size_t(kKeys));
    EXPECT_EQ(cache.bytes() % entryBytes, 0u);
    cache.setBudget(0);
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
}

} // namespace
} // namespace vtl
