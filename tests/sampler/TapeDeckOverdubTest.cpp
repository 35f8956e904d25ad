#include "DeckRig.h"

#include "core/Rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace vtl::test {
namespace {

constexpr int kBlock = 480; // a beat is 50 blocks: passes end on block edges

// Reproducible noise with a level of about `level`, indexed by frame.
std::vector<float> noise(size_t n, uint64_t seed, float level)
{
    Rng rng(seed);
    std::vector<float> x(n);
    for (float& s : x)
        s = level * rng.bipolar();
    return x;
}

// A one-beat loop of `loop`, recorded from the next block with the count-in
// and the metronome off; the pass ends on a block edge, so an overdub pressed next starts at
// the loop's first frame.
struct OverdubRig : DeckRig {
    explicit OverdubRig(const std::vector<float>& loop)
    {
        set("deck_countIn", 0.0f);
        set("deck_bars", 0.0f);
        set("deck_metro", 0.0f);
        const int64_t start = frame;
        source = [&loop, start](int64_t f, float& l, float& r) {
            const size_t i = size_t(f - start);
            l = i < loop.size() ? loop[i] : 0.0f;
            r = -l;
        };
        press("deck_rec");
        run(kBeat, kBlock);
        source = nullptr;
    }

    // One overdub pass of `input` (by loop frame).
    void overdub(const std::vector<float>& input)
    {
        const int64_t start = frame;
        source = [&input, start](int64_t f, float& l, float& r) {
            const size_t i = size_t(f - start);
            l = r = i < input.size() ? input[i] : 0.0f;
        };
        press("deck_rec");
        run(kBeat, kBlock);
        source = nullptr;
    }
};

TEST(TapeDeckOverdubTest, FeedbackZeroReplacesAndFullFeedbackKeeps)
{
    const std::vector<float> a = noise(kBeat, 1, 0.5f);
    const std::vector<float> b = noise(kBeat, 2, 0.5f);
    const std::vector<float> silence(kBeat, 0.0f);

    OverdubRig rig(a);
    ASSERT_EQ(rig.deck.state(), 3);
    EXPECT_EQ(rig.loopLeft(), a);
    rig.set("deck_feedback", 0.0f);
    const size_t from = rig.outL.size();
    rig.overdub(b);
    EXPECT_EQ(rig.deck.state(), 3);
    EXPECT_EQ(rig.loopLeft(), b);
    // Monitoring: the input passes and the old loop sounds at the level.
    for (size_t i = 0; i < size_t(kBeat); ++i)
        ASSERT_EQ(rig.outL[from + i], b[i] + a[i]) << i;

    rig.set("deck_feedback", 100.0f);
    rig.set("deck_degrade", 0.0f);
    rig.overdub(silence);
    EXPECT_EQ(rig.loopLeft(), b);
    EXPECT_EQ(rig.deck.undoDepth(), 2);
    EXPECT_EQ(rig.deck.numTakes(), 3);
    EXPECT_EQ(rig.allocations, 0u);
    EXPECT_EQ(rig.deck.droppedFrames(), 0);
}

// A silent pass at full degrade leaves the old loop through two one-pole
// low-passes at 1.5 kHz, times the feedback loss 0.9.
TEST(TapeDeckOverdubTest, DegradeMatchesTwoOnePolesInDouble)
{
    {
        constexpr double rate = 48000.0;
        const std::vector<float> a = noise(kBeat, 3, 0.8f);
        OverdubRig rig(a);
        rig.set("deck_feedback", 100.0f);
        rig.set("deck_degrade", 100.0f);
        rig.overdub(std::vector<float>(kBeat, 0.0f));
        std::vector<float> l, r;
        ASSERT_EQ(rig.deck.copyLoop(l, r), kBeat);

        const double c = 1.0 - std::exp(-2.0 * std::numbers::pi * 1500.0 / rate);
        double z1 = 0.0, z2 = 0.0;
        double worst = 0.0;
        for (int i = 0; i < kBeat; ++i) {
            z1 += (double(a[size_t(i)]) - z1) * c;
            z2 += (z1 - z2) * c;
            worst = std::max(worst, std::abs(double(l[size_t(i)]) - 0.9 * z2));
            ASSERT_EQ(r[size_t(i)], -l[size_t(i)]) << i;
        }
        EXPECT_LT(worst, 1e-5);
        EXPECT_GT(std::abs(l[1000]), 0.0f);
    }
}

// The loop is limited to +-8 while the take keeps the input whole.
TEST(TapeDeckOverdubTest, LoopIsClampedAndTakeIsNot)
{
    std::vector<float> loud(kBeat);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = i % 2 == 0 ? 10.0f : -3.0f;
    OverdubRig rig(loud);
    std::vector<float> l, r;
    ASSERT_EQ(rig.deck.copyLoop(l, r), kBeat);
    EXPECT_EQ(l[0], 8.0f);
    EXPECT_EQ(r[0], -8.0f);
    EXPECT_EQ(l[1], -3.0f);
    ASSERT_EQ(rig.deck.copyTake(0, l, r), kBeat);
    EXPECT_EQ(l, loud);
    EXPECT_EQ(r[0], -10.0f);

    // Overdubbing over the limit stays at the limit.
    rig.set("deck_degrade", 0.0f);
    rig.set("deck_feedback", 100.0f);
    rig.overdub(std::vector<float>(kBeat, 5.0f));
    ASSERT_EQ(rig.deck.copyLoop(l, r), kBeat);
    EXPECT_EQ(l[0], 8.0f);
    EXPECT_EQ(l[1], 2.0f);
}

// One sample that is not finite is recorded as 0: the loop, the filter and
// later input are unharmed.
TEST(TapeDeckOverdubTest, NonFiniteInputIsRecordedAsZero)
{
    std::vector<float> a = noise(kBeat, 4, 0.5f);
    a[100] = std::numeric_limits<float>::quiet_NaN();
    a[200] = std::numeric_limits<float>::infinity();
    OverdubRig rig(a);
    std::vector<float> loop = rig.loopLeft();
    EXPECT_EQ(loop[100], 0.0f);
    EXPECT_EQ(loop[200], 0.0f);
    EXPECT_EQ(loop[101], a[101]);

    std::vector<float> b = noise(kBeat, 5, 0.5f);
    b[50] = -std::numeric_limits<float>::infinity();
    rig.set("deck_feedback", 50.0f);
    rig.overdub(b);
    rig.overdub(noise(kBeat, 6, 0.5f));
    loop = rig.loopLeft();
    ASSERT_EQ(loop.size(), size_t(kBeat));
    double energy = 0.0;
    for (const float s : loop) {
        ASSERT_TRUE(std::isfinite(s));
        energy += double(s) * s;
    }
    EXPECT_GT(energy / kBeat, 0.01);
    const size_t from = rig.outL.size();
    rig.run(kBeat, kBlock);
    for (size_t i = from; i < rig.outL.size(); ++i)
        ASSERT_TRUE(std::isfinite(rig.outL[i]) && std::isfinite(rig.outR[i])) << i;
}

} // namespace
} // namespace vtl::test
