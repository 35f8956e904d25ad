#include "DeckRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace vtl::test {
namespace {

// A first recording of the current length with the count-in off, from the
// next block on; true when it closed and plays.
bool recordLoop(DeckRig& rig, int block = 512)
{
    rig.set("deck_countIn", 0.0f);
    rig.press("deck_rec");
    return rig.runUntil(3, int64_t(rig.rate * 200.0), block);
}

int64_t loopFrames(const DeckRig& rig)
{
    return std::llround(rig.deck.loopSeconds() * rig.rate);
}

// The pool's sizes show in the bytes it reports after prepare, and the
// longest loop in a free-length recording that closes by itself.
TEST(TapeDeckLengthTest, PoolSizesFollowRateAndSeconds)
{
    struct Case {
        double rate, seconds;
        int64_t longest, chunks, perBuffer, atPrepare;
    };
    for (const Case c : {Case{48000.0, 600.0, 3839317, 2812, 938, 12}, Case{8000.0, 1.0, 10922, 8, 3, 2}}) {
        DeckRig rig(c.rate, c.seconds);
        EXPECT_EQ(rig.deck.bytesAllocated(), c.chunks * 20 + c.atPrepare * 32768 + c.perBuffer * 88) << c.rate;
        EXPECT_EQ(rig.deck.session(), 1);
        rig.set("deck_bars", 6.0f); // "Free"
        rig.source = [](int64_t, float& l, float& r) { l = r = 0.25f; };
        ASSERT_TRUE(recordLoop(rig, 4096)) << c.rate;
        EXPECT_EQ(loopFrames(rig), c.longest) << c.rate;
        EXPECT_EQ(rig.deck.droppedFrames(), 0);
        EXPECT_EQ(rig.deck.lengthText(), std::to_string(std::llround(double(c.longest) / c.rate * 1000.0)) + " ms");
        EXPECT_EQ(rig.allocations, 0u);
    }
    // A new prepare starts the next session.
    DeckRig rig;
    rig.deck.prepare(48000.0, 4096, 600.0, deckTable());
    EXPECT_EQ(rig.deck.session(), 2);
}

TEST(TapeDeckLengthTest, LengthsInBeatsBarsAndMilliseconds)
{
    struct Case {
        int numerator, denominator;
        float bars, unit, ms;
        int64_t frames;
        const char* text;
    };
    for (const Case c :
         {Case{4, 4, 3.0f, 0.0f, 1000.0f, 192000, "2 bars"}, Case{6, 8, 2.0f, 0.0f, 1000.0f, 72000, "1 bar"},
          Case{4, 4, 0.0f, 0.0f, 1000.0f, 24000, "1 beat"}, Case{4, 4, 3.0f, 1.0f, 10.0f, 480, "10 ms"},
          Case{4, 4, 3.0f, 1.0f, 5.0f, 480, "10 ms"}}) { // clamped to 10 ms
        DeckRig rig;
        rig.time.numerator = c.numerator;
        rig.time.denominator = c.denominator;
        rig.set("deck_bars", c.bars);
        rig.set("deck_unit", c.unit);
        rig.set("deck_ms", c.ms);
        rig.source = [](int64_t, float& l, float& r) { l = r = 0.5f; };
        ASSERT_TRUE(recordLoop(rig, 32)) << c.text;
        EXPECT_EQ(loopFrames(rig), c.frames) << c.text;
        EXPECT_EQ(rig.deck.lengthText(), c.text);
    }
    EXPECT_EQ(deck::TapeDeck{}.lengthText(), "2 bars");
}

// A wrap length shorter than the loop plays only its beginning.
TEST(TapeDeckLengthTest, MillisecondWrapPlaysTheLoopsBeginning)
{
    DeckRig rig;
    rig.set("deck_bars", 0.0f); // 1 beat: 24000 frames
    rig.source = [](int64_t f, float& l, float& r) { l = r = marker(f); };
    ASSERT_TRUE(recordLoop(rig));
    rig.source = nullptr;
    const std::vector<float> loop = rig.loopLeft();
    ASSERT_EQ(loop.size(), 24000u);
    rig.set("deck_unit", 1.0f);
    rig.set("deck_ms", 10.0f);
    const size_t from = rig.outL.size();
    rig.run(4800);
    const auto first = std::find(loop.begin(), loop.begin() + 480, rig.outL[from]);
    ASSERT_NE(first, loop.begin() + 480);
    const size_t start = size_t(first - loop.begin());
    for (size_t i = 0; i < 4800; ++i)
        ASSERT_EQ(rig.outL[from + i], loop[(start + i) % 480]) << i;
}

// "Steps" snaps the speed (ties to the lower step, no step at 0); a copied
// take shows the speed in its length and direction.
TEST(TapeDeckLengthTest, SteppedSpeedsShowInTheCopiedTake)
{
    struct Case {
        float speed;
        int64_t frames;
        bool reversed;
    };
    DeckRig rig;
    rig.set("deck_bars", 0.0f);
    rig.source = [](int64_t f, float& l, float& r) { l = r = marker(f); };
    ASSERT_TRUE(recordLoop(rig));
    rig.source = nullptr;
    std::vector<float> take, right;
    rig.set("deck_speed", 1.0f);
    rig.run(32);
    ASSERT_EQ(rig.deck.copyTake(0, take, right), 24000);
    for (const Case c : {Case{0.0f, 48000, true}, Case{1.2f, 24000, false}, Case{2.5f, 12000, false},
                         Case{-2.5f, 8000, true}, Case{-7.0f, 8000, true}, Case{0.6f, 48000, false}}) {
        rig.set("deck_speed", c.speed);
        rig.run(32);
        std::vector<float> l, r;
        EXPECT_EQ(rig.deck.copyTake(-1, l, r), c.frames) << c.speed;
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0], c.reversed ? take.back() : take.front()) << c.speed;
    }
}

TEST(TapeDeckLengthTest, FreeSpeedZeroFreezesThePlayhead)
{
    DeckRig rig;
    rig.set("deck_bars", 0.0f);
    rig.source = [](int64_t f, float& l, float& r) { l = r = 0.1f + marker(f); };
    ASSERT_TRUE(recordLoop(rig));
    rig.source = nullptr;
    rig.run(4800);
    const float moving = rig.deck.playhead();
    rig.run(480);
    EXPECT_NE(rig.deck.playhead(), moving);

    rig.set("deck_speedMode", 1.0f);
    rig.set("deck_speed", 0.0f);
    rig.run(48000);
    const float frozen = rig.deck.playhead();
    const size_t from = rig.outL.size();
    rig.run(24000);
    EXPECT_EQ(rig.deck.playhead(), frozen);
    EXPECT_EQ(rig.deck.state(), 3);
    EXPECT_GT(rig.outL[from], 0.1f); // it still sounds, holding one frame
    for (size_t i = from; i < rig.outL.size(); ++i)
        ASSERT_EQ(rig.outL[i], rig.outL[from]) << i;
}

TEST(TapeDeckLengthTest, TakeFileNames)
{
    const std::string dash = " \xE2\x80\x93 ";
    EXPECT_EQ(deck::TapeDeck::takeFileName(3, 2, 119.996, "Vantile", "Loop"),
              "Vantile Deck" + dash + "Session 3" + dash + "Take 2" + dash + "120 BPM" + dash + "Vantile" + dash
                  + "Loop");
    EXPECT_NE(deck::TapeDeck::takeFileName(1, 1, 92.5, "a", "b").find(dash + "92.5 BPM" + dash), std::string::npos);

    // No path separators or control characters out of the two strings.
    const std::string odd = deck::TapeDeck::takeFileName(1, 1, 120.0, "../up/\\x", std::string("a\nb\tc\x7f", 6));
    EXPECT_EQ(odd.find('/'), std::string::npos);
    EXPECT_EQ(odd.find('\\'), std::string::npos);
    for (const char ch : odd)
        EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f);
    EXPECT_NE(odd.find("..-up--x"), std::string::npos);

    // A long name is cut to 255 bytes or fewer, after a whole character.
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "\xC3\xA9"; // e acute, two bytes
    for (const std::string& tail : {wide, "x" + wide, "xx" + wide}) {
        const std::string name = deck::TapeDeck::takeFileName(12, 7, 120.0, tail, "b");
        EXPECT_LE(name.size(), 255u);
        EXPECT_GE(name.size(), 254u);
        EXPECT_EQ(name.substr(name.size() - 2), "\xC3\xA9");
    }
}

} // namespace
} // namespace vtl::test
