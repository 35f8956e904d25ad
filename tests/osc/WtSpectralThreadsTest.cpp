#include "WtTestTables.h"
#include "content/WavetableData.h"
#include "content/WtTable.h"
#include "osc/WtSpectralFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using vtl::osc::wt::SpectralFrames;

using vtl::osc::test::movingFrames;

// Runs the spectral rebuilds of an audio thread through every mode.
void rebuild(const vtl::WavetableData& table, SpectralFrames& s, int rounds)
{
    for (int r = 0; r < rounds; ++r)
        s.build(table, 0.37f * float(r % 4), 1 + r % 8, 0.3f + 0.05f * float(r % 10), 110.0f, 900.0f, 48000.0f,
                r % 2 ? 256 : 0);
}

} // namespace

// Spectral rebuilds (as on the audio thread) and table building (as on the
// content loader) transform with the one shared FFT setup at the same time;
// each works in its own buffers, so both give exactly their single-threaded
// results.
TEST(WtSpectralThreadsTest, ConcurrentRebuildsAndTableBuilding)
{
    const std::vector<float> source = movingFrames(4);
    const auto table = vtl::osc::wt::buildTable("a", "b", source.data(), 4, true);

    auto alone = std::make_unique<SpectralFrames>();
    rebuild(*table, *alone, 60);
    const auto reference = vtl::osc::wt::buildTable("a", "b", source.data(), 4, true);

    auto together = std::make_unique<SpectralFrames>();
    bool tablesMatch = true;
    std::thread loader([&] {
        for (int r = 0; r < 6; ++r) {
            const auto t = vtl::osc::wt::buildTable("a", "b", source.data(), 4, true);
            for (int l = 0; l < vtl::WavetableData::kNumLevels; ++l)
                tablesMatch = tablesMatch && t->levels[size_t(l)] == reference->levels[size_t(l)];
        }
    });
    std::thread audio([&] { rebuild(*table, *together, 60); });
    loader.join();
    audio.join();

    EXPECT_TRUE(tablesMatch);
    EXPECT_EQ(std::memcmp(alone->frames, together->frames, sizeof alone->frames), 0);
    EXPECT_EQ(alone->current, together->current);
}
