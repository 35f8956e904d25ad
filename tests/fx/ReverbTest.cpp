#include "DecayKit.h"
#include "FxTestKit.h"

#include "common/AllocationCounter.h"
#include "content/SampleData.h"
#include "fx/FxInstanceData.h"
#include "fx/Reverb.h"
#include "fx/ReverbIrs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace vtl::fx::reverb_test {
namespace {

using test::bandPass;
using test::schroederRt60;
using test::SlotParams;

enum Knob {
    kSize = 0,
    kDecay = 1,
    kMix = 3,
    kPreDelay = 4,
    kAttack = 5,
    kEarly = 6,
    kLate = 7,
    kModDepth = 9,
    kHighCut = 10
};
enum Type { kHall = 0, kRoom = 1, kSpring = 3, kVintage = 5, kBasin = 6, kConvolution = 8 };

float reverbNorm(int type, int knob, float plain)
{
    return knobDesc(int(Kind::Reverb), type, knob).toNorm(plain);
}

// Wet only, no modulation.
SlotParams wetOnly(int type, int character = 0)
{
    SlotParams s = SlotParams::card(int(Kind::Reverb), type);
    s.params.menu1 = character;
    s.params.pill1 = false;
    s.knobs[kMix] = 1.0f;
    return s;
}

struct ReverbIo {
    std::vector<float> left, right;
};

// Plays the input through a fresh Reverb in 512-frame blocks; `change`
// may alter the parameters before each block (its first frame given).
ReverbIo playReverb(const SlotParams& start, ReverbIo in, double rate = 48000.0,
                    const std::function<void(SlotParams&, size_t)>& change = nullptr,
                    const FxInstanceData* data = nullptr)
{
    auto fx = makeReverb();
    fx->prepare(rate, 4096);
    fx->setInstanceData(data, nullptr);
    SlotParams s = start;
    HostTime time = test::fixedTime();
    for (size_t at = 0; at < in.left.size(); at += 512) {
        if (change)
            change(s, at);
        const int n = int(std::min(in.left.size() - at, size_t(512)));
        fx->process(s.params, in.left.data() + at, in.right.data() + at, n, time);
    }
    return in;
}

ReverbIo reverbImpulse(size_t frames, float left = 1.0f, float right = 1.0f)
{
    ReverbIo s{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

ReverbIo reverbNoise(size_t frames, float peak, uint64_t seed = 3)
{
    ReverbIo s;
    test::noise(s.left, s.right, frames, peak, seed);
    return s;
}

double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        e += double(x[i]) * x[i];
    return e;
}

TEST(ReverbTest, MixZeroPassesTheInputForEveryType)
{
    const ReverbIo in = reverbNoise(6000, 0.5f);
    for (int type = 0; type < 9; ++type) {
        SlotParams s = SlotParams::card(int(Kind::Reverb), type);
        s.knobs[kMix] = 0.0f;
        const ReverbIo out = playReverb(s, in);
        EXPECT_EQ(out.left, in.left) << type;
        EXPECT_EQ(out.right, in.right) << type;
    }
}

TEST(ReverbTest, PreDelayKeepsTheWetSilent)
{
    // 100 ms of pre-delay and no attack: nothing for 4800 samples, then sound.
    for (int type = 0; type < 9; ++type) {
        SlotParams s = wetOnly(type);
        s.knobs[kPreDelay] = reverbNorm(type, kPreDelay, 100.0f);
        s.knobs[kAttack] = 0.0f;
        const ReverbIo out = playReverb(s, reverbImpulse(12000));
        EXPECT_LT(std::abs(out.left[0]), 1e-7f) << type; // the dry gain at Mix 100 is cos(pi / 2)
        for (size_t i = 1; i < 4800; ++i) {
            ASSERT_EQ(out.left[i], 0.0f) << type << " at " << i;
            ASSERT_EQ(out.right[i], 0.0f) << type << " at " << i;
        }
        EXPECT_GT(energy(out.left, 4800, 12000) + energy(out.right, 4800, 12000), 1e-6) << type;
    }
}

TEST(ReverbTest, FreezeHoldsTheTailAndKeepsNewInputOut)
{
    // Noise for 0.5 s, then Freeze; afterwards either silence or more noise.
    const size_t freezeAt = 24064; // a block boundary
    const size_t total = 11 * 48000;
    auto run = [&](bool moreInput) {
        ReverbIo in = reverbNoise(total, 0.3f, 9);
        if (!moreInput)
            for (size_t i = freezeAt + 32; i < total; ++i)
                in.left[i] = in.right[i] = 0.0f;
        return playReverb(wetOnly(kHall), in, 48000.0,
                          [&](SlotParams& s, size_t at) { s.params.pill2 = at >= freezeAt; });
    };
    const ReverbIo quiet = run(false);
    const ReverbIo loud = run(true);
    // The input fades out over one 32-sample cell, then nothing more gets in.
    // (Quiet keeps the input through that cell; the dry gain at Mix 100,
    // cos(pi / 2) in float, lets 4e-8 of the input through.)
    for (size_t i = freezeAt; i < total; ++i)
        ASSERT_NEAR(loud.left[i], quiet.left[i], 1e-7f) << i;
    // Below 1 kHz the tail holds its energy within 1 dB from 1 s to 10 s.
    const auto low = bandPass(quiet.left, 20.0, 1000.0, 48000.0);
    auto windowEnergy = [&](size_t from) {
        double e = 0;
        for (size_t i = from; i < from + 48000; ++i)
            e += low[i] * low[i];
        return e;
    };
    const double first = windowEnergy(freezeAt + 48000), last = windowEnergy(total - 48000);
    EXPECT_GT(first, 1e-3);
    EXPECT_NEAR(10 * std::log10(last / first), 0.0, 1.0);
}

TEST(ReverbTest, TypeChangeCutsTheTailButNotThePendingPreDelay)
{
    // Noise for 1 s, 0.2 s of silence, then Room: Hall's tail is gone.
    const size_t switchAt = 48000 + 9728;
    ReverbIo in = reverbNoise(switchAt + 19200, 0.3f);
    std::fill(in.left.begin() + 48000, in.left.end(), 0.0f);
    std::fill(in.right.begin() + 48000, in.right.end(), 0.0f);
    const ReverbIo kept = playReverb(wetOnly(kHall), in);
    const ReverbIo cut = playReverb(wetOnly(kHall), in, 48000.0,
                                    [&](SlotParams& s, size_t at) { s.params.type = at >= switchAt ? 1 : 0; });
    const double keptE = energy(kept.left, switchAt + 2048, kept.left.size());
    const double cutE = energy(cut.left, switchAt + 2048, cut.left.size());
    EXPECT_GT(keptE, 1e-2);
    EXPECT_LT(cutE, 1e-6 * keptE);

    // An impulse still inside a 100 ms pre-delay when the type changes comes
    // out of the new type (its size glides in from Hall's, hence the margin).
    SlotParams s = wetOnly(kHall);
    s.knobs[kPreDelay] = reverbNorm(kHall, kPreDelay, 100.0f);
    const ReverbIo switched = playReverb(s, reverbImpulse(14400), 48000.0,
                                         [&](SlotParams& p, size_t at) { p.params.type = at >= 2048 ? 1 : 0; });
    SlotParams room = s;
    room.params.type = kRoom;
    const ReverbIo direct = playReverb(room, reverbImpulse(14400));
    const double a = energy(switched.left, 4800, 14400), b = energy(direct.left, 4800, 14400);
    EXPECT_GT(b, 1e-4);
    EXPECT_NEAR(10 * std::log10(a / b), 0.0, 6.0);
}

TEST(ReverbTest, CharacterAndMenuRules)
{
    const ReverbIo in = reverbNoise(24000, 0.3f);
    auto differs = [](const ReverbIo& a, const ReverbIo& b) { return a.left != b.left || a.right != b.right; };
    {
        // Room modulates without the Mod pill; Hall does not.
        SlotParams still = wetOnly(kRoom), moving = wetOnly(kRoom);
        still.params.menu2 = moving.params.menu2 = 2;
        still.knobs[kModDepth] = 0.0f;
        moving.knobs[kModDepth] = 1.0f;
        EXPECT_TRUE(differs(playReverb(still, in), playReverb(moving, in)));
        still.params.type = moving.params.type = kHall;
        EXPECT_FALSE(differs(playReverb(still, in), playReverb(moving, in)));
        // Mode "Off" stops it for Room too.
        still.params.type = moving.params.type = kRoom;
        still.params.menu2 = moving.params.menu2 = 0;
        EXPECT_FALSE(differs(playReverb(still, in), playReverb(moving, in)));
    }
    {
        // Hall "Random" runs mode 4 whatever menu 2 says.
        SlotParams a = wetOnly(kHall, 1), b = wetOnly(kHall, 1), c = wetOnly(kHall, 0);
        a.params.pill1 = b.params.pill1 = c.params.pill1 = true;
        a.params.menu2 = 0;
        b.params.menu2 = 4;
        const ReverbIo random = playReverb(b, in);
        EXPECT_FALSE(differs(playReverb(a, in), random));
        c.params.menu2 = 0;
        SlotParams cStill = c;
        cStill.knobs[kModDepth] = 0.0f;
        EXPECT_FALSE(differs(playReverb(c, in), playReverb(cStill, in))); // Smooth with "Off" does not move
    }
    {
        // Springs: menu 2 clamps to 1..6 springs; one spring sounds on both
        // sides; two put one on each side.
        SlotParams s = wetOnly(kSpring);
        s.knobs[11] = 0.5f; // Width: the left output is 2.4 times the left sum
        auto springs = [&](int menu) {
            SlotParams t = s;
            t.params.menu2 = menu;
            return playReverb(t, in);
        };
        EXPECT_FALSE(differs(springs(5), springs(6)));
        EXPECT_FALSE(differs(springs(5), springs(100)));
        EXPECT_FALSE(differs(springs(0), springs(-4)));
        EXPECT_TRUE(differs(springs(0), springs(1)));
        const ReverbIo one = springs(0), two = springs(1);
        EXPECT_GT(energy(one.right, 0, 24000), 0.1 * energy(one.left, 0, 24000));
        EXPECT_GT(energy(two.right, 0, 24000), 0.1 * energy(two.left, 0, 24000));
        EXPECT_NE(one.left, one.right);
    }
}

TEST(ReverbTest, ResetRepeatsTheOutputForEveryType)
{
    // Every random source restarts: a render after reset repeats the first,
    // shaken springs and moving modulation included.
    const ReverbIo in = reverbNoise(12000, 0.3f);
    for (const int type : {kHall, kRoom, kSpring, kVintage, kBasin}) {
        SCOPED_TRACE(type);
        SlotParams s = wetOnly(type, 1);
        s.params.pill1 = true;
        s.params.menu2 = 4;
        s.knobs[kModDepth] = 1.0f;
        if (type == kSpring)
            s.knobs[6] = 0.8f; // Shake
        auto fx = makeReverb();
        fx->prepare(48000.0, 4096);
        auto render = [&] {
            ReverbIo out = in;
            HostTime time = test::fixedTime();
            for (size_t at = 0; at < out.left.size(); at += 512) {
                const int n = int(std::min(out.left.size() - at, size_t(512)));
                fx->process(s.params, out.left.data() + at, out.right.data() + at, n, time);
            }
            return out;
        };
        const ReverbIo first = render();
        fx->reset();
        const ReverbIo second = render();
        EXPECT_EQ(first.left, second.left);
        EXPECT_EQ(first.right, second.right);
    }
}

TEST(ReverbTest, DuckSettlesAtOneFifthOnAHalfLevelInput)
{
    // A steady 0.5 input: the ducked wet is 1 / (1 + 8 * 0.5) of the plain wet.
    ReverbIo in{std::vector<float>(96000, 0.5f), std::vector<float>(96000, 0.5f)};
    for (size_t i = 0; i < in.left.size(); ++i)
        in.left[i] = in.right[i] = (i / 24) % 2 == 0 ? 0.5f : -0.5f; // 1 kHz square, level 0.5
    SlotParams plain = wetOnly(kRoom);
    SlotParams ducked = plain;
    ducked.params.pill3 = true;
    const ReverbIo a = playReverb(plain, in), b = playReverb(ducked, in);
    const double ratio = std::sqrt(energy(b.left, 72000, 96000) / energy(a.left, 72000, 96000));
    EXPECT_NEAR(ratio, 0.2, 0.01);
}

TEST(ReverbTest, GatedVintageEndsByItsSize)
{
    // The gate holds 0.12 s (Size 0) to 0.62 s (Size 100) after the input's
    // level (1 ms / 60 ms follower) falls below 0.01, then closes.
    for (float size : {0.0f, 1.0f}) {
        const size_t stop = 48000;
        ReverbIo in = reverbNoise(stop + 72000, 0.5f, 4);
        std::fill(in.left.begin() + stop, in.left.end(), 0.0f);
        std::fill(in.right.begin() + stop, in.right.end(), 0.0f);
        // The follower as the gate sees it.
        const float attack = 1.0f - std::exp(-1.0f / 48.0f), release = 1.0f - std::exp(-1.0f / 2880.0f);
        float env = 0.0f;
        size_t below = 0;
        for (size_t i = 0; i < in.left.size(); ++i) {
            const float e = (std::abs(in.left[i]) + std::abs(in.right[i])) / 2.0f;
            env += (e > env ? attack : release) * (e - env);
            if (i >= stop && below == 0 && env <= 0.01f)
                below = i;
        }
        SlotParams s = wetOnly(kVintage, 6);
        s.knobs[kSize] = size;
        const ReverbIo out = playReverb(s, in);
        const size_t hold = size_t(48000 * (0.12 + 0.5 * size));
        // Open through the hold, closed (below -60 dB) 0.1 s after it.
        const double open = energy(out.left, below + hold - 2400, below + hold);
        const double closed = energy(out.left, below + hold + 4800, below + hold + 7200);
        EXPECT_GT(open, 1e-4) << size;
        EXPECT_LT(closed, 1e-6 * open) << size;
    }
}

TEST(ReverbTest, HighCutKnobTopLeavesTheCharactersCut)
{
    const ReverbIo in = reverbNoise(12000, 0.3f);
    auto at = [&](int character, float knob) {
        SlotParams s = wetOnly(kHall, character);
        s.knobs[kHighCut] = knob;
        return playReverb(s, in).left;
    };
    // "Smooth" (20 kHz): fully up is off, just below the top is a cut.
    EXPECT_NE(at(0, 1.0f), at(0, 0.98f));
    // "Dark" (7 kHz): the character's cut stays whatever the knob's top end says.
    EXPECT_EQ(at(5, 1.0f), at(5, 0.98f));
}

TEST(ReverbTest, DecayFollowsTheTypeRange)
{
    // Mid-band decay (250 Hz .. 1 kHz) of an impulse against
    // decayMul * decayMin * (decayMax / decayMin) ^ Decay at Decay 50.
    struct Case {
        int type;
        double expected;
    };
    const Case cases[] = {
        {kHall, 0.4 * std::sqrt(45.0)}, {kRoom, 0.12 * std::sqrt(4.0 / 0.12)}, {kBasin, 1.5 * std::sqrt(40.0)}};
    for (const Case& c : cases) {
        SlotParams s = wetOnly(c.type);
        const ReverbIo out = playReverb(s, reverbImpulse(size_t(48000 * c.expected * 1.6)));
        const auto band = bandPass(out.left, 250.0, 1000.0, 48000.0);
        EXPECT_NEAR(schroederRt60(band, 48000.0), c.expected, 0.25 * c.expected) << c.type;
    }
}

TEST(ReverbTest, ConvolutionPlaysTheSpaceAndUserResponses)
{
    // No diffusion blends and no chorus: the wet is the response times 0.7071.
    SlotParams s = wetOnly(kConvolution, 2);
    s.knobs[kEarly] = s.knobs[kLate] = 0.0f;
    const size_t frames = 30000;
    const ReverbIo out = playReverb(s, reverbImpulse(frames, 1.0f, 0.0f));
    const IrTable& chamber = *builtinIr(2);
    for (size_t i = 1; i < frames; ++i) {
        ASSERT_NEAR(out.left[i], 0.7071f * chamber.left[i], 2e-5f) << i;
        ASSERT_NEAR(out.right[i], 0.7071f * chamber.right[i], 2e-5f) << i;
    }
    // A mono user file plays on both sides; broken rates fall back to the space.
    auto user = std::make_shared<SampleData>();
    user->numChannels = 1;
    user->numFrames = 3000;
    user->left.assign(3000, 0.0f);
    user->left[10] = 1.0f;
    user->left[2000] = -0.5f;
    for (double rate : {48000.0, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
        user->sampleRate = rate;
        FxInstanceData data;
        data.runtimeIr = user;
        const ReverbIo u = playReverb(s, reverbImpulse(4000, 1.0f, 0.0f), 48000.0, nullptr, &data);
        if (rate > 0.0) {
            EXPECT_NEAR(u.left[10], 0.7071f, 1e-5f);
            EXPECT_NEAR(u.right[2000], -0.5f * 0.7071f, 1e-5f);
            EXPECT_TRUE(std::equal(u.left.begin() + 1, u.left.end(), u.right.begin() + 1));
        } else {
            EXPECT_NEAR(u.left[100], 0.7071f * chamber.left[100], 2e-5f) << rate;
        }
    }
}

TEST(ReverbTest, SwitchingToConvolutionAllocatesNothing)
{
    auto fx = makeReverb();
    fx->prepare(48000.0, 4096);
    SlotParams s = wetOnly(kHall);
    float l[512], r[512];
    vtl::test::AllocationScope scope;
    for (int block = 0; block < 200; ++block) {
        s.params.type = block < 20 ? kHall : kConvolution;
        s.params.menu1 = block / 40;
        std::fill_n(l, 512, block == 30 ? 0.5f : 0.0f);
        std::fill_n(r, 512, 0.0f);
        fx->process(s.params, l, r, 512, test::fixedTime());
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

TEST(ReverbTest, RingsFollowTheRateAt44k1)
{
    // The longest pre-delay (250 ms) and the longest spring time are read
    // from their rings at 44.1 kHz: the impulse appears where they put it.
    SlotParams s = wetOnly(kHall);
    s.knobs[kPreDelay] = 1.0f;
    s.knobs[kAttack] = 0.0f;
    const ReverbIo out = playReverb(s, reverbImpulse(13000), 44100.0);
    for (size_t i = 1; i < 11025; ++i)
        ASSERT_EQ(out.left[i], 0.0f) << i;
    EXPECT_GT(energy(out.left, 11025, 13000), 1e-8);
}

} // namespace
} // namespace vtl::fx::reverb_test
