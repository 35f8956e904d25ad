#include "osc/BlendMixer.h"
#include "common/AllocationCounter.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using vtl::osc::BlendMixer;

namespace {

struct Stereo {
    std::vector<float> l, r;
};

Stereo noise(int n, uint64_t seed)
{
    vtl::Rng rng(seed);
    Stereo s{std::vector<float>(size_t(n)), std::vector<float>(size_t(n))};
    for (int i = 0; i < n; ++i) {
        s.l[size_t(i)] = rng.bipolar();
        s.r[size_t(i)] = rng.bipolar();
    }
    return s;
}

Stereo stereoSine(int n, double hz, float amplitude)
{
    Stereo s{std::vector<float>(size_t(n)), std::vector<float>(size_t(n))};
    for (int i = 0; i < n; ++i)
        s.l[size_t(i)] = s.r[size_t(i)] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * i / 48000.0));
    return s;
}

// Blends a and b from sample `from` on (the attack counter runs from there).
Stereo blend(BlendMixer& m, const Stereo& a, const Stereo& b, size_t from = 0, size_t to = 0)
{
    to = to == 0 ? a.l.size() : to;
    Stereo out{std::vector<float>(to - from), std::vector<float>(to - from)};
    for (size_t i = from; i < to; ++i)
        m.process(a.l[i], a.r[i], b.l[i], b.r[i], int64_t(i), out.l[i - from], out.r[i - from]);
    return out;
}

} // namespace

// Knobs that give every band wholly to one sound: the output is that sound,
// so the ten bands of each add back up to it.
TEST(BlendMixerTest, WholeWeightsGiveOneSoundBack)
{
    struct Case {
        const char* name;
        BlendMixer::Knobs knobs;
        bool second;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"Morph 0, centred", {}, false},
        {"Morph 100, centred", {.morph = 100}, true},
        {"Morph 50, all left", {.morph = 50, .attack = -100, .body = -100, .breath = -100}, false},
        {"Morph 50, all right", {.morph = 50, .attack = 100, .body = 100, .breath = 100}, true},
        {"not a number reads 0", {.morph = nan, .attack = nan, .body = nan, .breath = nan, .sculpt = nan}, false},
    };
    const Stereo a = noise(6000, 1), b = noise(6000, 2);
    for (const Case& c : cases) {
        BlendMixer m;
        m.setKnobs(c.knobs);
        const Stereo out = blend(m, a, b);
        const Stereo& want = c.second ? b : a;
        for (size_t i = 0; i < out.l.size(); ++i) {
            ASSERT_NEAR(out.l[i], want.l[i], 1e-6f) << c.name << " at " << i;
            ASSERT_NEAR(out.r[i], want.r[i], 1e-6f) << c.name << " at " << i;
        }
    }
}

// "Attack" rules the first 40 ms, then the bands glide to their own weights by 80 ms.
TEST(BlendMixerTest, AttackWindowHandsOverToTheBands)
{
    BlendMixer m;
    m.setKnobs({.morph = 0, .attack = -100, .body = 100, .breath = 100});
    const Stereo a = noise(5000, 3), b = noise(5000, 4);
    const Stereo out = blend(m, a, b);
    for (size_t i : {0, 1000, 1919})
        EXPECT_NEAR(out.l[i], a.l[i], 1e-6f) << i;
    EXPECT_NEAR(out.l[2880], 0.5f * (a.l[2880] + b.l[2880]), 1e-6f);
    for (size_t i : {3840, 4500})
        EXPECT_NEAR(out.r[i], b.r[i], 1e-6f) << i;
}

TEST(BlendMixerTest, ShuffleGivesBandsWholly)
{
    const BlendMixer::Knobs base{.morph = 30, .body = 20, .breath = -50};
    BlendMixer plain, tiny;
    plain.setKnobs(base);
    BlendMixer::Knobs k = base;
    k.shuffle = 0.1f; // 0.001
    tiny.setKnobs(k);
    for (int b = 0; b < BlendMixer::kBands; ++b)
        EXPECT_EQ(tiny.bandWeight(b), plain.bandWeight(b)) << b;

    std::vector<std::vector<float>> positions;
    for (int pos = 4; pos < 32; ++pos) {
        std::vector<float> w[2];
        // Two values with the same position floor(s * 31.999), from 12.5 % on.
        for (int j = 0; j < 2; ++j) {
            BlendMixer m;
            k.shuffle = 100.0f * (float(pos) + (j == 0 ? 0.05f : 0.9f)) / 31.999f;
            m.setKnobs(k);
            for (int b = 0; b < BlendMixer::kBands; ++b) {
                const float v = m.bandWeight(b);
                EXPECT_TRUE(v == 0.0f || v == 1.0f) << pos << " band " << b << ": " << v;
                w[j].push_back(v);
            }
        }
        EXPECT_EQ(w[0], w[1]) << pos;
        positions.push_back(w[0]);
    }
    int changes = 0;
    for (size_t i = 1; i < positions.size(); ++i)
        changes += positions[i] != positions[i - 1];
    EXPECT_GT(changes, 10);
}

// Both sounds a 530 Hz sine (band 3), the second a quarter of the first,
// mixed half and half: Sculpt pushes each band's gain towards the chosen
// sound's level against the mix.
TEST(BlendMixerTest, SculptMovesTheMixTowardsASound)
{
    struct Case {
        float sculpt;
        double wantDb;
    };
    const double mix = 0.625;
    const Case cases[] = {
        {100, 20.0 * std::log10(0.25 / mix)},
        {50, 10.0 * std::log10(0.25 / mix)},
        {-100, 20.0 * std::log10(1.0 / mix)},
    };
    const Stereo a = stereoSine(24000, 530.0, 1.0f), b = stereoSine(24000, 530.0, 0.25f);
    for (const Case& c : cases) {
        BlendMixer m;
        m.setKnobs({.morph = 50, .sculpt = c.sculpt});
        blend(m, a, b);
        EXPECT_TRUE(m.equaliserOn()) << c.sculpt;
        EXPECT_NEAR(m.gainDb(3), c.wantDb, 0.3) << c.sculpt;
    }
}

// With Sculpt back at 0 the gains decay, snap to 0 below 0.01 dB and the
// equaliser switches off: from then on the output is the plain mix again.
TEST(BlendMixerTest, SculptOffSwitchesTheEqualiserOff)
{
    const Stereo a = noise(20000, 5), b = stereoSine(20000, 2000.0, 0.5f);
    BlendMixer sculpted, plain;
    sculpted.setKnobs({.morph = 40, .sculpt = -80});
    plain.setKnobs({.morph = 40});
    blend(sculpted, a, b, 0, 8000);
    blend(plain, a, b, 0, 8000);
    EXPECT_TRUE(sculpted.equaliserOn());
    sculpted.setKnobs({.morph = 40});
    blend(sculpted, a, b, 8000, 14000);
    blend(plain, a, b, 8000, 14000);
    EXPECT_FALSE(sculpted.equaliserOn());
    for (int k = 0; k < BlendMixer::kBands; ++k)
        EXPECT_EQ(sculpted.gainDb(k), 0.0f) << k;
    const Stereo x = blend(sculpted, a, b, 14000), y = blend(plain, a, b, 14000);
    EXPECT_EQ(x.l, y.l);
    EXPECT_EQ(x.r, y.r);
}

// After reset a used mixer blends as a new one; processing allocates nothing.
TEST(BlendMixerTest, ResetForgetsEverything)
{
    const Stereo a = noise(4000, 6), b = noise(4000, 7);
    const BlendMixer::Knobs k{.morph = 60, .attack = 30, .body = -20, .breath = 70, .sculpt = 90, .shuffle = 5};
    BlendMixer used, fresh;
    used.setKnobs(k);
    fresh.setKnobs(k);
    blend(used, b, a);
    used.reset();
    Stereo x{std::vector<float>(4000), std::vector<float>(4000)};
    {
        vtl::test::AllocationScope scope;
        for (size_t i = 0; i < 4000; ++i)
            used.process(a.l[i], a.r[i], b.l[i], b.r[i], int64_t(i), x.l[i], x.r[i]);
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_EQ(scope.locks(), 0u);
    }
    const Stereo y = blend(fresh, a, b);
    EXPECT_EQ(x.l, y.l);
    EXPECT_EQ(x.r, y.r);
}
