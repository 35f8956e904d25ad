#include "DeckRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vtl::test {
namespace {

// A deck whose loops last `frames` (milliseconds mode) and whose passes end
// on block edges; every pass after the first overdubs at feedback 0, so the
// loop and the take of pass k are the constant k.
struct PassRig : DeckRig {
    PassRig(double sampleRate, double seconds, int loopFrames) : DeckRig(sampleRate, seconds), frames(loopFrames)
    {
        set("deck_countIn", 0.0f);
        set("deck_unit", 1.0f);
        set("deck_ms", float(loopFrames * 1000.0 / sampleRate));
        set("deck_feedback", 0.0f);
    }

    void pass(float value)
    {
        source = [value](int64_t, float& l, float& r) { l = r = value; };
        press("deck_rec");
        run(frames, std::min(frames / 2, 512)); // the press, then its release
        source = nullptr;
    }

    // Whether every frame of the loop (take >= 0: of that take) is `value`.
    bool holds(float value, int take = -2)
    {
        std::vector<float> l, r;
        const int64_t n = take == -2 ? deck.copyLoop(l, r) : deck.copyTake(take, l, r);
        return n == frames && std::all_of(l.begin(), l.end(), [&](float s) { return s == value; })
            && std::all_of(r.begin(), r.end(), [&](float s) { return s == value; });
    }

    int frames;
};

TEST(TapeDeckMemoryTest, TenUndoLevelsAndEightTakes)
{
    PassRig rig(48000.0, 600.0, 480);
    const auto value = [](int k) { return 0.5f * float(k); }; // below the loop's limit of 8
    for (int k = 1; k <= 12; ++k)
        rig.pass(value(k));
    EXPECT_TRUE(rig.holds(value(12)));
    EXPECT_EQ(rig.deck.numTakes(), 8);
    EXPECT_EQ(rig.deck.undoDepth(), 10);
    // The ninth and later takes evicted the oldest ones, the eleventh undo
    // level the first loop.
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE(rig.holds(value(t + 5), t)) << t;
    EXPECT_EQ(rig.deck.takeBpm(-1), 120.0);
    for (int u = 11; u >= 2; --u) {
        rig.deck.requestUndo();
        rig.run(32);
        EXPECT_TRUE(rig.holds(value(u))) << u;
    }
    EXPECT_EQ(rig.deck.undoDepth(), 0);
    rig.deck.requestUndo();
    rig.run(32);
    EXPECT_TRUE(rig.holds(value(2)));
    EXPECT_EQ(rig.deck.droppedFrames(), 0);
    EXPECT_EQ(rig.allocations, 0u);
}

// Eight chunks hold one loop and seven chunk-long levels; each pass needs
// two more, taken from the oldest undo levels first, then the oldest takes.
TEST(TapeDeckMemoryTest, AnExhaustedPoolGivesUpUndoLevelsBeforeTakes)
{
    PassRig rig(8000.0, 1.0, 4096);
    struct Shown {
        int undo, takes;
        bool operator==(const Shown&) const = default;
    };
    const Shown want[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {2, 5}, {1, 6}, {1, 6}, {1, 6}};
    for (int k = 0; k < 8; ++k) {
        rig.pass(float(k + 1));
        EXPECT_TRUE(rig.deck.undoDepth() == want[k].undo && rig.deck.numTakes() == want[k].takes)
            << "pass " << k + 1 << ": " << rig.deck.undoDepth() << " undo, " << rig.deck.numTakes() << " takes";
        EXPECT_TRUE(rig.holds(float(k + 1))) << k;
    }
    for (int t = 0; t < 6; ++t)
        EXPECT_TRUE(rig.holds(float(t + 3), t)) << t;
    EXPECT_EQ(rig.deck.droppedFrames(), 0);
    EXPECT_EQ(rig.deck.bytesAllocated(), 8 * 20 + 8 * 32768 + 3 * 88);
    EXPECT_EQ(rig.allocations, 0u);
}

TEST(TapeDeckMemoryTest, UndoRestoresTheLoopAndItsLength)
{
    PassRig rig(48000.0, 600.0, 480);
    rig.source = [](int64_t f, float& l, float& r) { l = r = marker(f); };
    rig.press("deck_rec");
    rig.run(480, 240);
    const std::vector<float> a = rig.loopLeft();
    ASSERT_EQ(a.size(), 480u);

    // An overdub changes it; undo brings it back exactly.
    rig.set("deck_feedback", 50.0f);
    rig.press("deck_rec");
    rig.run(480, 240);
    EXPECT_NE(rig.loopLeft(), a);
    rig.deck.requestUndo();
    rig.run(32);
    EXPECT_EQ(rig.loopLeft(), a);

    // A longer new loop plays past the old length; undo starts the old loop over.
    rig.set("deck_overdub", 0.0f);
    rig.set("deck_ms", 100.0f);
    rig.press("deck_rec");
    rig.run(4800, 480);
    ASSERT_EQ(rig.loopLeft().size(), 4800u);
    rig.run(3000, 500);
    EXPECT_NEAR(rig.deck.playhead(), 3000.0f / 4800.0f, 1e-6f);
    rig.deck.requestUndo();
    rig.run(1);
    EXPECT_EQ(rig.loopLeft(), a);
    EXPECT_NEAR(rig.deck.playhead(), 1.0f / 480.0f, 1e-7f);
    EXPECT_NEAR(rig.deck.loopSeconds(), 0.01, 1e-12);
}

TEST(TapeDeckMemoryTest, WipeAndClearingTakes)
{
    PassRig rig(48000.0, 600.0, 480);
    for (int k = 1; k <= 3; ++k)
        rig.pass(float(k));
    rig.deck.requestClear(1);
    rig.run(32);
    EXPECT_EQ(rig.deck.numTakes(), 2);
    EXPECT_TRUE(rig.holds(1.0f, 0));
    EXPECT_TRUE(rig.holds(3.0f, 1));
    rig.deck.requestClear(5); // no such take
    rig.run(32);
    EXPECT_EQ(rig.deck.numTakes(), 2);

    EXPECT_EQ(rig.deck.session(), 1);
    rig.deck.requestClear(-1); // a wipe
    rig.run(32);
    EXPECT_EQ(rig.deck.session(), 2);
    std::vector<float> l, r;
    EXPECT_EQ(rig.deck.copyLoop(l, r), 0);
    EXPECT_TRUE(l.empty() && r.empty());
    EXPECT_EQ(rig.deck.copyTake(0, l, r), 0);
    EXPECT_EQ(rig.deck.numTakes(), 0);
    EXPECT_EQ(rig.deck.undoDepth(), 0);
    EXPECT_EQ(rig.deck.state(), 0);
    const size_t from = rig.outL.size();
    rig.press("deck_play"); // nothing to play
    rig.run(4800);
    EXPECT_TRUE(
        std::all_of(rig.outL.begin() + std::ptrdiff_t(from), rig.outL.end(), [](float s) { return s == 0.0f; }));

    // Reset empties the deck too, keeping the session.
    rig.pass(7.0f);
    EXPECT_TRUE(rig.holds(7.0f));
    rig.deck.reset();
    EXPECT_EQ(rig.deck.copyLoop(l, r), 0);
    EXPECT_EQ(rig.deck.session(), 2);
}

TEST(TapeDeckMemoryTest, CopiedTakesFollowTheSpeed)
{
    deck::TapeDeck empty;
    std::vector<float> l, r;
    EXPECT_EQ(empty.copyTake(0, l, r), 0);
    EXPECT_EQ(empty.takeBpm(-1), 0.0);
    EXPECT_EQ(empty.copyLoop(l, r), 0);

    DeckRig rig;
    EXPECT_EQ(rig.deck.takeBpm(-1), 0.0);
    rig.time.tempo = 133.0;
    rig.set("deck_countIn", 0.0f);
    rig.set("deck_bars", 0.0f);
    rig.source = [](int64_t f, float& left, float& right) {
        left = marker(f);
        right = -marker(f);
    };
    for (int k = 0; k < 3; ++k) {
        rig.press("deck_rec");
        ASSERT_TRUE(rig.runUntil(3, 48000));
        rig.set("deck_overdub", 0.0f);
    }
    rig.source = nullptr;
    EXPECT_EQ(rig.deck.numTakes(), 3);
    EXPECT_EQ(rig.deck.takeBpm(0), 133.0);
    EXPECT_EQ(rig.deck.takeBpm(5), 0.0);
    EXPECT_EQ(rig.deck.copyTake(5, l, r), 0);
    EXPECT_TRUE(l.empty());

    std::vector<float> take, takeR;
    const int64_t n = rig.deck.copyTake(1, take, takeR);
    ASSERT_EQ(n, std::llround(48000.0 * 60.0 / 133.0));

    rig.set("deck_speed", -1.0f);
    rig.run(32);
    ASSERT_EQ(rig.deck.copyTake(1, l, r), n);
    for (int64_t j = 0; j < n; ++j)
        ASSERT_EQ(l[size_t(j)], take[size_t(n - 1 - j)]) << j;

    rig.set("deck_speed", 2.0f);
    rig.run(32);
    ASSERT_EQ(rig.deck.copyTake(1, l, r), std::llround(double(n) / 2.0));
    for (size_t j = 0; j < l.size(); ++j)
        ASSERT_EQ(r[j], takeR[2 * j]) << j;

    rig.set("deck_speedMode", 1.0f);
    rig.set("deck_speed", 0.05f);
    rig.run(32);
    ASSERT_EQ(rig.deck.copyTake(1, l, r), 10 * n);
    for (int64_t j = 0; j < n; ++j)
        ASSERT_NEAR(l[size_t(10 * j)], take[size_t(j)], 1e-6f) << j;
    // Between the frames it interpolates.
    EXPECT_GT(l[15], take[1]);
    EXPECT_LT(l[15], take[2]);
}

} // namespace
} // namespace vtl::test
