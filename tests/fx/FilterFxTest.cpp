#include "FxTestKit.h"

#include "fx/FilterFx.h"
#include "mod/FilterTypes.h"
#include "mod/FilterUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::fx::filter_fx_test {
namespace {

using test::SlotParams;

enum Knob { kCutoff, kRes, kDrive, kMix };

using test::Stereo;

SlotParams filterCard(int type)
{
    return SlotParams::card(int(Kind::Filter), type);
}

float plain(const SlotParams& s, int knob)
{
    return FilterDesc().knobs[size_t(knob)].toPlain(s.knobs[size_t(knob)]);
}

Stereo filterNoise(size_t frames = 9600)
{
    Stereo s;
    test::noise(s.l, s.r, frames, 0.25f, 5);
    return s;
}

// A square wave of amplitude 0.5 after `silence` quiet samples: its level
// never ripples, so a steady envelope sees a constant input.
Stereo square(size_t silence, size_t frames, double rate)
{
    Stereo s;
    s.l.assign(frames, 0.0f);
    for (size_t i = silence; i < frames; ++i)
        s.l[i] = std::fmod(double(i - silence) * 220.0 / rate, 1.0) < 0.5 ? 0.5f : -0.5f;
    s.r = s.l;
    return s;
}

Stereo playFilter(const SlotParams& s, Stereo in, double rate)
{
    auto fx = makeFilter();
    fx->prepare(rate, 512);
    for (size_t at = 0; at < in.l.size(); at += 512) {
        const int n = int(std::min<size_t>(512, in.l.size() - at));
        fx->process(s.params, in.l.data() + at, in.r.data() + at, n, test::fixedTime());
    }
    return in;
}

// A bare filter unit run in 32-sample blocks with the settings `at` gives
// for the block starting at a sample.
template <typename Settings>
Stereo reference(Stereo in, double rate, Settings at)
{
    filter::FilterUnit unit;
    unit.prepare(rate, 64);
    for (size_t i = 0; i < in.l.size(); i += 32) {
        const int n = int(std::min<size_t>(32, in.l.size() - i));
        unit.process(at(i), in.l.data() + i, in.r.data() + i, n);
    }
    return in;
}

filter::Params fixed(int type, float cutoff, float spread = 0.0f)
{
    filter::Params p;
    p.type = type;
    p.cutoffHz = cutoff;
    p.noteHz = cutoff;
    p.spread = spread;
    return p;
}

float maxDiff(const Stereo& a, const Stereo& b, size_t from = 0)
{
    float d = 0.0f;
    for (size_t i = from; i < a.l.size(); ++i)
        d = std::max({d, std::abs(a.l[i] - b.l[i]), std::abs(a.r[i] - b.r[i])});
    return d;
}

TEST(FilterFxTest, DescriptorFollowsTheUnitsTypeTable)
{
    const KindDesc& d = FilterDesc();
    ASSERT_EQ(int(d.types.size()), filter::numTypes() - 1);
    EXPECT_EQ(d.types.size(), 122u);
    for (size_t t = 0; t < d.types.size(); ++t) {
        EXPECT_EQ(d.types[t].name, filter::typeInfo(int(t) + 1).name) << t;
        EXPECT_EQ(d.types[t].group, filter::typeInfo(int(t) + 1).family) << t;
    }
    EXPECT_EQ(d.types[size_t(defaultType(int(Kind::Filter)))].name, "Ladder LP · 24");
    EXPECT_NEAR(d.knobs[kCutoff].toPlain(0.5f), 632.0f, 1.0f);
    EXPECT_EQ(FilterVariant(0), nullptr);
}

// Kind type t runs filter type t + 1; out-of-range types land on the ends.
TEST(FilterFxTest, KindTypesMapOntoFilterTypes)
{
    const Stereo in = filterNoise();
    const struct {
        int kindType;
        int filterType;
    } cases[] = {{0, 1}, {-4, 1}, {121, 122}, {500, 122}, {40, 41}};
    for (const auto& c : cases) {
        SlotParams s = filterCard(std::clamp(c.kindType, 0, 121));
        s.params.type = c.kindType;
        const float cutoff = plain(s, kCutoff);
        const Stereo got = playFilter(s, in, 48000.0);
        const Stereo want = reference(in, 48000.0, [&](size_t) { return fixed(c.filterType, cutoff); });
        EXPECT_LT(maxDiff(got, want), 1e-6f) << c.kindType;
        const Stereo other = reference(in, 48000.0, [&](size_t) { return fixed(c.filterType == 1 ? 2 : 1, cutoff); });
        EXPECT_GT(maxDiff(got, other), 1e-3f) << c.kindType;
    }
}

// The top of the knob, Punch included, stops at 0.49 of a 32 kHz rate.
TEST(FilterFxTest, CutoffCapsBelowNyquist)
{
    const double rate = 32000.0;
    const Stereo in = filterNoise();
    const int lowPass = defaultType(int(Kind::Filter));
    for (bool punch : {false, true}) {
        SlotParams s = filterCard(lowPass);
        s.knobs[kCutoff] = 1.0f;
        s.knobs[kRes] = 0.5f;
        s.params.pill2 = punch;
        const Stereo got = playFilter(s, in, rate);
        const float res = plain(s, kRes) / 100.0f;
        const auto at = [&](float hz) {
            return [&, hz](size_t) {
                filter::Params p = fixed(lowPass + 1, hz);
                p.res = res;
                return p;
            };
        };
        EXPECT_LT(maxDiff(got, reference(in, rate, at(15680.0f))), 1e-6f) << punch;
        EXPECT_GT(maxDiff(got, reference(in, rate, at(15000.0f))), 1e-4f) << punch;
    }
}

TEST(FilterFxTest, WideSpreadsEveryType)
{
    const Stereo in = filterNoise();
    for (int type : {0, 20, 64, 121}) {
        for (bool wide : {false, true}) {
            SlotParams s = filterCard(type);
            s.params.pill1 = wide;
            const float cutoff = plain(s, kCutoff);
            const Stereo got = playFilter(s, in, 48000.0);
            const float spread = wide ? 0.35f : 0.0f;
            const Stereo want = reference(in, 48000.0, [&](size_t) { return fixed(type + 1, cutoff, spread); });
            EXPECT_LT(maxDiff(got, want), 1e-6f) << type << " " << wide;
        }
    }
    // Spread really separates the channels of a mono input.
    Stereo mono = filterNoise();
    mono.r = mono.l;
    SlotParams s = filterCard(defaultType(int(Kind::Filter)));
    s.params.pill1 = true;
    const Stereo out = playFilter(s, mono, 48000.0);
    float side = 0.0f;
    for (size_t i = 0; i < out.l.size(); ++i)
        side = std::max(side, std::abs(out.l[i] - out.r[i]));
    EXPECT_GT(side, 1e-3f);
}

// Mix 0 glides to the dry input while the filter runs on underneath.
TEST(FilterFxTest, MixZeroReturnsTheInputOnceGlided)
{
    const double rate = 48000.0;
    const Stereo in = filterNoise(48000);
    SlotParams s = filterCard(defaultType(int(Kind::Filter)));
    auto fx = makeFilter();
    fx->prepare(rate, 512);
    Stereo out = in;
    for (size_t at = 0; at < in.l.size(); at += 480) {
        s.knobs[kMix] = at < 4800 ? 1.0f : 0.0f;
        fx->process(s.params, out.l.data() + at, out.r.data() + at, 480, test::fixedTime());
    }
    float early = 0.0f;
    for (size_t i = 4800; i < 4900; ++i)
        early = std::max(early, std::abs(out.l[i] - in.l[i]));
    EXPECT_GT(early, 1e-2f); // still gliding
    EXPECT_LT(maxDiff(out, in, 24000), 1e-6f);
}

// Punch follows a fast and a slow level: a jump 9 dB over the slow level
// lifts the cutoff 3 octaves, and the lift falls by exp(-32 / 25 ms) per
// update. The model below runs the same rule in double.
TEST(FilterFxTest, PunchLiftsTheCutoffOnAttacks)
{
    const double rate = 48000.0;
    const Stereo in = square(4800, 48000, rate);
    const int type = defaultType(int(Kind::Filter));
    SlotParams s = filterCard(type);
    s.params.pill2 = true;
    const double base = plain(s, kCutoff);

    std::vector<float> cutoffs;
    double fast = 0.0, slow = 0.0, lift = 0.0, topLift = 0.0;
    const double fa = std::exp(-1.0 / (0.0005 * rate)), fr = std::exp(-1.0 / (0.015 * rate));
    const double sa = std::exp(-1.0 / (0.025 * rate)), sr = std::exp(-1.0 / (0.2 * rate));
    for (size_t i = 0; i < in.l.size(); ++i) {
        if (i % 32 == 0) {
            const double r = 20.0 * std::log10((fast + 1e-6) / (slow + 1e-6)) / 9.0;
            lift = std::max(r < 0.0 ? 0.0 : 3.0 * std::min(r, 1.0), lift * std::exp(-32.0 / (0.025 * rate)));
            topLift = std::max(topLift, lift);
            cutoffs.push_back(float(std::min(std::clamp(base * std::exp2(lift), 20.0, 20000.0), 0.49 * rate)));
        }
        const double x = std::abs(double(in.l[i]));
        fast = x + (fast - x) * (fast < x ? fa : fr);
        slow = x + (slow - x) * (slow < x ? sa : sr);
    }
    ASSERT_EQ(topLift, 3.0); // the scene holds a full-strength attack

    const Stereo got = playFilter(s, in, rate);
    const Stereo want = reference(in, rate, [&](size_t i) { return fixed(type + 1, cutoffs[i / 32]); });
    EXPECT_LT(maxDiff(got, want), 2e-3f);
    // Without the lift the attack sounds clearly darker.
    const Stereo flat = reference(in, rate, [&](size_t) { return fixed(type + 1, float(base)); });
    EXPECT_GT(maxDiff(got, flat), 0.05f);
    // Once the level is steady the lift is gone.
    EXPECT_LT(maxDiff(got, flat, 36000), 1e-4f);
}

} // namespace
} // namespace vtl::fx::filter_fx_test
