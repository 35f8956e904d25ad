#include "engine/PatchSnapshot.h"
#include "engine/SnapshotExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace vtl {
namespace {

// The audio thread acquires and reads snapshots while the message thread
// publishes and collects thousands of them. A snapshot freed while in use, a
// race or a leak shows up under the sanitizers; the checks below catch a
// stale or torn snapshot in any build.
TEST(SnapshotExchangeConcurrentTest, ReaderAcquiresWhileWriterPublishes)
{
    constexpr int kSnapshots = 5000;
    SnapshotExchange x;
    std::atomic<bool> done{false};
    std::atomic<int> errors{0};
    std::atomic<long> acquired{0};

    std::thread reader([&] {
        uint64_t last = 0;
        while (!done.load(std::memory_order_acquire)) {
            const PatchSnapshot* s = x.acquire();
            if (!s)
                continue;
            // Render from it for a moment: every read must see the published data.
            for (int pass = 0; pass < 4; ++pass)
                if (s->values.size() != 3 || uint64_t(s->values[0]) + 1 != s->sequence
                    || s->values[2] != s->values[0] * 2.0f)
                    errors.fetch_add(1);
            if (s->sequence < last)
                errors.fetch_add(1); // went backwards
            last = s->sequence;
            acquired.fetch_add(1, std::memory_order_relaxed);
        }
    });

    for (int i = 0; i < kSnapshots; ++i) {
        auto s = std::make_unique<PatchSnapshot>();
        s->values = {float(i), 0.5f, float(i) * 2.0f};
        x.publish(std::move(s));
        if (i % 7 == 0)
            x.collect();
        if (i % 500 == 0)
            std::this_thread::yield();
    }
    while (acquired.load() == 0)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    reader.join();

    EXPECT_EQ(errors.load(), 0);
    EXPECT_GT(acquired.load(), 0);
    x.collect();
    EXPECT_LE(x.retainedCount(), 2u); // current and, at most, the reader's last
    x.collectAll();
    EXPECT_EQ(x.retainedCount(), 1u);
}

} // namespace
} // namespace vtl
