#include "engine/PatchSnapshot.h"
#include "engine/SnapshotExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace vtl {
namespace {

// The message thread's side: publishes the snapshots after the first
// `from`, `count` of them, each holding {sequence - 1, 0.5, 2 (sequence - 1)},
// collecting every seventh and yielding every `yieldEvery`.
void publishMany(SnapshotExchange& x, int from, int count, int yieldEvery)
{
    for (int i = from; i < from + count; ++i) {
        auto s = std::make_unique<PatchSnapshot>();
        s->values = {float(i), 0.5f, float(i) * 2.0f};
        x.publish(std::move(s));
        if (i % 7 == 0)
            x.collect();
        if (i % yieldEvery == 0)
            std::this_thread::yield();
    }
}

// Whether a snapshot holds what publishMany put in it.
bool intact(const PatchSnapshot* s)
{
    return s->values.size() == 3 && uint64_t(s->values[0]) + 1 == s->sequence && s->values[2] == s->values[0] * 2.0f;
}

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
                if (!intact(s))
                    errors.fetch_add(1);
            if (s->sequence < last)
                errors.fetch_add(1); // went backwards
            last = s->sequence;
            acquired.fetch_add(1, std::memory_order_relaxed);
        }
    });

    publishMany(x, 0, kSnapshots, 500);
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

// The reader keeps reading an earlier snapshot besides the current one now
// and then (as voices keep an engine of the snapshot before a switch until
// their restart), announcing the oldest it reads before each acquire; the
// writer publishes and collects meanwhile. A kept snapshot freed while in
// use shows up under the sanitizers or as torn data; what the reader
// acquired in between and never read is not kept.
TEST(SnapshotExchangeConcurrentTest, ReaderKeepsEarlierSnapshotsWhileWriterPublishes)
{
    constexpr int kSnapshots = 5000;
    SnapshotExchange x;
    std::atomic<bool> done{false};
    std::atomic<int> errors{0};
    std::atomic<long> holds{0};

    std::thread reader([&] {
        const PatchSnapshot* current = nullptr;
        const PatchSnapshot* held = nullptr;
        int heldFor = 0;
        while (!done.load(std::memory_order_acquire)) {
            x.keepFrom(held != nullptr ? held->sequence : current != nullptr ? current->sequence : 0);
            const PatchSnapshot* s = x.acquire();
            if (s == nullptr)
                continue;
            if (s != current) {
                // Every third change starts a hold of the one played before.
                if (held == nullptr && current != nullptr && s->sequence % 3 == 0) {
                    held = current;
                    heldFor = 200;
                    holds.fetch_add(1, std::memory_order_relaxed);
                }
                current = s;
            }
            for (int pass = 0; pass < 4; ++pass)
                if (!intact(current) || (held != nullptr && !intact(held)))
                    errors.fetch_add(1);
            if (held != nullptr && --heldFor == 0)
                held = nullptr;
        }
        x.keepFrom(current != nullptr ? current->sequence : 0);
    });

    publishMany(x, 0, kSnapshots, 50);
    for (int more = kSnapshots; holds.load() == 0; ++more)
        publishMany(x, more, 1, 1);
    done.store(true, std::memory_order_release);
    reader.join();

    EXPECT_EQ(errors.load(), 0);
    x.collect();
    EXPECT_LE(x.retainedCount(), 2u); // current and, at most, the reader's last
}

} // namespace
} // namespace vtl
