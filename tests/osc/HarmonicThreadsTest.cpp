#include "WtTestTables.h"
#include "content/WavetableData.h"
#include "content/WtTable.h"
#include "osc/HarmonicEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace vtl::osc;

using vtl::osc::test::movingFrames;

// One Harmonic note with moving knobs, rebuilding its tables every period:
// both channels, end to end.
std::vector<float> play(const std::shared_ptr<const vtl::WavetableData>& table, uint32_t seed)
{
    std::unique_ptr<Engine> e = makeHarmonicEngine();
    e->prepare(48000.0, 32, 16);
    EngineContent content;
    content.wavetable = table;
    float knobs[kNumEngineKnobs] = {0.4f, 0.8f, 0.6f, 0.7f, 0.5f, 0.5f, 0.7f, 0.5f, 0.8f, 0.5f, 0.3f, 0.2f};
    RenderArgs args;
    args.frequency = 110.0f;
    args.knobs = knobs;
    args.content = &content;
    NoteStart start;
    start.seed = seed;
    e->noteOn(start, args);
    std::vector<float> out(2 * 24000);
    for (int at = 0; at < 24000; at += 32) {
        knobs[0] = 0.5f + 0.5f * std::sin(0.001f * float(at));
        e->render(args, out.data() + at, out.data() + 24000 + at, 32);
    }
    return out;
}

} // namespace

// Two Harmonic engines rebuild their tables on two threads while a third
// builds wavetables: all transform with the one shared FFT setup, each in its
// own buffers, and give exactly their single-threaded results.
TEST(HarmonicThreadsTest, ConcurrentRebuildsAndTableBuilding)
{
    const std::vector<float> source = movingFrames(4);
    const std::shared_ptr<const vtl::WavetableData> table = vtl::osc::wt::buildTable("a", "b", source.data(), 4, true);
    const std::vector<float> aloneA = play(table, 1), aloneB = play(table, 2);
    const auto reference = vtl::osc::wt::buildTable("a", "b", source.data(), 4, true);

    std::vector<float> togetherA, togetherB;
    bool tablesMatch = true;
    std::thread loader([&] {
        for (int r = 0; r < 4; ++r) {
            const auto t = vtl::osc::wt::buildTable("a", "b", source.data(), 4, true);
            tablesMatch = tablesMatch && t->harmonicAmp == reference->harmonicAmp && t->levels == reference->levels;
        }
    });
    std::thread first([&] { togetherA = play(table, 1); });
    std::thread second([&] { togetherB = play(table, 2); });
    loader.join();
    first.join();
    second.join();

    EXPECT_TRUE(tablesMatch);
    EXPECT_EQ(togetherA, aloneA);
    EXPECT_EQ(togetherB, aloneB);
    EXPECT_NE(aloneA, aloneB);
}
