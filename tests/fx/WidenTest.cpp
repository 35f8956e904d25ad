#include "FxTestKit.h"

#include "fx/FxRegistry.h"
#include "fx/Widen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace vtl::fx::widen_test {
namespace {

using test::SlotParams;

constexpr double kSampleRate = 48000.0;

enum Knob { kDetune, kWidth, kRate, kMix, kVoices, kSpread, kOffset, kRoam, kLowKeep, kTone, kFeedback, kBalance };
enum Type { kThrong, kTwin, kSteady, kTwofold, kBlur, kBands };

using test::Stereo;

SlotParams widenCard(int type, int character = 0)
{
    SlotParams s = SlotParams::card(int(Kind::Widen), type);
    s.params.menu1 = character;
    return s;
}

Stereo widenNoise(size_t frames = 9600)
{
    Stereo s;
    test::noise(s.l, s.r, frames, 0.25f, 9);
    return s;
}

Stereo impulse(size_t frames = 4800)
{
    Stereo s;
    s.l.assign(frames, 0.0f);
    s.r = s.l;
    s.l[0] = s.r[0] = 1.0f;
    return s;
}

Stereo playWiden(const SlotParams& s, Stereo in)
{
    auto fx = makeWiden();
    fx->prepare(kSampleRate, 512);
    for (size_t at = 0; at < in.l.size(); at += 512) {
        const int n = int(std::min<size_t>(512, in.l.size() - at));
        fx->process(s.params, in.l.data() + at, in.r.data() + at, n, test::fixedTime());
    }
    return in;
}

// Start sample of each separate burst of |x| above `level`; bursts closer
// than `gap` samples merge.
std::vector<size_t> bursts(const std::vector<float>& x, float level, size_t gap, size_t from)
{
    std::vector<size_t> starts;
    size_t last = 0;
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs(x[i]) > level) {
            if (starts.empty() || i - last > gap)
                starts.push_back(i);
            last = i;
        }
    return starts;
}

TEST(WidenTest, DescriptorAndVariants)
{
    const KindDesc& d = WidenDesc();
    ASSERT_EQ(d.types.size(), 6u);
    for (const TypeDesc& t : d.types)
        EXPECT_EQ(t.options.size(), 8u);
    EXPECT_EQ(d.menu2Options.size(), 6u);
    const char* names[] = {"Detune", "Depth", "Cents", "Sway", "Wash", "Cleave"};
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(knobDesc(int(Kind::Widen), t, 0).name, names[t]);
    EXPECT_EQ(WidenVariant(6), nullptr);
    EXPECT_EQ(WidenVariant(-1), nullptr);
}

// Bands only moves energy between the sides: L + R stays the input's.
TEST(WidenTest, BandsKeepTheMonoSum)
{
    const Stereo in = widenNoise();
    for (int character : {0, 1, 2, 3, 4, 6, 7}) {
        SlotParams s = widenCard(kBands, character);
        s.knobs[kDetune] = 0.9f;
        const Stereo out = playWiden(s, in);
        float sumError = 0.0f, side = 0.0f;
        for (size_t i = 0; i < in.l.size(); ++i) {
            sumError = std::max(sumError, std::abs((out.l[i] + out.r[i]) - (in.l[i] + in.r[i])));
            side = std::max(side, std::abs((out.l[i] - out.r[i]) - (in.l[i] - in.r[i])));
        }
        EXPECT_LT(sumError, 1e-5f) << character;
        EXPECT_GT(side, 0.05f) << character; // the split did widen
    }
}

TEST(WidenTest, SideOnlyGivesOppositeSides)
{
    const Stereo in = widenNoise();
    for (int type = 0; type < 6; ++type) {
        SlotParams s = widenCard(type);
        s.params.menu2 = 4;
        const Stereo out = playWiden(s, in);
        float energy = 0.0f;
        for (size_t i = 0; i < out.l.size(); ++i) {
            ASSERT_EQ(out.l[i], -out.r[i]) << type << " " << i;
            energy += out.l[i] * out.l[i];
        }
        EXPECT_GT(energy, 1e-3f) << type;
    }
}

// Width 0 folds the wet sound to mono; width 1 scales side by 4 and mid by 0.05.
TEST(WidenTest, WidthEnds)
{
    const Stereo in = widenNoise();
    for (int type = 0; type < 6; ++type) {
        SlotParams s = widenCard(type);
        s.knobs[kWidth] = 0.0f;
        const Stereo out = playWiden(s, in);
        EXPECT_EQ(out.l, out.r) << type;
    }
    // Bands with Cleave 0 leaves the signal, so the width stage shows alone.
    SlotParams s = widenCard(kBands);
    s.knobs[kDetune] = 0.0f;
    s.knobs[kWidth] = 1.0f;
    const Stereo out = playWiden(s, in);
    float error = 0.0f;
    for (size_t i = 0; i < in.l.size(); ++i) {
        const float mid = (in.l[i] + in.r[i]) / 2.0f, side = (in.l[i] - in.r[i]) / 2.0f;
        error = std::max({error, std::abs(out.l[i] - (0.05f * mid + 4.0f * side)),
                          std::abs(out.r[i] - (0.05f * mid - 4.0f * side))});
    }
    EXPECT_LT(error, 1e-5f);
}

// With no detune, roam or spread, Throng copies are plain delays at the
// table's times (scaled by Offset); Three Phase keeps three of them.
TEST(WidenTest, ThrongCopiesArePlainDelaysWithoutDetune)
{
    const float ms[] = {7.1f, 11.3f, 5.3f, 13.7f, 9.1f, 15.9f, 6.2f, 12.4f};
    const float scale = std::pow(2.0f, 1.5f);
    for (int character : {0, 7}) {
        SlotParams s = widenCard(kThrong, character);
        s.knobs[kDetune] = 0.0f;
        s.knobs[kRoam] = 0.0f;
        s.knobs[kSpread] = 0.0f;
        s.knobs[kOffset] = 1.0f;
        s.knobs[kBalance] = 1.0f;
        s.knobs[kVoices] = 1.0f;
        const Stereo out = playWiden(s, impulse());
        const size_t copies = character == 7 ? 3 : 8;
        const std::vector<size_t> got = bursts(out.l, 0.02f, 24, 8);
        std::vector<size_t> want;
        for (size_t j = 0; j < copies; ++j)
            want.push_back(size_t(std::lround(ms[j] * scale * 48.0f)) - 1);
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got.size(), copies) << character;
        for (size_t j = 0; j < copies; ++j)
            EXPECT_NEAR(double(got[j]), double(want[j]), 2.0) << character << " " << j;
        EXPECT_EQ(out.l, out.r);
    }
}

// Twin runs two lines, "Four Line" four and "Hex" six, whatever Voices says.
TEST(WidenTest, TwinLineCounts)
{
    const struct {
        int character;
        size_t lines;
    } cases[] = {{0, 2}, {1, 4}, {7, 6}, {4, 2}};
    for (const auto& c : cases) {
        for (float voices : {0.0f, 1.0f}) {
            SlotParams s = widenCard(kTwin, c.character);
            s.knobs[kDetune] = 0.0f;
            s.knobs[kRoam] = 0.0f;
            s.knobs[kOffset] = 1.0f;
            s.knobs[kBalance] = 1.0f;
            s.knobs[kRate] = 0.0f;
            s.knobs[kVoices] = voices;
            const Stereo out = playWiden(s, impulse());
            EXPECT_EQ(bursts(out.l, 0.02f, 48, 8).size(), c.lines) << c.character << " " << voices;
        }
    }
}

// "Wide Fan" at full Spread pans the outer copies to |pos| 2.1: the far side
// gets -0.8 * 1.1 against the near side's sqrt(2).
TEST(WidenTest, SpreadPastHardPanInvertsTheFarSide)
{
    SlotParams s = widenCard(kThrong, 4);
    s.knobs[kDetune] = 0.0f;
    s.knobs[kRoam] = 0.0f;
    s.knobs[kSpread] = 1.0f;
    s.knobs[kVoices] = 0.0f; // three copies: left, centre, right
    s.knobs[kOffset] = 1.0f;
    s.knobs[kBalance] = 1.0f;
    const Stereo out = playWiden(s, impulse());
    // Copy 0 (left) at 7.1 ms, copy 1 (centre) at 11.3 ms, copy 2 (right) at 5.3 ms.
    const float scale = std::pow(2.0f, 1.5f) * 1.2f;
    const auto peakNear = [&](const std::vector<float>& x, float ms) {
        const size_t at = size_t(std::lround(ms * scale * 48.0f));
        float best = 0.0f;
        for (size_t i = at - 4; i < at + 4; ++i)
            if (std::abs(x[i]) > std::abs(best))
                best = x[i];
        return best;
    };
    const double far = -0.8 * 1.1 / 1.4142;
    EXPECT_NEAR(peakNear(out.r, 7.1f) / peakNear(out.l, 7.1f), far, 1e-3);
    EXPECT_NEAR(peakNear(out.l, 5.3f) / peakNear(out.r, 5.3f), far, 1e-3);
    EXPECT_NEAR(peakNear(out.l, 11.3f) / peakNear(out.r, 11.3f), 1.0, 1e-3);
}

// "Sub Anchor" keeps lows under 240 Hz mono even with Low Keep at its bottom.
TEST(WidenTest, SubAnchorKeepsTheLowsMono)
{
    Stereo in;
    in.l.resize(48000);
    in.r.assign(48000, 0.0f);
    for (size_t i = 0; i < in.l.size(); ++i)
        in.l[i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 50.0 * double(i) / kSampleRate));
    const auto sideOf = [&](int character) {
        SlotParams s = widenCard(kThrong, character);
        s.knobs[kLowKeep] = 0.0f;
        const Stereo out = playWiden(s, in);
        float side = 0.0f, mid = 0.0f;
        for (size_t i = 24000; i < out.l.size(); ++i) {
            side = std::max(side, std::abs(out.l[i] - out.r[i]));
            mid = std::max(mid, std::abs(out.l[i] + out.r[i]));
        }
        return std::pair{side, mid};
    };
    const auto [anchoredSide, anchoredMid] = sideOf(6);
    EXPECT_LT(anchoredSide, 0.02f);
    EXPECT_GT(anchoredMid, 0.4f); // the lows pass, centred
    EXPECT_GT(sideOf(0).first, 0.1f);
}

// Retrig resets the sweeps once when it turns on; held on it changes nothing.
TEST(WidenTest, RetrigResetsOnceWhenTurnedOn)
{
    const Stereo in = widenNoise(24000);
    SlotParams off = widenCard(kTwofold);
    off.knobs[kRate] = 1.0f;
    SlotParams held = off;
    held.params.pill1 = true;
    EXPECT_EQ(playWiden(held, in).l, playWiden(off, in).l);

    // Turned on later, it restarts the sweeps: the sound departs from the free run.
    auto fx = makeWiden();
    fx->prepare(kSampleRate, 512);
    Stereo late = in;
    for (size_t at = 0; at < in.l.size(); at += 480) {
        SlotParams& s = at < 12000 ? off : held;
        fx->process(s.params, late.l.data() + at, late.r.data() + at, 480, test::fixedTime());
    }
    const Stereo free = playWiden(off, in);
    float before = 0.0f, after = 0.0f;
    for (size_t i = 0; i < in.l.size(); ++i)
        (i < 12000 ? before : after) = std::max(i < 12000 ? before : after, std::abs(late.l[i] - free.l[i]));
    EXPECT_EQ(before, 0.0f);
    EXPECT_GT(after, 1e-3f);
}

// Blur stage lengths come from the character's seed: other seeds, other
// sound; the same seed, the same sound.
TEST(WidenTest, BlurSeedsDifferAndRepeat)
{
    const Stereo in = widenNoise();
    const Stereo b1 = playWiden(widenCard(kBlur, 5), in);
    const Stereo b2 = playWiden(widenCard(kBlur, 5), in);
    const Stereo c = playWiden(widenCard(kBlur, 6), in);
    EXPECT_EQ(b1.l, b2.l);
    EXPECT_EQ(b1.r, b2.r);
    EXPECT_NE(b1.l, c.l);
}

} // namespace
} // namespace vtl::fx::widen_test
