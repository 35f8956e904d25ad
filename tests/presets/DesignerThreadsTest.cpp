/*
 * Builds presets on two threads at once and checks that the shared warning list gains exactly one
 * entry per build. Each thread has its own designers and random generators, so the warning list is
 * the shared state the checks look at.
 */
#include "presets/Designer.h"
#include "presets/Toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vtl::presets {
namespace {

// Two threads build presets at once, each warning about unknown filters.
TEST(DesignerThreads, ConcurrentBuildsShareTheWarningList)
{
    constexpr int kBuilds = 12;
    const size_t before = designWarnings().size();
    const auto build = [](int thread) {
        for (int i = 0; i < kBuilds; ++i) {
            Designer d(false);
            // Thread 1 seeds with 100 to 111 and thread 2 with 200 to 211, so no two builds repeat
            // a seed.
            Rng rng(uint64_t(thread * 100 + i));
            d.osc(0, osc::EngineType::Wavetable, 0, 1.0f);
            d.filter(1, ("missing " + std::to_string(thread)).c_str(), 900.0f, 0.2f, 0.0f);
            addSpace(d, rng, PackStyle{}, 0.5f, 63, false);
            d.shaperGate("Random gate", 1, 50.0f);
            d.arp(3, 1, -1);
            d.finish(Meta{});
        }
    };
    std::thread a(build, 1);
    std::thread b(build, 2);
    // Both threads must end before the list is read, because the reference below is used without a
    // lock.
    a.join();
    b.join();
    const std::vector<std::string>& list = designWarnings();
    // A lost append would leave fewer than 2 * 12 = 24 new entries.
    ASSERT_EQ(list.size(), before + 2 * kBuilds);
    int ones = 0;
    for (size_t i = before; i < list.size(); ++i)
        ones += list[i] == "unknown filter type missing 1" ? 1 : 0;
    EXPECT_EQ(ones, kBuilds);
}

} // namespace
} // namespace vtl::presets
