/*
 * Plays short synthetic stereo buffers through the utility effect and compares the result with
 * values worked out from the input. A test takes the card's parameters, changes a few knobs, menus
 * or pills, and hands them with a buffer to playUtility, which builds and prepares a new effect,
 * so no filter or delay state passes between runs. Stages that should be idle or purely switched
 * are checked for exact equality, and scaled or delayed signals within small tolerances. Filters
 * are judged from the Fourier sum of an impulse response at one frequency.
 */
#include "FxTestKit.h"

#include "common/TestConstants.h"
#include "fx/Utility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iterator>
#include <numbers>
#include <vector>

namespace vtl::fx::utility_test {
namespace {

using test::SlotParams;

using vtl::test::kRate;

// Values index both SlotParams::knobs and the descriptor's knobs, so their order must match the
// descriptor's.
enum Knob { kGain, kWidth, kPan, kMix, kHighPass, kLowPass, kBass, kAir, kMonoBelow, kRotate, kHaas, kDrive };
enum Type { kStrip, kTurn, kOuter, kCanopy, kCellar };

// Goes through the descriptor's own mapping, so tests can state plain values such as 300 for width
// while the slot stores the normalised one.
float utilityNorm(int knob, float plain)
{
    return UtilityDesc().knobs[size_t(knob)].toNorm(plain);
}

SlotParams utilityCard(int type = kStrip)
{
    return SlotParams::card(int(Kind::Utility), type);
}

using test::Stereo;

Stereo utilityNoise(size_t frames = 4800)
{
    Stereo s;
    test::noise(s.l, s.r, frames, 0.25f, 3);
    return s;
}

// The input is taken by value and processed in place, so the caller's buffer stays unchanged as
// the reference to compare with.
Stereo playUtility(const SlotParams& s, Stereo in)
{
    auto fx = makeUtility();
    fx->prepare(kRate, 512);
    for (size_t at = 0; at < in.l.size(); at += 512) {
        // The last block may be short: 4800 frames make nine blocks of 512 and one of 192.
        const int n = int(std::min<size_t>(512, in.l.size() - at));
        fx->process(s.params, in.l.data() + at, in.r.data() + at, n, test::fixedTime());
    }
    return in;
}

// Vector equality starts at the first sample, so a fade-in or a single rounding step in an idle
// stage fails here.
TEST(UtilityTest, CardDefaultsAreBitExact)
{
    const Stereo in = utilityNoise();
    const Stereo out = playUtility(utilityCard(), in);
    EXPECT_EQ(out.l, in.l);
    EXPECT_EQ(out.r, in.r);
}

// Width by type: out = gm * mid +- gs * side for the mid and side of the input.
TEST(UtilityTest, WidthScalesMidAndSideByType)
{
    // The last two fields are the gains expected on mid and side; 1 and 1 would give back the
    // input.
    struct Case {
        const char* name;
        int type;
        float width; // percent
        double mid, side;
    };
    const Case cases[] = {
        {"Strip 0", kStrip, 0, 1, 0},     {"Strip 300", kStrip, 300, 0.5, 3}, {"Outer 300", kOuter, 300, 1, 3},
        {"Strip 50", kStrip, 50, 1, 0.5}, {"Outer 0", kOuter, 0, 1, 0},       {"Turn 50", kTurn, 50, 1, 0.5},
        {"Turn 100", kTurn, 100, 1, 1},
    };
    const Stereo in = utilityNoise();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotParams s = utilityCard(c.type);
        s.knobs[kWidth] = utilityNorm(kWidth, c.width);
        const Stereo out = playUtility(s, in);
        for (size_t i = 0; i < in.l.size(); ++i) {
            const double m = (double(in.l[i]) + in.r[i]) / 2, sd = (double(in.l[i]) - in.r[i]) / 2;
            // Checked from sample 0, so the width must be in force at once, with no glide from the
            // default. The tolerance leaves room for a few float rounding steps.
            ASSERT_NEAR(out.l[i], c.mid * m + c.side * sd, 2e-7) << i;
            ASSERT_NEAR(out.r[i], c.mid * m - c.side * sd, 2e-7) << i;
        }
    }
}

// Above 100 % "Turn" adds the mid's quadrature to the side: a mono tone
// comes out wide, the side (w - 1) / 2 of the mid, 90 degrees apart.
TEST(UtilityTest, TurnWidensAMonoInput)
{
    Stereo in;
    for (size_t i = 0; i < 9600; ++i) {
        const float v = float(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate));
        in.l.push_back(v);
        in.r.push_back(v);
    }
    SlotParams s = utilityCard(kTurn);
    s.knobs[kWidth] = utilityNorm(kWidth, 300.0f);
    const Stereo out = playUtility(s, in);
    double side = 0.0, mid = 0.0;
    // The first 4800 samples are skipped so that the start-up transient does not count. Both sums
    // cover the same samples, so the root of their quotient is the RMS ratio.
    for (size_t i = 4800; i < in.l.size(); ++i) {
        const double sd = (double(out.l[i]) - out.r[i]) / 2;
        side += sd * sd;
        const double m = (double(out.l[i]) + out.r[i]) / 2;
        mid += m * m;
    }
    // (300 % - 1) / 2 = 1: the side as loud as the mid.
    EXPECT_NEAR(std::sqrt(side / mid), 1.0, 0.01);
}

// "Canopy" at 100 % still runs the 350 Hz split: its sum is an allpass,
// flat in magnitude but not the input.
TEST(UtilityTest, CanopyAtFullWidthIsALinkwitzRileySum)
{
    Stereo in;
    in.l.assign(16384, 0.0f);
    in.r.assign(16384, 0.0f);
    // Equal impulses leave the side empty, so each output channel is the impulse response of the
    // mid path.
    in.l[0] = in.r[0] = 1.0f;
    const Stereo out = playUtility(utilityCard(kCanopy), in);
    for (double f : {40.0, 350.0, 3000.0}) {
        std::complex<double> h = 0.0;
        for (size_t n = 0; n < out.l.size(); ++n)
            h += double(out.l[n]) * std::polar(1.0, -2.0 * std::numbers::pi * f * double(n) / kRate);
        EXPECT_NEAR(std::abs(h), 1.0, 1e-3) << f;
        // A plain pass-through would also have magnitude 1; the phase shift is what shows that the
        // split ran. The absolute value is needed because arg can come out with either sign.
        EXPECT_GT(std::abs(std::arg(h)), 0.1) << f;
    }
    EXPECT_EQ(out.l, out.r);
}

TEST(UtilityTest, HaasPanPolarityGainAndMix)
{
    const Stereo in = utilityNoise();
    // True when the first d samples are silent and the rest repeat the input d samples late, each
    // within 1e-4.
    auto delayedBy = [](const std::vector<float>& out, const std::vector<float>& in, size_t d) {
        for (size_t i = 0; i < out.size(); ++i)
            if (std::abs(out[i] - (i >= d ? in[i - d] : 0.0f)) > 1e-4f)
                return false;
        return true;
    };
    {
        SlotParams s = utilityCard();
        // The sign picks the delayed side, positive for left and negative for right; 10 ms at 48
        // kHz is 480 samples. The other side must stay bit exact.
        s.knobs[kHaas] = utilityNorm(kHaas, 10.0f);
        const Stereo out = playUtility(s, in);
        EXPECT_TRUE(delayedBy(out.l, in.l, 480));
        EXPECT_EQ(out.r, in.r);
        s.knobs[kHaas] = utilityNorm(kHaas, -10.0f);
        const Stereo back = playUtility(s, in);
        EXPECT_EQ(back.l, in.l);
        EXPECT_TRUE(delayedBy(back.r, in.r, 480));
    }
    // Menu 1 is read as bits over the parameter's whole 0..63: 9 is bit 0
    // and bit 3, which does nothing; values past the range count as its ends.
    struct Menu {
        int menu, bits;
    };
    // 14 is binary 1110, so its low three bits give 6. The outliers tell clamping from masking:
    // 100 clamps to 63 and gives 7, where its own low bits would give 4, and -3 clamps to 0.
    for (const Menu c : {Menu{1, 1}, Menu{2, 2}, Menu{3, 3}, Menu{4, 4}, Menu{7, 7}, Menu{8, 0}, Menu{9, 1},
                         Menu{14, 6}, Menu{61, 5}, Menu{63, 7}, Menu{100, 7}, Menu{-3, 0}}) {
        const int bits = c.bits;
        SlotParams s = utilityCard();
        s.params.menu1 = c.menu;
        const Stereo out = playUtility(s, in);
        // Bit 2 swaps the outputs, and these references undo that. The sign bits therefore follow
        // the input channel: with 61 (bits 5) the inverted left input comes out on the right.
        const std::vector<float>& l = bits & 4 ? out.r : out.l;
        const std::vector<float>& r = bits & 4 ? out.l : out.r;
        for (size_t i = 0; i < in.l.size(); ++i) {
            ASSERT_EQ(l[i], bits & 1 ? -in.l[i] : in.l[i]) << c.menu;
            ASSERT_EQ(r[i], bits & 2 ? -in.r[i] : in.r[i]) << c.menu;
        }
    }
    for (float pan : {-100.0f, 100.0f}) {
        SlotParams s = utilityCard();
        s.knobs[kPan] = utilityNorm(kPan, pan);
        const Stereo out = playUtility(s, in);
        // At full pan the far side is exactly zero and the near side keeps unity gain, with no
        // boost to make up for the loss.
        const std::vector<float>& silent = pan < 0 ? out.r : out.l;
        EXPECT_EQ(silent, std::vector<float>(in.l.size(), 0.0f));
        EXPECT_EQ(pan < 0 ? out.l : out.r, pan < 0 ? in.l : in.r);
    }
    {
        SlotParams s = utilityCard();
        // The bottom of the knob is true silence, not merely a very low level.
        s.knobs[kGain] = 0.0f;
        const Stereo out = playUtility(s, in);
        EXPECT_EQ(out.l, std::vector<float>(in.l.size(), 0.0f));
        EXPECT_EQ(out.r, std::vector<float>(in.l.size(), 0.0f));
    }
    {
        // Everything switched in, Mix 0: the input before the gain stage.
        SlotParams s = utilityCard(kCanopy);
        for (float& k : s.knobs)
            k = 0.3f;
        // Must follow the loop, which also sets Mix to 0.3.
        s.knobs[kMix] = 0.0f;
        s.params.menu1 = 7;
        s.params.pill1 = s.params.pill2 = true;
        const Stereo out = playUtility(s, in);
        EXPECT_EQ(out.l, in.l);
        EXPECT_EQ(out.r, in.r);
    }
    {
        // Dim: a tenth; Mono: both sides the mid.
        SlotParams s = utilityCard();
        s.params.pill1 = s.params.pill2 = true;
        const Stereo out = playUtility(s, in);
        for (size_t i = 0; i < in.l.size(); ++i) {
            // The comparison is exact, so the expected value is computed in float in this order:
            // sum, half, tenth. Inputs of 0.2 and 0.1 give about 0.015.
            const float m = (in.l[i] + in.r[i]) / 2.0f * 0.1f;
            ASSERT_EQ(out.l[i], m);
            ASSERT_EQ(out.r[i], m);
        }
    }
}

// The filters are the designed shapes: a high pass at 1 kHz is -3 dB there,
// a +12 dB bass shelf lifts 20 Hz by 12 dB.
TEST(UtilityTest, FiltersMeasureAsSet)
{
    // Returns the left channel's gain in dB at f. A unit impulse has magnitude 1 at every
    // frequency, so the output's Fourier sum is the response itself; 0.7071 gives -3.01 dB.
    auto gainAt = [](const SlotParams& s, double f) {
        Stereo in;
        in.l.assign(32768, 0.0f);
        in.r.assign(32768, 0.0f);
        in.l[0] = 1.0f;
        const Stereo out = playUtility(s, in);
        std::complex<double> h = 0.0;
        for (size_t n = 0; n < out.l.size(); ++n)
            h += double(out.l[n]) * std::polar(1.0, -2.0 * std::numbers::pi * f * double(n) / kRate);
        return 20.0 * std::log10(std::abs(h));
    };
    SlotParams hp = utilityCard();
    hp.knobs[kHighPass] = utilityNorm(kHighPass, 1000.0f);
    EXPECT_NEAR(gainAt(hp, 1000.0), -3.01, 0.05);
    SlotParams lp = utilityCard();
    lp.knobs[kLowPass] = utilityNorm(kLowPass, 2000.0f);
    EXPECT_NEAR(gainAt(lp, 2000.0), -3.01, 0.05);
    SlotParams bass = utilityCard();
    // The top of the knob is the full boost, read at 10 Hz where the shelf has levelled out; the
    // air case below takes the opposite end, a full cut read near the top of the band.
    bass.knobs[kBass] = 1.0f;
    EXPECT_NEAR(gainAt(bass, 10.0), 12.0, 0.1);
    SlotParams air = utilityCard();
    air.knobs[kAir] = 0.0f;
    EXPECT_NEAR(gainAt(air, 23000.0), -12.0, 0.1);
}

// At several rates, knobs at their ends, NaN or far outside, every type and
// menu: the output stays finite and bounded.
TEST(UtilityTest, AnyRateAndWildKnobsStayBounded)
{
    // 9728 is 38 times 256. The loop below passes 256 frames without checking for a short
    // remainder, so the length must stay a multiple of that.
    const Stereo in = utilityNoise(9728); // whole 256-frame calls
    const float wild[] = {0.0f, 1.0f, NAN, 1e9f, -1e9f, INFINITY};
    for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
        int round = 0;
        for (float w : wild) {
            SlotParams s = utilityCard(round % 5);
            // Odd knobs share the value w while even ones step through the list, so one call mixes
            // different extremes: in round 0, knob 0 gets 0, knob 2 NaN and knob 4 -1e9.
            for (int k = 0; k < kNumKnobs; ++k)
                s.knobs[size_t(k)] = k % 2 == 1 ? w : wild[size_t(round + k) % std::size(wild)];
            // Gives -2, 1, 4, 7, 10 and 13 over the six rounds, the first of them below the menu's
            // range.
            s.params.menu1 = round * 3 - 2;
            // The two low bits of round put the pills through all four combinations in rounds 0 to
            // 3.
            s.params.pill1 = round & 1;
            s.params.pill2 = round & 2;
            ++round;
            // A new effect each round keeps one round's filter state from masking or causing a
            // failure in the next.
            auto fx = makeUtility();
            fx->prepare(rate, 256);
            Stereo out = in;
            for (size_t at = 0; at < out.l.size(); at += 256)
                fx->process(s.params, out.l.data() + at, out.r.data() + at, 256, test::fixedTime());
            // Comparisons with NaN are false, so the single bound rejects NaN and infinity as well
            // as loud samples.
            for (size_t i = 0; i < out.l.size(); ++i) {
                // 30 dB of gain, two 12 dB shelves and 300 % width on a 0.25 peak.
                ASSERT_TRUE(std::abs(out.l[i]) < 200.0f) << rate << " " << w << " " << i;
                ASSERT_TRUE(std::abs(out.r[i]) < 200.0f) << rate << " " << w << " " << i;
            }
        }
    }
}

} // namespace
} // namespace vtl::fx::utility_test
