#include "DeckRig.h"
#include "common/TestConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vtl::test {
namespace {

using vtl::test::kRate;
constexpr int kClick = 1440; // 30 ms

// The frequency (1 Hz grid, 500 to 4000 Hz) where a direct DFT of x peaks.
double peakHz(const float* x, int n)
{
    double best = 0.0, bestHz = 0.0;
    for (int hz = 500; hz <= 4000; ++hz) {
        std::complex<double> sum = 0.0;
        const double w = -2.0 * std::numbers::pi * hz / kRate;
        for (int i = 0; i < n; ++i)
            sum += double(x[i]) * std::polar(1.0, w * i);
        if (std::abs(sum) > best) {
            best = std::abs(sum);
            bestHz = hz;
        }
    }
    return bestHz;
}

// The loop's first sample names the frame where recording began.
TEST(TapeDeckCountInTest, RecordingStartsOnABarLineAtLeastABarLessHalfABeatAway)
{
    struct Case {
        double after; // beats past a bar line at the press
        bool playing;
        double wait; // beats until recording starts
    };
    for (const Case c : {Case{0.2, true, 3.8}, Case{0.6, true, 7.4}, Case{0.0, true, 4.0}, Case{0.2, false, 4.0},
                         Case{0.6, false, 4.0}}) {
        DeckRig rig;
        if (c.playing)
            rig.playHost(120.0);
        rig.set("deck_bars", 2.0f); // 1 bar
        rig.source = [](int64_t f, float& l, float& r) { l = r = marker(f); };
        rig.run(512);
        rig.setPosition(8.0 + c.after);
        const int64_t pressed = rig.frame;
        rig.press("deck_rec");
        rig.run(64, 64);
        EXPECT_EQ(rig.deck.state(), 1) << c.after;
        ASSERT_TRUE(rig.runUntil(3, 20 * kBeat, 64)) << c.after;
        const std::vector<float> loop = rig.loopLeft();
        ASSERT_EQ(loop.size(), size_t(4 * kBeat));
        EXPECT_EQ(loop[0], marker(pressed + std::llround(kBeat * c.wait))) << c.after << " " << c.playing;
        EXPECT_EQ(loop.back(), marker(pressed + std::llround(kBeat * c.wait) + 4 * kBeat - 1));
    }
}

// With the host stopped the count-in lasts one bar: a 2400 Hz click on its
// first beat, 1600 Hz on the others and on the last four beats of the pass,
// each shaped 0.12 (remaining / length)^2.
TEST(TapeDeckCountInTest, ClicksMarkTheBeatsOfTheCountInAndThePassEnd)
{
    DeckRig rig(kRate);
    rig.set("deck_bars", 2.0f); // 1 bar: the pass's four beats all click
    rig.press("deck_rec");
    rig.run(512);
    EXPECT_EQ(rig.deck.countdown(), 4);
    rig.run(30000 - 512);
    EXPECT_EQ(rig.deck.countdown(), 3);
    rig.run(10 * kBeat - 30000);
    EXPECT_EQ(rig.deck.state(), 3);
    EXPECT_EQ(rig.deck.countdown(), 0);

    for (int beat = 0; beat < 8; ++beat) {
        const float* click = rig.outL.data() + size_t(beat) * kBeat;
        const double hz = beat == 0 ? 2400.0 : 1600.0;
        EXPECT_NEAR(peakHz(click, kClick), hz, 1.0) << beat;
        for (int j = 0; j < kClick; ++j) {
            const double k = double(kClick - j) / kClick;
            const double want = 0.12 * k * k * std::sin(2.0 * std::numbers::pi * hz * j / kRate);
            ASSERT_NEAR(click[j], want, 2e-4) << beat << " " << j;
        }
        for (int j = kClick; j < kBeat; ++j)
            ASSERT_EQ(click[j], 0.0f) << beat << " " << j;
    }
    EXPECT_EQ(rig.outL, rig.outR);

    // Without the metronome the count-in is silent.
    DeckRig quiet(kRate);
    quiet.set("deck_metro", 0.0f);
    quiet.press("deck_rec");
    quiet.run(5 * kBeat);
    EXPECT_EQ(quiet.deck.state(), 2);
    for (const float s : quiet.outL)
        ASSERT_EQ(s, 0.0f);
}

TEST(TapeDeckCountInTest, StopCancelsTheCountIn)
{
    DeckRig rig;
    rig.press("deck_rec");
    rig.run(kBeat);
    EXPECT_EQ(rig.deck.state(), 1);
    rig.press("deck_stop");
    rig.run(512);
    EXPECT_EQ(rig.deck.state(), 0);
    rig.run(5 * kBeat);
    EXPECT_EQ(rig.deck.state(), 0);
    EXPECT_EQ(rig.deck.numTakes(), 0);
}

} // namespace
} // namespace vtl::test
