#include "FxTestKit.h"

#include "common/TestConstants.h"
#include "fx/FxInstanceData.h"
#include "fx/Splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vtl::fx::splitter_test {
namespace {

using test::SlotParams;
using test::Stereo;

using vtl::test::kRate;
enum Type { kLowHigh = 0, kLowMidHigh, kSubLowMidHigh, kMidSide, kLeftRight };

SlotParams splitter(int type, int slope)
{
    SlotParams s = SlotParams::card(int(Kind::Splitter), type);
    s.params.menu1 = slope;
    return s;
}

// Plays the input through a prepared Splitter in 512-frame host blocks.
Stereo renderSplitter(Effect& fx, const SlotParams& s, Stereo in)
{
    for (size_t at = 0; at < in.l.size(); at += 512) {
        const int n = int(std::min<size_t>(512, in.l.size() - at));
        fx.process(s.params, in.l.data() + at, in.r.data() + at, n, test::fixedTime());
    }
    return in;
}

Stereo renderSplitter(const SlotParams& s, Stereo in, const FxInstanceData* data = nullptr, EffectHost* host = nullptr)
{
    auto fx = makeSplitter();
    fx->prepare(kRate, 4096);
    fx->setInstanceData(data, host);
    return renderSplitter(*fx, s, std::move(in));
}

Stereo splitterNoise(size_t frames)
{
    Stereo s;
    test::noise(s.l, s.r, frames, 0.25f, 9);
    return s;
}

// Magnitude of the DFT of x at f Hz.
double magnitude(const std::vector<float>& x, double f)
{
    std::complex<double> acc;
    for (size_t i = 0; i < x.size(); ++i)
        acc += double(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * f * double(i) / kRate);
    return std::abs(acc);
}

// With neutral knobs and no slots, a first-order split, "Mid / Side" and
// "Left / Right" give back their input.
TEST(SplitterTest, NeutralSplitsReturnTheInput)
{
    const Stereo in = splitterNoise(4096);
    for (int type : {kLowHigh, kMidSide, kLeftRight}) {
        const Stereo out = renderSplitter(splitter(type, 0), in);
        for (size_t i = 0; i < in.l.size(); ++i) {
            ASSERT_NEAR(out.l[i], in.l[i], 1e-6f) << type << " " << i;
            ASSERT_NEAR(out.r[i], in.r[i], 1e-6f) << type << " " << i;
        }
    }
}

// 24 and 48 dB splits into 2, 3 and 4 bands sum back to a flat magnitude:
// the impulse response's DFT is 1 from 20 Hz to 20 kHz.
TEST(SplitterTest, SteepSplitsSumToAFlatMagnitude)
{
    for (int type : {kLowHigh, kLowMidHigh, kSubLowMidHigh})
        for (int slope : {2, 3}) {
            Stereo in{std::vector<float>(32768, 0.0f), std::vector<float>(32768, 0.0f)};
            in.l[0] = in.r[0] = 1.0f;
            const Stereo out = renderSplitter(splitter(type, slope), in);
            double worst = 0.0;
            for (double f = 20.0; f < 20000.0; f *= 1.25)
                worst = std::max(worst, std::abs(magnitude(out.l, f) - 1.0));
            EXPECT_LT(worst, 1e-3) << type << " " << slope;
        }
}

// The crossover points: f1, then f2 and f3 `Spacing` octaves apart, held
// below fixed fractions of the rate and at least 5 % apart.
TEST(SplitterTest, CrossoverPoints)
{
    struct Case {
        float f1, octaves, sr;
        float want1, want2, want3;
    };
    const Case cases[] = {
        {1000, 5, 48000, 1000, 10800, 21600},
        {250, 2.5f, 48000, 250, 1414.2136f, 8000.0f},
        {10000, 0.5f, 48000, 5400, 7636.7532f, 10800},
        {5000, 2, 48000, 5000, 10800, 21600},
        {100, 1, 44100, 100, 200, 400},
    };
    for (const Case& c : cases) {
        const splitter::Points p = splitter::crossoverPoints(c.f1, c.octaves, c.sr);
        EXPECT_FLOAT_EQ(p.f1, c.want1);
        EXPECT_NEAR(p.f2, c.want2, 1e-3f * c.want2);
        EXPECT_NEAR(p.f3, c.want3, 1e-3f * c.want3);
    }
}

// At its crossover point a band of a 24 dB split carries half the level: the
// mid band of "Low / Mid / High" (Split 1 kHz, Spacing 5 octaves, soloed)
// halves a 10.8 kHz sine.
TEST(SplitterTest, MidBandEndsAtTheSecondPoint)
{
    SlotParams s = splitter(kLowMidHigh, 2);
    s.knobs[0] = SplitterDesc().knobs[0].toNorm(1000.0f);
    s.knobs[8] = knobDesc(int(Kind::Splitter), kLowMidHigh, 8).toNorm(5.0f);
    FxInstanceData data;
    data.extra = {1.0f};
    s.params.pill2 = true;
    const Stereo in = test::sine(10800.0, 0.5, 24000);
    const Stereo out = renderSplitter(s, in, &data);
    const std::vector<float> a(out.l.begin() + 8000, out.l.end());
    const std::vector<float> b(in.l.begin() + 8000, in.l.end());
    EXPECT_NEAR(magnitude(a, 10800.0) / magnitude(b, 10800.0), 0.5, 0.01);
}

double level(const std::vector<float>& x, double f)
{
    const std::vector<float> settled(x.begin() + 12000, x.end());
    return magnitude(settled, f) / double(settled.size()) * 2.0;
}

// A gain knob at its bottom silences its band; just above it the band is
// still there at about -60 dB.
TEST(SplitterTest, GainAtTheBottomSilencesItsBand)
{
    Stereo in = test::sine(40.0, 0.5, 48000);
    const Stereo high = test::sine(5000.0, 0.5, 48000);
    for (size_t i = 0; i < in.l.size(); ++i) {
        in.l[i] += high.l[i];
        in.r[i] += high.r[i];
    }
    for (float knob : {0.0f, 1e-4f}) {
        SlotParams s = splitter(kLowHigh, 3);
        s.knobs[4] = knob; // Low Gain
        const Stereo out = renderSplitter(s, in);
        SCOPED_TRACE(knob);
        EXPECT_NEAR(level(out.l, 5000.0), 0.5, 0.01);
        if (knob == 0.0f) {
            EXPECT_LT(level(out.l, 40.0), 1e-6);
        } else {
            EXPECT_NEAR(level(out.l, 40.0), 0.5e-3, 0.2e-3);
        }
    }
}

// Solo, mute and flip of "Left / Right": the pills act on the focus band,
// the instance data on the others.
TEST(SplitterTest, SoloMuteAndFlipByFocusBand)
{
    struct Case {
        std::vector<float> extra;
        bool mute, solo, flip;
        int mode;
        float left, right; // gains of each side
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 1}, false, true, false, 0, 1, 1},            // both soloed, latching: both sound
        {{0, 0, 0, 0, 0, 0, 1}, false, true, false, 1, 1, 0},            // exclusive: the focus band only
        {{1, 0, 0, 0, 0, 1}, false, true, false, 1, 0, 1},               // focus 1
        {{0, 0, 0, 0, 0, 0, 1}, false, false, false, 0, 0, 1},           // band 1 soloed alone
        {{0, 0, 1}, true, false, false, 0, 0, 0},                        // focus muted by the pill, band 1 by data
        {{5, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false, false, true, 0, -1, -1}, // focus clamped to 1; band 0 by data
        {{5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false, true, 0, 1, -1},
        {{NAN, 1, 0, 0, 0, NAN, INFINITY}, false, false, false, 0, 1, 1}, // focus 0, broken flags unset
    };
    const Stereo in = splitterNoise(2048);
    for (const Case& c : cases) {
        SlotParams s = splitter(kLeftRight, 0);
        s.params.pill1 = c.mute;
        s.params.pill2 = c.solo;
        s.params.pill3 = c.flip;
        s.params.menu2 = c.mode;
        FxInstanceData data;
        data.extra = c.extra;
        const Stereo out = renderSplitter(s, in, &data);
        for (size_t i = 0; i < in.l.size(); ++i) {
            ASSERT_NEAR(out.l[i], c.left * in.l[i], 1e-6f) << &c - cases << " " << i;
            ASSERT_NEAR(out.r[i], c.right * in.r[i], 1e-6f) << &c - cases << " " << i;
        }
    }
}

// Flip on the Side band of "Mid / Side" swaps left and right.
TEST(SplitterTest, FlippedSideSwapsTheChannels)
{
    SlotParams s = splitter(kMidSide, 0);
    s.params.pill3 = true;
    FxInstanceData data;
    data.extra = {1.0f};
    const Stereo in = splitterNoise(2048);
    const Stereo out = renderSplitter(s, in, &data);
    for (size_t i = 0; i < in.l.size(); ++i) {
        ASSERT_NEAR(out.l[i], in.r[i], 1e-6f) << i;
        ASSERT_NEAR(out.r[i], in.l[i], 1e-6f) << i;
    }
}

// The host runs each band's slots in list order, once per 32-sample chunk:
// slots outside 0..47 are skipped, lists past the band count ignored, at
// most 48 entries of a list read, and nothing runs without host or data.
TEST(SplitterTest, BandSlotsRunThroughTheHostInListOrder)
{
    FxInstanceData data;
    data.bands = {{3, 50, 1, -2, 3}, {47}, {9}};
    test::RecordingHost host;
    renderSplitter(splitter(kLowHigh, 2), splitterNoise(64), &data, &host);
    ASSERT_EQ(host.calls, 8);
    const int want[] = {3, 1, 3, 47};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(host.slots[size_t(i)][0], want[i % 4]) << i;
        EXPECT_EQ(host.slots[size_t(i)][1], 32) << i;
    }

    data.bands = {std::vector<int32_t>(60, 5)};
    test::RecordingHost many;
    renderSplitter(splitter(kLowHigh, 2), splitterNoise(32), &data, &many);
    EXPECT_EQ(many.calls, 48);

    test::RecordingHost unused;
    renderSplitter(splitter(kLowHigh, 2), splitterNoise(256), nullptr, &unused);
    EXPECT_EQ(unused.calls, 0);
    renderSplitter(splitter(kLowHigh, 2), splitterNoise(256), &data, nullptr); // nothing to call
}

// With slots on a band the Splitter never sleeps, so hosted tails keep
// running through two seconds of silence.
TEST(SplitterTest, HostedSlotsKeepItAwake)
{
    FxInstanceData data;
    data.bands = {{}, {2}};
    Stereo quiet{std::vector<float>(96000, 0.0f), std::vector<float>(96000, 0.0f)};
    quiet.l[0] = 1.0f;
    test::RecordingHost host;
    renderSplitter(splitter(kLowHigh, 2), quiet, &data, &host);
    EXPECT_EQ(host.calls, 96000 / 32);
}

} // namespace
} // namespace vtl::fx::splitter_test
