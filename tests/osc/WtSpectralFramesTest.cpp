#include "osc/WtSpectralFrames.h"
#include "WtTestTables.h"
#include "common/AllocationCounter.h"
#include "content/WavetableData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using vtl::osc::test::additiveFrame;
using vtl::osc::test::dftBin;
using vtl::osc::test::sawFrame;
using vtl::osc::wt::SpectralFrames;

namespace {

constexpr float kFrameRate = 48000.0f;

const std::shared_ptr<vtl::WavetableData>& threeFrames()
{
    static const auto table =
        vtl::osc::test::tableOf({additiveFrame(3, [](int k) { return k == 1 ? 0.5 : 0.0; }), sawFrame(),
                                 additiveFrame(40, [](int k) { return k % 2 ? 0.4 / k : 0.0; })});
    return table;
}

const float* level0(const vtl::WavetableData& t, int frame)
{
    return t.levels[0].data() + size_t(frame) * 2048;
}

} // namespace

// Harmonic Stretch at amount 0 with its top below Nyquist rebuilds level 0
// of the frame.
TEST(WtSpectralFramesTest, NeutralBuildReproducesTheFrame)
{
    const auto& table = *threeFrames();
    auto s = std::make_unique<SpectralFrames>();
    s->build(table, 1.0f, 1, 0.0f, 100.0f, 20.0f, kFrameRate, 0);
    const float* want = level0(table, 1);
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR(s->frames[s->current][i], want[i], 1e-5) << i;
    EXPECT_EQ(s->cycles[s->current], 1);
    EXPECT_TRUE(s->wide[s->current]); // a saw reaches bin 1023
    EXPECT_TRUE(s->ready);
    // Not ready before: both slots hold the frame and nothing fades.
    for (int i = 0; i < 2048; i += 97)
        EXPECT_EQ(s->frames[0][i], s->frames[1][i]);
    EXPECT_EQ(s->xfade, 1.0f);

    // Between frames the frame is interpolated before the transform.
    s->invalidate();
    s->build(table, 1.5f, 1, 0.0f, 100.0f, 20.0f, kFrameRate, 0);
    for (int i = 0; i < 2048; i += 13)
        ASSERT_NEAR(s->frames[s->current][i], 0.5f * (level0(table, 1)[i] + level0(table, 2)[i]), 1e-5) << i;
    // Positions outside the table read its ends.
    s->build(table, 9.0f, 1, 0.0f, 100.0f, 20.0f, kFrameRate, 0);
    EXPECT_NEAR(s->frames[s->current][100], level0(table, 2)[100], 1e-5);
    s->build(table, -1.0f, 1, 0.0f, 100.0f, 20.0f, kFrameRate, 0);
    EXPECT_NEAR(s->frames[s->current][100], level0(table, 0)[100], 1e-5);
}

// Mode 2 at amount 0: eight cycles per frame, harmonics 1..127 only.
TEST(WtSpectralFramesTest, InharmonicFramesHoldEightCycles)
{
    const auto& table = *threeFrames();
    auto s = std::make_unique<SpectralFrames>();
    s->build(table, 1.0f, 2, 0.0f, 100.0f, 20.0f, kFrameRate, 0);
    const float* f = s->frames[s->current];
    EXPECT_EQ(s->cycles[s->current], 8);
    for (int k : {1, 2, 50, 127}) // harmonic k of the saw sits at bin 8k, amplitude 0.3 / k
        EXPECT_NEAR(2.0 * std::abs(dftBin(f, 2048, 8 * k)) / 2048.0, 0.3 / k, 1e-4) << k;
    // Harmonic 128 would sit at the Nyquist bin: dropped. Nothing lies between
    // the harmonics.
    for (int b : {1024, 1020, 12, 100})
        EXPECT_LT(2.0 * std::abs(dftBin(f, 2048, b)) / 2048.0, 1e-6) << b;
    // Read at phase p it plays the frame at p / 8: one wave cycle per phase cycle.
    EXPECT_NEAR(s->read(1.25), vtl::osc::wt::readCubic(f, 1.25 / 8.0), 1e-4);
}

// Bins that would reach Nyquist at the top frequency are dropped.
TEST(WtSpectralFramesTest, TopFrequencyLimitsTheBins)
{
    const auto& table = *threeFrames();
    auto s = std::make_unique<SpectralFrames>();
    s->build(table, 1.0f, 1, 0.0f, 1000.0f, 1000.0f, kFrameRate, 0);
    const float* f = s->frames[s->current];
    EXPECT_NEAR(2.0 * std::abs(dftBin(f, 2048, 23)) / 2048.0, 0.3 / 23.0, 1e-5);
    EXPECT_LT(std::abs(dftBin(f, 2048, 24)), 1e-3);
    EXPECT_LT(std::abs(dftBin(f, 2048, 300)), 1e-3);
    EXPECT_FALSE(s->wide[s->current]); // highest bin 23
}

// After the first build a rebuild cross-fades from the old frame over the
// given length.
TEST(WtSpectralFramesTest, RebuildsCrossFade)
{
    const auto& table = *threeFrames();
    auto s = std::make_unique<SpectralFrames>();
    s->build(table, 0.0f, 1, 0.0f, 100.0f, 20.0f, kFrameRate, 256);
    const float before = s->read(0.1);
    EXPECT_EQ(s->xfade, 1.0f); // the first build switches at once
    const int first = s->current;
    s->build(table, 2.0f, 1, 0.0f, 100.0f, 20.0f, kFrameRate, 256);
    EXPECT_NE(s->current, first);
    EXPECT_EQ(s->xfade, 0.0f);
    const float after = vtl::osc::wt::readCubic(level0(table, 2), 0.1); // few harmonics: a cubic read
    EXPECT_NEAR(s->read(0.1), before, 1e-5);
    for (int i = 0; i < 128; ++i)
        s->advance();
    EXPECT_NEAR(s->read(0.1), 0.5f * (before + after), 1e-4);
    for (int i = 0; i < 200; ++i)
        s->advance();
    EXPECT_EQ(s->xfade, 1.0f);
    EXPECT_NEAR(s->read(0.1), after, 1e-4);
    // Whole cycles wrap.
    EXPECT_NEAR(s->read(3.1), s->read(0.1), 1e-5);
    // A build with no fade length switches at once.
    s->build(table, 0.0f, 1, 0.0f, 100.0f, 20.0f, kFrameRate, 0);
    EXPECT_EQ(s->xfade, 1.0f);
    EXPECT_NEAR(s->read(0.1), before, 1e-4);
    EXPECT_EQ(s->lastFramePos, 0.0f);
    EXPECT_EQ(s->lastTableId, table.id);
}

// A build reuses the last analysis only for the same table and position:
// every build of a sequence gives the frame a fresh object builds alone.
TEST(WtSpectralFramesTest, RebuildsMatchFreshBuilds)
{
    const auto& a = *threeFrames();
    static const auto other = vtl::osc::test::tableOf({additiveFrame(7, [](int k) { return 0.2 / k; }), sawFrame()});
    struct Step {
        const vtl::WavetableData* table;
        float pos;
        int mode;
        float amount, base;
    };
    const Step steps[] = {
        {&a, 0.0f, 1, 0.3f, 100.0f},          {&a, 0.0f, 3, 0.7f, 220.0f}, // same position, other mode and pitch
        {other.get(), 0.0f, 3, 0.7f, 220.0f},                              // another table at the same position
        {&a, 1.5f, 3, 0.7f, 220.0f},          {&a, 1.5000001f, 3, 0.7f, 220.0f}, {&a, 1.5000001f, 5, 0.5f, 90.0f},
        {&a, 7.0f, 8, 0.5f, 90.0f},           {&a, 2.0f, 8, 0.5f, 90.0f}, // both clamp to the last frame
    };
    auto s = std::make_unique<SpectralFrames>();
    for (const Step& st : steps) {
        s->build(*st.table, st.pos, st.mode, st.amount, st.base, 20.0f, kFrameRate, 64);
        auto fresh = std::make_unique<SpectralFrames>();
        fresh->build(*st.table, st.pos, st.mode, st.amount, st.base, 20.0f, kFrameRate, 64);
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(s->frames[s->current][i], fresh->frames[fresh->current][i])
                << st.pos << " " << st.mode << " " << i;
    }
}

TEST(WtSpectralFramesTest, BuildsNeverAllocate)
{
    const auto& table = *threeFrames();
    auto s = std::make_unique<SpectralFrames>();
    s->build(table, 0.0f, 1, 0.5f, 100.0f, 200.0f, kFrameRate, 0);
    vtl::test::AllocationScope scope;
    for (int m = 0; m < 9; ++m)
        s->build(table, 0.3f * float(m), m, 0.7f, 100.0f, 200.0f, kFrameRate, 256);
    EXPECT_EQ(scope.count(), 0u);
}
