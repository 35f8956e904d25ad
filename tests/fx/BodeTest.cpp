#include "ModDelayKit.h"

#include "common/TestSignals.h"
#include "fx/Bode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::fx::bode_test {
namespace {

using test::kModRate;
using test::SlotParams;
using test::Stereo;
using test::toneLevel;

enum Knob { kShift = 0, kDirection, kFdbk, kMix, kFine, kStereo, kTime, kDiffusion, kLowKeep, kDamping, kEnv, kDrift };
enum Type { kShiftType = 0, kBarberpole, kEchobode, kDetune, kRing, kSpiral, kChorale, kFreeze };
enum Route { kNormal = 0, kCross, kMonoSum, kWide, kShiftFirst, kShiftLast };

SlotParams bode(int type, int route = kNormal)
{
    SlotParams s = SlotParams::card(int(Kind::Bode), type);
    s.params.menu2 = route;
    return s;
}

// Plays the input through a fresh Bode in 512-frame host blocks.
Stereo renderBode(const SlotParams& s, Stereo in)
{
    auto fx = makeBode();
    fx->prepare(kModRate, 4096);
    HostTime time = test::fixedTime();
    for (size_t at = 0; at < in.l.size(); at += 512) {
        const int n = int(std::min<size_t>(512, in.l.size() - at));
        fx->process(s.params, in.l.data() + at, in.r.data() + at, n, time);
    }
    return in;
}

std::vector<float> tail(const std::vector<float>& x, size_t from)
{
    return {x.begin() + std::ptrdiff_t(from), x.end()};
}

// Levels of the settled output at f, relative to the input tone's.
struct Spectrum {
    std::vector<float> l, r;
    double ref;
    double left(double f) const { return toneLevel(l, f) / ref; }
    double right(double f) const { return toneLevel(r, f) / ref; }
};

Spectrum shiftedTone(const SlotParams& s, double hz, size_t frames = 48000)
{
    const Stereo in = test::sine(hz, 0.5, frames);
    const Stereo out = renderBode(s, in);
    const size_t from = frames / 4;
    return {tail(out.l, from), tail(out.r, from), toneLevel(tail(in.l, from), hz)};
}

// The Shift knob's cubic curve, the Direction blend and the Stereo and Wide
// right channel, measured by a DFT of the output for a 1 kHz sine.
TEST(BodeTest, ShiftsEveryFrequencyByTheKnobsHertz)
{
    struct Case {
        int type, route;
        float shift, direction, stereo;
        double upL, downL, upR, downR; // expected levels at 1000 + F and 1000 - F
        double hz;                     // F
    };
    const Case cases[] = {
        {kShiftType, kNormal, 0.75f, 1.0f, 0.0f, 1.0, 0.0, 1.0, 0.0, 625.0},
        {kShiftType, kNormal, 0.75f, 0.0f, 0.0f, 0.0, 1.0, 0.0, 1.0, 625.0},
        {kShiftType, kNormal, 0.75f, 0.5f, 0.0f, 0.5, 0.5, 0.5, 0.5, 625.0},
        {kShiftType, kNormal, 0.25f, 1.0f, 0.0f, 0.0, 1.0, 0.0, 1.0, 625.0}, // -625 Hz
        {kShiftType, kNormal, 1.0f, 1.0f, 0.0f, 1.0, 0.0, 1.0, 0.0, 5000.0},
        {kShiftType, kNormal, 0.75f, 1.0f, 1.0f, 1.0, 0.0, 0.0, 1.0, 625.0}, // right by -F
        {kShiftType, kWide, 0.75f, 1.0f, 1.0f, 1.0, 0.0, 1.0, 0.0, 625.0},   // and back
        {kShiftType, kNormal, 0.75f, 1.0f, 0.5f, 1.0, 0.0, 1.0, 0.0, 625.0}, // right unshifted
        {kRing, kNormal, 0.75f, 1.0f, 0.0f, 0.5, 0.5, 0.5, 0.5, 625.0},
    };
    for (const Case& c : cases) {
        SlotParams s = bode(c.type, c.route);
        s.knobs[kShift] = c.shift;
        s.knobs[kDirection] = c.direction;
        s.knobs[kStereo] = c.stereo;
        const Spectrum got = shiftedTone(s, 1000.0);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " shift " << c.shift << " direction " << c.direction
                                        << " stereo " << c.stereo);
        const double rightShift = c.stereo == 0.5f ? 0.0 : c.hz;
        EXPECT_NEAR(got.left(1000.0 + c.hz), c.upL, 0.02);
        EXPECT_NEAR(got.left(1000.0 - c.hz), c.downL, 0.02);
        EXPECT_NEAR(got.right(1000.0 + rightShift), c.stereo == 0.5f ? 1.0 : c.upR, 0.02);
        if (rightShift != 0.0) {
            EXPECT_NEAR(got.right(1000.0 - rightShift), c.downR, 0.02);
        }
        EXPECT_LT(got.left(1000.0), 0.02);
    }
}

// With no shift the oscillators stand still: "Ring" multiplies by the cosine
// of the frozen phase, offset on the right by a quarter cycle times Stereo.
TEST(BodeTest, RingAtNoShiftScalesByTheFrozenCarrier)
{
    Stereo in;
    test::noise(in.l, in.r, 4096, 0.25f);
    for (float stereo : {0.0f, 0.5f, 1.0f}) {
        SlotParams s = bode(kRing);
        s.knobs[kStereo] = stereo;
        const Stereo out = renderBode(s, in);
        const double k = std::cos(2.0 * std::numbers::pi * 0.25 * double(stereo));
        for (size_t i = 0; i < in.l.size(); ++i) {
            ASSERT_NEAR(out.l[i], in.l[i], 1e-6f) << stereo << " " << i;
            ASSERT_NEAR(out.r[i], k * double(in.r[i]), 1e-6) << stereo << " " << i;
        }
    }
}

// "Chorale" adds three shifts of F, -0.618 F and 1.618 F on the left, and
// F, 1.414 F and -0.707 F on the right, each at half the level.
TEST(BodeTest, ChoraleSumsThreeShifts)
{
    SlotParams s = bode(kChorale);
    s.knobs[kShift] = 0.6f; // 5000 * 0.2^3 = 40 Hz
    const Spectrum got = shiftedTone(s, 1000.0);
    for (double r : {1.0, -0.618, 1.618})
        EXPECT_NEAR(got.left(1000.0 + 40.0 * r), 0.5, 0.03) << r;
    for (double r : {1.0, 1.414, -0.707})
        EXPECT_NEAR(got.right(1000.0 + 40.0 * r), 0.5, 0.03) << r;
}

// The Shift knob's centre gives no shift at all; "Detune" reaches 2.5 Hz at
// 0.75 and Fine adds its hertz on top.
TEST(BodeTest, FineShiftsNearTheCentre)
{
    struct Case {
        int type;
        float shift, fine;
        double hz;
    };
    const Case cases[] = {
        {kShiftType, 0.5f, 0.5f, 1000.0}, {kDetune, 0.75f, 0.5f, 1002.5},  {kDetune, 0.25f, 0.5f, 997.5},
        {kShiftType, 0.5f, 1.0f, 1003.0}, {kShiftType, 0.5f, 0.0f, 997.0},
    };
    for (const Case& c : cases) {
        SlotParams s = bode(c.type);
        s.knobs[kShift] = c.shift;
        s.knobs[kFine] = c.fine;
        const Stereo out = renderBode(s, test::sine(1000.0, 0.5, 96000));
        const std::vector<float> settled = tail(out.l, 24000);
        EXPECT_NEAR(test::peakFrequency(settled, 990.0, 1010.0), c.hz, 0.05) << c.type << " " << c.shift;
    }
}

// Index of the first sample of x above 0 in magnitude, or x.size().
size_t firstSound(const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return i;
    return x.size();
}

// The loop delay of an impulse response: where x first leaves 0, which the
// Catmull-Rom read puts up to 2 samples before a delay of `samples`.
void expectDelay(const std::vector<float>& x, double samples)
{
    const auto first = double(firstSound(x));
    EXPECT_LE(first, samples);
    EXPECT_GE(first, samples - 2.0);
}

// "Shift First" without feedback outputs only the loop's delayed, shifted
// signal: silence for one loop time, then the shifted tone. The Mix's dry
// part adds the input on top. Guard is off: its soft limit would compress
// the loop's return.
TEST(BodeTest, ShiftFirstOutputsTheDelayedShiftOnly)
{
    SlotParams s = bode(kShiftType, kShiftFirst);
    s.params.pill2 = false;
    s.knobs[kShift] = 0.75f;
    s.knobs[kTime] = BodeDesc().knobs[kTime].toNorm(100.0f);
    const Stereo in = test::sine(1000.0, 0.5, 48000);
    const Stereo out = renderBode(s, in);
    // The sine starts with a 0: its first sound is one sample late.
    expectDelay(out.l, 4801.0);
    expectDelay(out.r, 4801.0);
    const std::vector<float> settled = tail(out.l, 12000);
    const double ref = toneLevel(tail(in.l, 12000), 1000.0);
    EXPECT_NEAR(toneLevel(settled, 1625.0) / ref, 1.0, 0.02);
    EXPECT_LT(toneLevel(settled, 1000.0) / ref, 0.02);

    s.knobs[kMix] = 0.5f;
    const Stereo half = renderBode(s, in);
    for (size_t i = 0; i < 4790; ++i) {
        ASSERT_EQ(half.l[i], in.l[i] + (0.0f - in.l[i]) * 0.5f) << i;
        ASSERT_EQ(half.r[i], in.r[i] + (0.0f - in.r[i]) * 0.5f) << i;
    }
    EXPECT_NEAR(toneLevel(tail(half.l, 12000), 1625.0) / ref, 0.5, 0.02);
    EXPECT_NEAR(toneLevel(tail(half.l, 12000), 1000.0) / ref, 0.5, 0.02);
}

// The right loop of route "Wide" is 1.5 times as long: an impulse on the
// right comes back 1.5 loop times later, through the shifter.
TEST(BodeTest, WideStretchesTheRightLoop)
{
    SlotParams s = bode(kEchobode, kWide);
    s.knobs[kTime] = BodeDesc().knobs[kTime].toNorm(100.0f);
    Stereo in{std::vector<float>(12000, 0.0f), std::vector<float>(12000, 0.0f)};
    in.l[0] = in.r[0] = 1.0f;
    const Stereo out = renderBode(s, in);
    // "Echobode" shifts the loop's return: silence until it comes back.
    expectDelay(out.l, 4800.0);
    expectDelay(out.r, 7200.0);
}

// Sync: the Time knob picks a note at the host tempo (120 BPM), the loop
// capped at 1.99 s.
TEST(BodeTest, SyncedLoopTimes)
{
    struct Case {
        float time;
        size_t delay;
    };
    const Case cases[] = {
        {1.0f, 95520}, // 4 bar = 8 s, capped at 1.99 s
        {0.5f, 16000}, // position 9: "1/4T", 1/3 s
        {0.0f, 375},   // "1/256": 1/64 quarter, 7.8 ms
        {-1.0f, 375},  // below the knob's range: as 0
    };
    for (const Case& c : cases) {
        SlotParams s = bode(kShiftType, kShiftFirst);
        s.params.pill1 = true;
        s.knobs[kTime] = c.time;
        Stereo in{std::vector<float>(100000, 0.0f), std::vector<float>(100000, 0.0f)};
        in.l[0] = in.r[0] = 1.0f;
        const Stereo out = renderBode(s, in);
        SCOPED_TRACE(c.time);
        expectDelay(out.l, double(c.delay));
    }
}

// Route "Cross" swaps the loop returns: a repeat of the left input comes
// back on the right, the next one on the left again.
TEST(BodeTest, CrossBouncesRepeatsBetweenChannels)
{
    const size_t loop = 4800;
    for (int route : {kCross, kNormal}) {
        SlotParams s = bode(kEchobode, route);
        s.knobs[kTime] = BodeDesc().knobs[kTime].toNorm(100.0f);
        s.knobs[kFdbk] = 0.7f;
        Stereo in{std::vector<float>(4 * loop, 0.0f), std::vector<float>(4 * loop, 0.0f)};
        for (size_t i = 0; i < 480; ++i)
            in.l[i] = float(0.5 * std::sin(0.13 * double(i)));
        const Stereo out = renderBode(s, in);
        auto energy = [&](const std::vector<float>& x, size_t from) {
            double e = 0.0;
            for (size_t i = from; i < from + loop; ++i)
                e += double(x[i]) * double(x[i]);
            return e;
        };
        SCOPED_TRACE(route);
        if (route == kCross) {
            EXPECT_GT(energy(out.r, loop), 1.0);
            EXPECT_EQ(energy(out.l, loop), 0.0);
            EXPECT_GT(energy(out.l, 2 * loop), 0.1);
            EXPECT_LT(energy(out.r, 2 * loop), 1e-3 * energy(out.l, 2 * loop));
        } else {
            EXPECT_GT(energy(out.l, 2 * loop), 0.1);
            EXPECT_EQ(energy(out.r, loop) + energy(out.r, 2 * loop), 0.0);
        }
    }
}

// Guard keeps the output within ±1 at full feedback for every type and
// route; without it the loop is held at ±8 and the output stays finite.
TEST(BodeTest, GuardBoundsTheOutputAtAnyFeedback)
{
    Stereo in;
    test::noise(in.l, in.r, 48000, 1.0f, 3);
    for (int type = 0; type < 8; ++type)
        for (int route = 0; route < 6; ++route) {
            SlotParams s = bode(type, route);
            s.knobs[kShift] = 0.6f;
            s.knobs[kFdbk] = 1.0f;
            s.knobs[kTime] = 0.1f;
            s.knobs[kDiffusion] = 1.0f;
            float peak = 0.0f;
            for (bool guard : {true, false}) {
                s.params.pill2 = guard;
                const Stereo out = renderBode(s, in);
                peak = 0.0f;
                for (size_t i = 0; i < out.l.size(); ++i)
                    peak = std::max({peak, std::abs(out.l[i]), std::abs(out.r[i])});
                if (guard) {
                    ASSERT_LE(peak, 1.0f + 1e-6f) << type << " " << route;
                } else {
                    ASSERT_LT(peak, 100.0f) << type << " " << route;
                }
            }
        }
}

using vtl::test::rmsFrom;

// A type change clears the loop at once: under "Shift First" the output is
// the loop's return, so it falls silent for one loop time. A character or
// route change keeps the loop sounding.
TEST(BodeTest, TypeChangeClearsTheLoopCharacterAndRouteDoNot)
{
    struct Case {
        int type, menu1, route;
        bool cleared;
    };
    const Case cases[] = {
        {kBarberpole, 0, kShiftFirst, true},
        {kShiftType, 1, kShiftFirst, false},
        {kShiftType, 0, kShiftLast, false},
    };
    const size_t change = 19200, loop = 4800;
    for (const Case& c : cases) {
        auto fx = makeBode();
        fx->prepare(kModRate, 4096);
        SlotParams s = bode(kShiftType, kShiftFirst);
        s.knobs[kShift] = 0.55f;
        s.knobs[kFdbk] = 0.9f;
        s.knobs[kTime] = BodeDesc().knobs[kTime].toNorm(100.0f);
        Stereo in;
        test::noise(in.l, in.r, 2 * change, 0.25f);
        std::fill(in.l.begin() + 2400, in.l.end(), 0.0f);
        std::fill(in.r.begin() + 2400, in.r.end(), 0.0f);
        for (size_t at = 0; at < in.l.size(); at += 32) {
            if (at == change) {
                s.params.type = c.type;
                s.params.menu1 = c.menu1;
                s.params.menu2 = c.route;
            }
            fx->process(s.params, in.l.data() + at, in.r.data() + at, 32, test::fixedTime());
        }
        SCOPED_TRACE(c.type * 100 + c.menu1 * 10 + c.route);
        const double before = rmsFrom(in.l, change - loop, loop);
        ASSERT_GT(before, 0.01);
        if (c.cleared) {
            EXPECT_EQ(rmsFrom(in.l, change, loop - 3), 0.0);
            EXPECT_EQ(rmsFrom(in.r, change, loop - 3), 0.0);
        } else {
            EXPECT_GT(rmsFrom(in.l, change, loop), 0.3 * before);
        }
    }
}

// Low Keep at its bottom is off: a 50 Hz tone is shifted with the rest.
// Above 200 Hz it stays where it is while a 2 kHz tone moves.
TEST(BodeTest, LowKeepHoldsTheBassOutOfTheShifter)
{
    const float keep200 = BodeDesc().knobs[kLowKeep].toNorm(200.0f);
    for (float keep : {0.0f, 0.001f, keep200}) {
        SlotParams s = bode(kShiftType);
        s.knobs[kShift] = 0.75f;
        s.knobs[kLowKeep] = keep;
        Stereo in = test::sine(50.0, 0.25, 48000);
        const Stereo high = test::sine(2000.0, 0.25, 48000);
        for (size_t i = 0; i < in.l.size(); ++i) {
            in.l[i] += high.l[i];
            in.r[i] += high.r[i];
        }
        const Stereo out = renderBode(s, in);
        const std::vector<float> settled = tail(out.l, 12000);
        const double ref = toneLevel(tail(high.l, 12000), 2000.0);
        SCOPED_TRACE(keep);
        EXPECT_NEAR(toneLevel(settled, 2625.0) / ref, 1.0, 0.03);
        const bool kept = keep > 0.001f;
        EXPECT_NEAR(toneLevel(settled, 50.0) / ref, kept ? 1.0 : 0.0, 0.03);
        EXPECT_NEAR(toneLevel(settled, 675.0) / ref, kept ? 0.0 : 1.0, 0.03);
    }
}

// "Freeze" above 90 % feedback keeps running through silence: the shifter's
// oscillator moves on. At 90 % the effect sleeps and wakes as a fresh one.
TEST(BodeTest, FreezeAboveNinetyPercentNeverSleeps)
{
    const size_t quiet = 3 * 48000;
    Stereo in{std::vector<float>(quiet + 9600, 0.0f), std::vector<float>(quiet + 9600, 0.0f)};
    for (size_t i = 0; i < 4800; ++i)
        in.l[i] = in.r[i] = float(0.3 * std::sin(0.05 * double(i)));
    for (size_t i = quiet; i < in.l.size(); ++i)
        in.l[i] = in.r[i] = float(0.3 * std::sin(0.07 * double(i)));
    const Stereo wake{tail(in.l, quiet), tail(in.r, quiet)};
    for (float fdbk : {0.9f, 0.95f}) {
        SlotParams s = bode(kFreeze);
        s.knobs[kShift] = 0.7f;
        s.knobs[kFdbk] = fdbk;
        s.knobs[kTime] = 0.0f;
        s.knobs[kDamping] = 0.0f;
        const Stereo out = renderBode(s, in);
        const Stereo fresh = renderBode(s, wake);
        const bool same = tail(out.l, quiet) == fresh.l;
        EXPECT_EQ(same, fdbk <= 0.9f) << fdbk;
    }
}

} // namespace
} // namespace vtl::fx::bode_test
