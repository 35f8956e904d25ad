#include "FxTestKit.h"
#include "common/TestConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vtl::fx {
namespace {

using test::CountingEffect;
using test::SlotParams;

using vtl::test::kRate;

// One prepared counting kind with its slot parameters, fed block by block.
struct Rig {
    explicit Rig(CountingEffect::Mode mode = CountingEffect::Mode::Pass, float memory = 0.0f) : fx(mode)
    {
        fx.memory = memory;
        fx.prepare(kRate, 512);
    }
    // Processes a copy of the input in blocks of `block`; returns the left output.
    std::vector<float> play(std::vector<float> in, int block = 512)
    {
        std::vector<float> right = in;
        for (size_t at = 0; at < in.size(); at += size_t(block)) {
            const int n = int(std::min(in.size() - at, size_t(block)));
            fx.process(slot.params, in.data() + at, right.data() + at, n, test::fixedTime());
        }
        return in;
    }
    std::vector<float> constant(size_t n, float v) { return play(std::vector<float>(n, v)); }

    CountingEffect fx;
    SlotParams slot;
};

TEST(FxBaseTest, PrepareStoresRateAndEndsInReset)
{
    CountingEffect fx;
    fx.prepare(44100.0, 64);
    EXPECT_EQ(fx.rate(), 44100.0f);
    EXPECT_EQ(fx.prepares, 1);
    EXPECT_EQ(fx.resets, 1);
    // A rate the base cannot divide by falls back to 48 kHz.
    fx.prepare(std::numeric_limits<double>::quiet_NaN(), 64);
    EXPECT_EQ(fx.rate(), 48000.0f);
    fx.prepare(0.0, 64);
    EXPECT_EQ(fx.rate(), 48000.0f);
}

// Chunks fall on multiples of 32 of the running count, however the host cuts
// its blocks; each chunk sees the host position advanced by its offset.
TEST(FxBaseTest, ChunksFollowTheRunningGridWithAdvancedPositions)
{
    CountingEffect fx;
    fx.prepare(kRate, 512);
    SlotParams s;
    std::vector<float> l(200, 0.1f), r(200, 0.1f);
    fx.process(s.params, l.data(), r.data(), 100, test::fixedTime(3.0));
    fx.process(s.params, l.data(), r.data(), 60, test::fixedTime(7.5));
    fx.process(s.params, l.data(), r.data(), 0, test::fixedTime());
    fx.process(s.params, l.data(), r.data(), -5, test::fixedTime());

    const int lengths[] = {32, 32, 32, 4, 28, 32};
    const double positions[] = {3.0, 3.0 + 32 / 24000.0, 3.0 + 64 / 24000.0, 3.0 + 96 / 24000.0,
                                7.5, 7.5 + 28 / 24000.0};
    ASSERT_EQ(fx.runs, 6);
    uint64_t at = 0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fx.lengths[size_t(i)], lengths[i]) << i;
        EXPECT_DOUBLE_EQ(fx.positions[size_t(i)], positions[i]) << i;
        EXPECT_EQ(fx.starts[size_t(i)], at) << i;
        at += uint64_t(lengths[i]);
    }
    EXPECT_EQ(fx.count(), 160u);
}

// Switching off crossfades the wet signal (here silence) to the dry input
// over exactly 0.02 s; then the input passes bit for bit and the kind is
// cleared once however long the slot stays off.
TEST(FxBaseTest, SwitchingOffFadesToDryThenClearsOnce)
{
    Rig rig(CountingEffect::Mode::Gain);
    rig.fx.gain = 0.0f;
    EXPECT_EQ(rig.constant(100, 0.5f).back(), 0.0f);
    const int resetsBefore = rig.fx.resets;

    rig.slot.params.on = false;
    std::vector<float> in(3000, 0.5f);
    const std::vector<float> out = [&] {
        std::vector<float> l = in, r = in;
        for (size_t at = 0; at < in.size(); at += 7) {
            const int n = int(std::min<size_t>(7, in.size() - at));
            rig.fx.process(rig.slot.params, l.data() + at, r.data() + at, n, test::fixedTime());
        }
        return l;
    }();
    for (int i = 1; i < 959; ++i)
        ASSERT_GT(out[size_t(i)], out[size_t(i - 1)]) << i;
    EXPECT_LT(out[958], 0.5f);
    EXPECT_NEAR(out[0], 0.5f / 960.0f, 1e-6f);
    EXPECT_NEAR(out[479], 0.25f, 1e-5f);
    for (size_t i = 959; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.5f) << i;
    EXPECT_EQ(rig.fx.resets, resetsBefore + 1);

    // Off: noise passes bit for bit and the kind is not run.
    std::vector<float> l, r;
    test::noise(l, r, 48000, 0.25f);
    const int runs = rig.fx.runs;
    std::vector<float> ol = l, orr = r;
    rig.fx.process(rig.slot.params, ol.data(), orr.data(), int(ol.size()), test::fixedTime());
    EXPECT_EQ(ol, l);
    EXPECT_EQ(orr, r);
    EXPECT_EQ(rig.fx.runs, runs);
    EXPECT_EQ(rig.fx.resets, resetsBefore + 1);
}

// Switching on again fades in over 0.02 s from a freshly cleared kind: the
// output is dry + g * (wet - dry) with g rising by 1/960 per sample and wet
// what a fresh instance makes of the same input.
TEST(FxBaseTest, SwitchingOnFadesInFromAClearedKind)
{
    Rig rig(CountingEffect::Mode::Echo, 0.5f);
    std::vector<float> l, r;
    test::noise(l, r, 4800, 0.25f);
    rig.play(l);
    rig.slot.params.on = false;
    rig.play(l);

    rig.slot.params.on = true;
    const std::vector<float> got = rig.play(l, 13);
    Rig fresh(CountingEffect::Mode::Echo, 0.5f);
    const std::vector<float> wet = fresh.play(l);
    for (size_t i = 0; i < got.size(); ++i) {
        const double g = std::min(1.0, double(i + 1) / 960.0);
        ASSERT_NEAR(got[i], l[i] + g * (wet[i] - l[i]), 1e-5 * (1.0 + std::abs(wet[i] - l[i]))) << i;
    }
    for (size_t i = 960; i < got.size(); ++i)
        ASSERT_EQ(got[i], wet[i]) << i;
}

// Quiet input (peak at most 1e-8) with quiet output puts the kind to sleep
// after memory + 0.25 s, on the next 32-sample boundary: it is cleared once,
// no longer run, and writes exact zeros. One louder sample wakes it in its
// own chunk.
TEST(FxBaseTest, SleepsAfterQuietAndWakesInTheLoudChunk)
{
    for (float memory : {0.0f, 0.1003f, 1.5f}) {
        SCOPED_TRACE(memory);
        Rig rig(CountingEffect::Mode::Pass, memory);
        rig.constant(1000, 0.3f);
        const int resets = rig.fx.resets;
        const uint64_t quietFrom = rig.fx.count();
        const int limit = int((memory + 0.25f) * 48000.0f);
        const uint64_t sleepAt = (quietFrom + uint64_t(limit) + 31) / 32 * 32;

        // 1e-9 counts as silence; the kind passes it until it sleeps.
        const std::vector<float> quiet = rig.constant(size_t(sleepAt - quietFrom) + 4000, 1e-9f);
        for (size_t i = 0; i < quiet.size(); ++i)
            ASSERT_EQ(quiet[i], quietFrom + i < sleepAt ? 1e-9f : 0.0f) << i;
        EXPECT_EQ(rig.fx.resets, resets + 1);
        const int runs = rig.fx.runs;
        EXPECT_EQ(uint64_t(rig.fx.starts[size_t(runs - 1)]) + 32, sleepAt);

        // 1e-8 still sleeps; 2e-8 in the middle of a chunk wakes that chunk.
        std::vector<float> in(64, 0.0f);
        in[5] = 1e-8f;
        in[40] = 2e-8f;
        const std::vector<float> out = rig.play(in);
        EXPECT_EQ(out[5], 0.0f);
        EXPECT_EQ(out[40], 2e-8f);
        EXPECT_EQ(rig.fx.runs, runs + 1);
        EXPECT_EQ(rig.fx.lengths[size_t(runs)], 32);
    }
}

// A kind that holds its tail never sleeps, and wakes without input once it does.
TEST(FxBaseTest, AHeldTailKeepsTheKindAwake)
{
    Rig rig(CountingEffect::Mode::Pass, 0.0f);
    rig.fx.tail = true;
    rig.constant(48000 * 3, 0.0f);
    EXPECT_EQ(rig.fx.runs, 48000 * 3 / 32);

    rig.fx.tail = false;
    rig.constant(48000, 0.0f);
    const int runs = rig.fx.runs;
    rig.constant(320, 0.0f);
    EXPECT_EQ(rig.fx.runs, runs); // asleep
    rig.fx.tail = true;
    rig.constant(320, 0.0f);
    EXPECT_EQ(rig.fx.runs, runs + 10);
}

// Broken samples made by the kind come out as 0 on both channels.
TEST(FxBaseTest, BrokenOutputBecomesZero)
{
    for (auto mode : {CountingEffect::Mode::Nan, CountingEffect::Mode::Huge}) {
        Rig rig(mode);
        std::vector<float> l(100, 0.5f), r(100, 0.5f);
        rig.fx.process(rig.slot.params, l.data(), r.data(), 100, test::fixedTime());
        EXPECT_EQ(l, std::vector<float>(100, 0.0f));
        EXPECT_EQ(r, std::vector<float>(100, 0.0f));
        // Also while fading out.
        rig.slot.params.on = false;
        std::vector<float> fl(100, 0.5f), fr(100, 0.5f);
        rig.fx.process(rig.slot.params, fl.data(), fr.data(), 100, test::fixedTime());
        for (size_t i = 0; i < 100; ++i) {
            EXPECT_TRUE(std::isfinite(fl[i]) && std::abs(fl[i]) < 1e6f);
            EXPECT_TRUE(std::isfinite(fr[i]) && std::abs(fr[i]) < 1e6f);
        }
    }
}

// Broken input never reaches the kind's state: a tail fed NaN, infinity or
// 1e30 goes on exactly as if those samples had been silent.
TEST(FxBaseTest, BrokenInputDoesNotPoisonTheKind)
{
    const float broken[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            1e30f,
                            1e6f,
                            -1e6f};
    std::vector<float> clean, right;
    test::noise(clean, right, 9600, 0.25f);
    for (float bad : broken) {
        SCOPED_TRACE(bad);
        std::vector<float> dirty = clean;
        for (size_t at : {size_t(40), size_t(41), size_t(777)}) {
            dirty[at] = bad;
            clean[at] = 0.0f;
        }
        Rig a(CountingEffect::Mode::Echo, 1.0f);
        Rig b(CountingEffect::Mode::Echo, 1.0f);
        EXPECT_EQ(a.play(dirty, 7), b.play(clean, 7));
    }
}

} // namespace
} // namespace vtl::fx
