/*
 * Starts several threads that use the library at the same moment, each keeping its own copy of the
 * entries and of the earned names. After all have joined, the copies are compared with that of
 * thread 0.
 */
#include "mod/LfoLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vtl::mod;

// Several threads ask for the library and the earned names at once; in a
// fresh process this is the first build. Every thread sees the same entries.
TEST(LfoLibraryThreads, ConcurrentFirstUseGivesOneLibrary)
{
    constexpr int kThreads = 4;
    // A starting gate: each thread counts itself in and spins until the last one has arrived, so
    // the first calls overlap as far as possible.
    std::atomic<int> waiting{kThreads};
    std::vector<std::vector<LfoLibraryEntry>> copies(kThreads);
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            LfoPattern probe;
            probe.shape = int(LfoShape::Custom);
            probe.points = {plainPoint(0, 1), plainPoint(0.25f, 1), plainPoint(0.25f, 0), plainPoint(1, 0)};
            // Asking for a name before touching the library lets the name lookup be what triggers
            // the build. Each thread writes only to its own slot, so no lock is needed.
            names[size_t(t)].push_back(lfoEarnedName(probe));
            copies[size_t(t)] = lfoLibrary();
            for (const LfoLibraryEntry& e : copies[size_t(t)])
                names[size_t(t)].push_back(lfoEarnedName(e.pattern));
        });
    }
    for (std::thread& t : threads)
        t.join();

    ASSERT_EQ(copies[0].size(), 70u);
    EXPECT_EQ(names[0][0], "Pulse 25");
    for (int t = 1; t < kThreads; ++t) {
        ASSERT_EQ(copies[size_t(t)].size(), copies[0].size());
        for (size_t i = 0; i < copies[0].size(); ++i) {
            EXPECT_EQ(copies[size_t(t)][i].name, copies[0][i].name);
            EXPECT_EQ(copies[size_t(t)][i].group, copies[0][i].group);
            EXPECT_EQ(copies[size_t(t)][i].pattern, copies[0][i].pattern);
        }
        EXPECT_EQ(names[size_t(t)], names[0]);
    }
}
