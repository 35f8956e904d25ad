#include "DeckRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vtl {
namespace {

constexpr int kLoop = 16384; // four chunks
constexpr float kA = 0.25f, kB = 0.75f;

// Whether a copy is one whole loop of one constant (A or B).
bool whole(const std::vector<float>& l, const std::vector<float>& r)
{
    if (l.size() != size_t(kLoop) || r.size() != l.size() || (l[0] != kA && l[0] != kB))
        return false;
    return std::all_of(l.begin(), l.end(), [&](float s) { return s == l[0]; })
        && std::all_of(r.begin(), r.end(), [&](float s) { return s == l[0]; });
}

// The audio thread keeps replacing a constant loop A by B and back (overdubs
// at feedback 0, undone at once every other time, so chunks are recycled
// while copies run, and through the undo levels and takes) while
// the timer services the pool under its lock and a reader copies the loop
// and the newest take: every copy is all A or all B.
TEST(TapeDeckThreadsTest, ConcurrentCopiesSeeWholeLoops)
{
    const ParamTable& table = test::deckTable();
    deck::TapeDeck deck;
    deck.prepare(48000.0, 4096, 600.0, table);
    std::vector<float> values = table.defaults();
    const auto set = [&](const char* id, float v) { values[size_t(table.at(id))] = v; };
    set("deck_countIn", 0.0f);
    set("deck_unit", 1.0f);
    set("deck_ms", float(kLoop) / 48.0f);
    set("deck_feedback", 0.0f);
    deck.requestRecord(); // the first pass, with memory for it and the next ones
    const int rec = table.at("deck_rec");

    std::mutex lock; // the engine lock the timer holds
    std::atomic<bool> done{false};
    std::atomic<size_t> writerAllocations{0};
    std::atomic<int> loopCopies{0}, takeCopies{0};
    constexpr int kPasses = 240;

    std::thread writer([&] {
        std::vector<float> l(512), r(512);
        HostTime time;
#if !defined(__SANITIZE_THREAD__)
        test::AllocationScope scope;
#endif
        for (int pass = 0; pass < kPasses; ++pass) {
            // Halfway, until the reader has copied a loop and a take, so
            // that copies run within the passes however threads are scheduled.
            while (pass == kPasses / 2 && (loopCopies.load() == 0 || takeCopies.load() == 0))
                std::this_thread::yield();
            for (int block = 0; block < kLoop / 512; ++block) {
                values[size_t(rec)] = pass > 0 && block == 0 ? 1.0f : 0.0f;
                std::fill(l.begin(), l.end(), pass % 2 == 0 ? kA : kB);
                std::fill(r.begin(), r.end(), pass % 2 == 0 ? kA : kB);
                deck.process(values.data(), l.data(), r.data(), l.data(), r.data(), 512, time);
            }
            // Every other loop is undone at once: its chunks go back to the
            // pool and the next pass overwrites them while a copy may run.
            if (pass % 2 == 1)
                deck.requestUndo();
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
                (void)deck.service();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    int loops = 0, takes = 0, mixed = 0;
    std::vector<float> l, r;
    while (!done) {
        if (deck.copyLoop(l, r) > 0) {
            (whole(l, r) ? loops : mixed) += 1;
            ++loopCopies;
        }
        if (deck.copyTake(-1, l, r) > 0) {
            (whole(l, r) ? takes : mixed) += 1;
            ++takeCopies;
        }
    }
    writer.join();
    servicer.join();

    EXPECT_EQ(mixed, 0);
    EXPECT_GT(loops, 0);
    EXPECT_GT(takes, 0);
    EXPECT_EQ(writerAllocations.load(), 0u);
    EXPECT_EQ(deck.droppedFrames(), 0);
    EXPECT_EQ(deck.numTakes(), 8);
    EXPECT_EQ(deck.undoDepth(), 10);
    ASSERT_EQ(deck.copyLoop(l, r), kLoop);
    EXPECT_EQ(l[0], kB);
}

} // namespace
} // namespace vtl
