#include "engine/SnapshotExchange.h"
#include "common/AllocationCounter.h"
#include "engine/PatchSnapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vtl {

// Places the reader's announcements as the audio thread would leave them
// between (or inside) acquisitions.
struct SnapshotExchangeProbe {
    static void setReading(SnapshotExchange& x, bool reading) { x.reading_.store(reading); }
    static void announce(SnapshotExchange& x, uint64_t sequence) { x.readerSequence_.store(sequence); }
    static uint64_t readerSequence(const SnapshotExchange& x) { return x.readerSequence_.load(); }
    static const PatchSnapshot* readerSnapshot(const SnapshotExchange& x) { return x.readerSnapshot_.load(); }
    static const PatchSnapshot* current(const SnapshotExchange& x) { return x.current_.load(); }
};

namespace {

using Probe = SnapshotExchangeProbe;
using Seqs = std::vector<uint64_t>;

std::unique_ptr<PatchSnapshot> snapshot()
{
    return std::make_unique<PatchSnapshot>();
}

struct Scenario {
    const char* name;
    uint64_t published;    // snapshots 1..published
    uint64_t acquireAfter; // reader acquires right after this publish (0: never)
    bool reading;          // reader caught inside acquire at the final collect
    uint64_t announced;    // with `reading`: the sequence it announced before
    bool collectAll;
    Seqs retained;
    uint64_t readerSequence;
};

TEST(SnapshotExchangeTest, Scenarios)
{
    const Scenario cases[] = {
        {"three publishes, reader never acquires", 3, 0, false, 0, false, {3}, 0},
        {"reader holds 5 while 6 and 7 arrive", 7, 5, false, 0, false, {5, 7}, 5},
        {"reader inside acquire after announcing 5", 7, 0, true, 5, false, {5, 6, 7}, 5},
        {"collectAll keeps only current", 7, 0, true, 5, true, {7}, 7},
    };
    for (const Scenario& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotExchange x;
        // A reader inside acquire keeps everything at or above what it
        // announced (0 until then), so hold the flag up while publishing.
        Probe::setReading(x, c.reading);
        for (uint64_t s = 1; s <= c.published; ++s) {
            x.publish(snapshot()); // sequence numbers start at 1
            if (s == c.acquireAfter) {
                EXPECT_EQ(x.acquire()->sequence, s);
            }
        }
        if (c.reading) {
            Probe::announce(x, c.announced);
            x.collect();
        }
        if (c.collectAll)
            x.collectAll();
        EXPECT_EQ(x.retainedSequences(), c.retained);
        EXPECT_EQ(Probe::readerSequence(x), c.readerSequence);
        if (c.collectAll) {
            EXPECT_EQ(Probe::readerSnapshot(x), Probe::current(x));
        } else if (c.acquireAfter == 0) {
            EXPECT_EQ(Probe::readerSnapshot(x), nullptr);
        }
    }
}

TEST(SnapshotExchangeTest, AcquireBeforePublishAndNullPublish)
{
    SnapshotExchange x;
    EXPECT_EQ(x.acquire(), nullptr);
    EXPECT_EQ(Probe::readerSnapshot(x), nullptr);
    x.publish(nullptr); // consumes no sequence number
    x.publish(snapshot());
    x.publish(snapshot());
    EXPECT_EQ(x.acquire()->sequence, 2u);
    EXPECT_EQ(Probe::readerSnapshot(x)->sequence, 2u);
    EXPECT_EQ(x.collect(), 0); // 1 went with the second publish
    x.collectAll();
    EXPECT_EQ(x.retainedSequences(), Seqs{2});
    EXPECT_EQ(x.collect(), 0);
}

TEST(SnapshotExchangeTest, CollectFreesTheReadersOldSnapshotOnceItMovesOn)
{
    SnapshotExchange x;
    x.publish(snapshot());
    const PatchSnapshot* held = x.acquire();
    x.publish(snapshot());
    EXPECT_EQ(x.retainedSequences(), (Seqs{1, 2}));
    EXPECT_EQ(x.acquire()->sequence, 2u);
    EXPECT_NE(held, x.acquire());
    EXPECT_EQ(x.collect(), 1);
    EXPECT_EQ(x.retainedSequences(), Seqs{2});
}

// The reader acquires 2 and 3, then says it keeps from `kept` on; 4 and 5
// are published, 4 replaced before the reader could acquire it, and the
// reader acquires 5 or (stopped) nothing more. Collect keeps what the reader
// acquired from `kept` on, the one it holds and the current one; never one it
// did not acquire.
TEST(SnapshotExchangeTest, TheReaderKeepsEarlierSnapshotsUntilItMovesOn)
{
    struct Case {
        const char* name;
        uint64_t kept;
        bool acquires; // the reader acquires 5
        bool reading;  // the final collect finds the reader inside acquire
        Seqs retained;
    };
    const Case cases[] = {
        {"nothing kept: the held one and the current", 0, true, false, {5}},
        {"kept from the first it held", 2, true, false, {2, 3, 5}},
        {"kept from the one it held", 3, true, false, {3, 5}},
        {"kept from the first it held, reader inside acquire", 2, true, true, {2, 3, 5}},
        {"kept from the one it held, reader inside acquire", 3, true, true, {3, 5}},
        {"kept from the first it held, reader stopped", 2, false, false, {2, 3, 5}},
        {"nothing kept, reader stopped", 0, false, false, {3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotExchange x;
        x.publish(snapshot());
        x.publish(snapshot());
        ASSERT_EQ(x.acquire()->sequence, 2u);
        x.publish(snapshot());
        ASSERT_EQ(x.acquire()->sequence, 3u);
        x.keepFrom(c.kept);
        x.publish(snapshot());
        x.publish(snapshot());
        if (c.acquires) {
            ASSERT_EQ(x.acquire()->sequence, 5u);
        }
        Probe::setReading(x, c.reading);
        x.collect();
        EXPECT_EQ(x.retainedSequences(), c.retained);
        // Further publishes while the reader stands still keep no more.
        Probe::setReading(x, false);
        for (int i = 0; i < 10; ++i)
            x.publish(snapshot());
        Seqs more = c.retained; // the held 5 stays; the current one is 15
        if (c.acquires)
            more.push_back(15);
        else
            more.back() = 15;
        EXPECT_EQ(x.retainedSequences(), more);
        // Moving on frees them; so does collectAll, which forgets the keep.
        ASSERT_EQ(x.acquire()->sequence, 15u);
        x.keepFrom(15);
        x.collect();
        EXPECT_EQ(x.retainedSequences(), Seqs{15});
        x.keepFrom(c.kept);
        x.publish(snapshot());
        x.collectAll();
        EXPECT_EQ(x.acquire()->sequence, 16u);
        x.publish(snapshot());
        EXPECT_EQ(x.acquire()->sequence, 17u);
        x.publish(snapshot());
        EXPECT_EQ(x.retainedSequences(), (Seqs{17, 18}));
    }
}

TEST(SnapshotExchangeTest, AcquireNeitherAllocatesNorLocks)
{
    static_assert(std::atomic<const PatchSnapshot*>::is_always_lock_free);
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
    SnapshotExchange x;
    x.publish(snapshot());
    vtl::test::AllocationScope scope;
    const PatchSnapshot* last = nullptr;
    for (int i = 0; i < 1000; ++i)
        last = x.acquire();
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(last->sequence, 1u);
}

} // namespace
} // namespace vtl
