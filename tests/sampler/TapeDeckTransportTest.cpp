/*
 * Runs a tape deck block by block through DeckRig and compares its states, recorded loop and
 * output with what each press or parameter change should give. A test sets parameters and a
 * source, presses a control, then runs a number of frames. The press takes effect at the start of
 * the following run, so a test that notes outL.size() between the two knows the first output frame
 * it affects. In deck.state(), 0 is stopped, 1 counting in, 2 recording and 3 playing. Times in
 * frames assume 48000 frames per second.
 */
#include "DeckRig.h"

#include "core/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::test {
namespace {

// Feeds both channels a value that depends on the frame number, so a loop read from the wrong
// place shows up as wrong samples. The offset lifts the whole signal, for tests that need a first
// sample clearly above zero.
void markerSource(DeckRig& rig, float offset = 0.0f)
{
    rig.source = [offset](int64_t f, float& l, float& r) { l = r = offset + marker(f); };
}

// Checks the half-open range [from, to) for exact silence, without a tolerance, so the tail of a
// fade still counts as sound. It needs from <= to <= x.size().
bool allZero(const std::vector<float>& x, size_t from, size_t to)
{
    return std::all_of(x.begin() + std::ptrdiff_t(from), x.begin() + std::ptrdiff_t(to),
                       [](float s) { return s == 0.0f; });
}

TEST(TapeDeckTransportTest, RecordDuringAFixedLengthRecordingChangesNothing)
{
    // Two rigs get the same setup and the same frames, so the extra press below is the one
    // difference between them and the outputs can be compared for exact equality.
    DeckRig plain, pressed;
    for (DeckRig* rig : {&plain, &pressed}) {
        rig->set("deck_countIn", 0.0f);
        rig->set("deck_bars", 2.0f);
        markerSource(*rig);
        rig->press("deck_rec");
        rig->run(30000);
    }
    // This press lands 30000 frames into the take. Both rigs then run on far enough for the
    // recording to end and the loop to play.
    pressed.press("deck_rec");
    for (DeckRig* rig : {&plain, &pressed})
        rig->run(200000);
    EXPECT_EQ(pressed.deck.state(), 3);
    EXPECT_EQ(pressed.outL, plain.outL);
    EXPECT_EQ(pressed.loopLeft(), plain.loopLeft());
    EXPECT_EQ(pressed.deck.numTakes(), 1);
}

// Stop closes a free-length first recording without playing it; Play then
// starts it. Record instead closes it and plays at once.
TEST(TapeDeckTransportTest, ClosingAFreeLengthRecording)
{
    for (const bool byStop : {true, false}) {
        DeckRig rig;
        rig.set("deck_countIn", 0.0f);
        // Choice 6 has no set length: the recording goes on until a press closes it, here after 20
        // blocks of 500 frames. That gives the 10000 frames checked below, and 10000 / 48 = 208.3,
        // shown as "208 ms".
        rig.set("deck_bars", 6.0f);
        markerSource(rig, 0.1f);
        rig.press("deck_rec");
        rig.run(10000, 500);
        EXPECT_EQ(rig.deck.state(), 2);
        // With the source gone before the closing press, what is heard afterwards can be compared
        // with the loop alone.
        rig.source = nullptr;
        rig.press(byStop ? "deck_stop" : "deck_rec");
        size_t from = rig.outL.size();
        rig.run(4800, 500);
        const std::vector<float> loop = rig.loopLeft();
        ASSERT_EQ(loop.size(), 10000u);
        EXPECT_EQ(loop[0], 0.1f + marker(0));
        EXPECT_EQ(rig.deck.lengthText(), "208 ms");
        if (byStop) {
            EXPECT_EQ(rig.deck.state(), 0);
            EXPECT_TRUE(allZero(rig.outL, from, rig.outL.size()));
            rig.press("deck_play");
            // Moved on to the first frame after Play, because the frames since the old mark are
            // the silence just checked.
            from = rig.outL.size();
            rig.run(4800, 500);
        }
        EXPECT_EQ(rig.deck.state(), 3);
        if (byStop)
            EXPECT_LT(rig.outL[from], loop[0]); // the 5 ms fade-in
        else
            EXPECT_EQ(rig.outL[from], loop[0]); // at once
        // The 5 ms fade is 240 frames long, so from frame 300 both ways of closing must give the
        // loop sample for sample. 4800 frames are fewer than the loop's 10000, so the index needs
        // no wrap.
        for (size_t i = 300; i < 4800; ++i)
            ASSERT_EQ(rig.outL[from + i], loop[i]) << i;
    }
}

// Stop slows the loop down to a halt over 0.6 s; Play starts it again.
TEST(TapeDeckTransportTest, TapeStopAndPlay)
{
    DeckRig rig;
    rig.set("deck_countIn", 0.0f);
    rig.set("deck_bars", 2.0f);
    rig.source = [](int64_t f, float& l, float& r) { l = r = 0.5f * std::sin(0.05f * float(f)); };
    rig.press("deck_rec");
    ASSERT_TRUE(rig.runUntil(3, 200000));
    rig.source = nullptr;
    rig.run(4800);
    rig.press("deck_stop");
    const size_t from = rig.outL.size();
    // 0.6 s is 28800 frames: after 24000 the deck still counts as playing, and it must have
    // stopped by 33600, once the two runs of 4800 below are done.
    rig.run(24000);
    EXPECT_EQ(rig.deck.state(), 3); // still winding down
    const float start = rig.deck.playhead();
    rig.run(4800);
    // The loop still moves forward late in the slowdown. Comparing the two positions this way
    // holds only while the playhead does not wrap between them.
    EXPECT_GT(rig.deck.playhead(), start);
    rig.run(4800);
    EXPECT_EQ(rig.deck.state(), 0);
    // Starts 200 frames past the nominal end of the slowdown at 28800.
    EXPECT_TRUE(allZero(rig.outL, from + 29000, rig.outL.size()));
    EXPECT_FALSE(allZero(rig.outL, from, from + 24000));
    const float stopped = rig.deck.playhead();
    rig.run(4800);
    EXPECT_EQ(rig.deck.playhead(), stopped);
    rig.press("deck_play");
    rig.run(4800);
    EXPECT_EQ(rig.deck.state(), 3);
    EXPECT_FALSE(allZero(rig.outL, rig.outL.size() - 4000, rig.outL.size()));
    // Play again fades out and keeps the position.
    rig.press("deck_play");
    // The check below looks at the last 4000 of these 4800 frames, which leaves the first 800 for
    // the fade-out.
    rig.run(4800);
    EXPECT_EQ(rig.deck.state(), 0);
    EXPECT_TRUE(allZero(rig.outL, rig.outL.size() - 4000, rig.outL.size()));
}

// While the host plays, a loop tied to bars follows the host's position.
TEST(TapeDeckTransportTest, SyncFollowsTheHostPosition)
{
    for (const bool sync : {true, false}) {
        DeckRig rig;
        rig.playHost(120.0);
        rig.set("deck_sync", sync ? 1.0f : 0.0f);
        rig.set("deck_countIn", 0.0f);
        rig.set("deck_bars", 2.0f);
        markerSource(rig);
        // 480 frames at 120 bpm are 0.01 s, or 0.02 quarter notes, so the press that follows falls
        // at position 0.02.
        rig.run(480, 480);
        rig.press("deck_rec");
        ASSERT_TRUE(rig.runUntil(3, 200000, 480));
        rig.source = nullptr;
        const std::vector<float> loop = rig.loopLeft();
        ASSERT_EQ(loop.size(), size_t(4 * kBeat));
        rig.run(4800, 480);
        // The loop began at quarter note 0.02 (the press); jump to one beat past that.
        rig.setPosition(40.02 + 1.0);
        const size_t from = rig.outL.size();
        rig.run(480, 480);
        if (sync) {
            for (size_t i = 0; i < 480; ++i)
                ASSERT_NEAR(rig.outL[from + i], loop[size_t(kBeat) + i], 1e-6f) << i;
        } else {
            EXPECT_GT(std::abs(rig.outL[from] - loop[size_t(kBeat)]), 0.001f);
        }
    }
}

// The same presses and parameter changes on 4096-frame boundaries give the
// same audio in calls of 32 and 4096 frames.
TEST(TapeDeckTransportTest, CallSizeDoesNotChangeTheAudio)
{
    std::vector<float> runs[2][2];
    // 4096 is a multiple of 32, so each segment is 128 calls in one run and a single call in the
    // other, and every change falls on a call boundary in both.
    const int blocks[2] = {32, 4096};
    for (int k = 0; k < 2; ++k) {
        DeckRig rig;
        rig.playHost(120.0);
        rig.set("deck_bars", 2.0f);
        rig.source = [](int64_t f, float& l, float& r) {
            const double t = double(f) / 48000.0;
            l = float(0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
            r = float(0.2 * std::sin(2.0 * std::numbers::pi * 660.0 * t));
        };
        for (int segment = 0; segment < 160; ++segment) {
            if (segment == 2)
                rig.press("deck_rec"); // counts in, records a bar
            if (segment == 60)
                rig.press("deck_rec"); // overdubs
            if (segment == 90)
                rig.source = nullptr;
            if (segment == 100)
                rig.set("deck_speed", 1.5f);
            if (segment == 115) {
                // Both values are set before the next run, so the deck meets the new mode and the
                // reversed speed in the same call.
                rig.set("deck_speedMode", 1.0f);
                rig.set("deck_speed", -0.7f);
            }
            if (segment == 140)
                rig.press("deck_stop");
            rig.run(4096, blocks[k]);
        }
        EXPECT_EQ(rig.allocations, 0u);
        // Shows that the press at segment 60 really was an overdub, so the comparison covers that
        // path too.
        EXPECT_EQ(rig.deck.undoDepth(), 1);
        runs[k][0] = rig.outL;
        runs[k][1] = rig.outR;
    }
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(runs[0][c].size(), runs[1][c].size());
        float worst = 0.0f;
        for (size_t i = 0; i < runs[0][c].size(); ++i)
            worst = std::max(worst, std::abs(runs[0][c][i] - runs[1][c][i]));
        // Allows for rounding, since the two runs may split the same arithmetic differently.
        EXPECT_LT(worst, 1e-5f) << c;
    }
}

TEST(TapeDeckTransportTest, BadValuesAndMissingBuffers)
{
    DeckRig rig;
    // Not prepared: nothing happens.
    deck::TapeDeck idle;
    float buffer[64] = {};
    idle.process(nullptr, buffer, buffer, buffer, buffer, 64, HostTime{});
    EXPECT_EQ(idle.state(), 0);
    EXPECT_EQ(idle.service(), 0);
    // Before prepare, a record request must not reserve memory either.
    idle.requestRecord();
    EXPECT_EQ(idle.bytesAllocated(), 0);

    // Null values read the defaults; null inputs are silence; null outputs are skipped.
    rig.deck.requestRecord();
    rig.deck.process(nullptr, nullptr, nullptr, nullptr, nullptr, 64, rig.time);
    EXPECT_EQ(rig.deck.state(), 1);
    // The defaults count in, so 64 frames after the request all four counts are still to go.
    EXPECT_EQ(rig.deck.countdown(), 4);

    // A host time and values that are not finite still give finite audio.
    HostTime odd;
    odd.tempo = std::nan("");
    odd.position = INFINITY;
    odd.lastBarStart = std::nan("");
    odd.numerator = 0;
    odd.denominator = 0;
    odd.playing = true;
    // Copied for its length, as process reads the values by parameter index; each entry then
    // becomes NaN.
    std::vector<float> values = rig.values;
    for (float& v : values)
        v = std::nanf("");
    std::vector<float> l(4096, 0.1f), r(4096, 0.1f);
    // Input and output share the buffers, so each call's output is the next call's input. Checking
    // the last block therefore looks at the result of 200 rounds.
    for (int b = 0; b < 200; ++b)
        rig.deck.process(values.data(), l.data(), r.data(), l.data(), r.data(), 4096, odd);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
}

} // namespace
} // namespace vtl::test
