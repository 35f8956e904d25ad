/*
 * Checks the random patch roll: reading its settings, estimating CPU cost, limiting that cost, and
 * the bounds each aim and reach puts on the rolled values. The statistical rules are tested over a
 * range of fixed seeds, so a failure repeats exactly. A roll takes the settings, a value vector
 * that it changes in place and an Rng, and reports what it chose in a DiceResult. The steps draw
 * from that one generator in a fixed order, so an added or dropped draw alters everything after
 * it; the last test counts the draws for this reason.
 */
#include "flow/Dice.h"

#include "common/JsonText.h"
#include "core/Params.h"
#include "factory/ContentIndex.h"
#include "fx/FxRegistry.h"
#include "osc/OscParams.h"
#include "patch/DiceRoll.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using vtl::ParamTable;
using vtl::Rng;
using vtl::flow::Aim;
using vtl::flow::DiceResult;
using vtl::flow::DiceSettings;

const ParamTable& reg()
{
    return vtl::params();
}

int at(const std::string& id)
{
    return reg().at(id);
}

// Position of a value within its parameter's range, which lets limits be checked without knowing
// units or curve.
float norm(const std::vector<float>& v, const std::string& id)
{
    const int i = at(id);
    return reg().specs[size_t(i)].toNorm(v[size_t(i)]);
}

std::string fx(int slot, const char* suffix)
{
    // Effect slots in parameter ids count from 1 and have two digits: slot 1 with "on" gives
    // fx01_on.
    char buf[32];
    std::snprintf(buf, sizeof buf, "fx%02d_%s", slot, suffix);
    return buf;
}

std::string fxKnob(int slot, int knob)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "fx%02d_p%d", slot, knob);
    return buf;
}

std::string lower(std::string s)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Aims and only are bit masks: bit 6 (64) of aims is Drums, and bits 0, 1, 3 and 4 of only are
// oscillators, filters, effects and LFOs. A mask of 0 sets no restriction. Reach runs from 0 to 4;
// cpu runs from 0 for the automatic limit to 4 for no limit.
DiceSettings settingsOf(uint32_t aims, int32_t reach, uint32_t only = 0, int32_t cpu = 0)
{
    DiceSettings s;
    s.aims = aims;
    s.reach = reach;
    s.only = only;
    s.cpu = cpu;
    return s;
}

// Settings ---------------------------------------------------------------------

TEST(DiceSettings, ReadsClampsAndMasks)
{
    // Finite masks saturate or lose their high bits: 300 is 256 + 44 and keeps 44, 33 keeps 1 of
    // the five part bits, and 1e20 becomes all bits set. Reach rounds (2.5 gives 3) and is then
    // limited to 0 to 4. NaN and infinities in reach and cpu give the defaults, 1 and 0.
    struct Case {
        const char* json;
        uint32_t aims, only;
        int32_t reach, cpu;
    } cases[] = {
        {R"({"aims": 300})", 44, 0, 1, 0},
        {R"({"aims": true})", 1, 0, 1, 0},
        {R"({"aims": -3})", 0, 0, 1, 0},
        {R"({"aims": "7"})", 0, 0, 1, 0},
        {R"({"aims": 1e20})", 127, 0, 1, 0},
        {R"({"only": 1e20, "aims": nan})", 0, 31, 1, 0},
        {R"({"reach": 2.5})", 0, 0, 3, 0},
        {R"({"reach": -1})", 0, 0, 0, 0},
        {R"({"reach": 9})", 0, 0, 4, 0},
        {R"({"reach": nan, "cpu": nan})", 0, 0, 1, 0},
        {R"({"reach": 1e400, "cpu": -1e400})", 0, 0, 1, 0},
        {R"({"cpu": 3.4, "only": 33})", 0, 1, 1, 3},
        {R"({})", 0, 0, 1, 0},
        {R"([1, 2])", 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const DiceSettings d = DiceSettings::fromJson(vtl::test::parseJson(c.json));
        EXPECT_EQ(d.aims, c.aims);
        EXPECT_EQ(d.only, c.only);
        EXPECT_EQ(d.reach, c.reach);
        EXPECT_EQ(d.cpu, c.cpu);
    }
    EXPECT_EQ(DiceSettings().toJson().toString(), R"({"aims":0,"cpu":0,"only":0,"reach":1})");
    // 0x55 sets every other aim bit, so a shifted or truncated mask would not survive the round
    // trip.
    const DiceSettings s = settingsOf(0x55, 4, 0x1F, 2);
    EXPECT_EQ(DiceSettings::fromJson(s.toJson()), s);
}

TEST(DiceSettings, NamesClamp)
{
    using vtl::flow::CpuCap;
    using vtl::flow::DicePart;
    // An index below the range gives the first name and one above it the last, so a bad enum value
    // cannot read outside the name table.
    EXPECT_STREQ(vtl::flow::aimName(Aim(-1)), "Keys");
    EXPECT_STREQ(vtl::flow::aimName(Aim::Textures), "Textures");
    EXPECT_STREQ(vtl::flow::aimName(Aim(7)), "Drums");
    EXPECT_STREQ(vtl::flow::dicePartName(DicePart(-4)), "Oscillators");
    EXPECT_STREQ(vtl::flow::dicePartName(DicePart::Lfos), "LFOs");
    EXPECT_STREQ(vtl::flow::dicePartName(DicePart(12)), "LFOs");
    EXPECT_STREQ(vtl::flow::cpuCapName(CpuCap(-1)), "auto");
    EXPECT_STREQ(vtl::flow::cpuCapName(CpuCap::Pct40), "40%");
    EXPECT_STREQ(vtl::flow::cpuCapName(CpuCap(9)), "off");
}

TEST(DiceSettings, RandomPresetIndex)
{
    Rng rng(11);
    // With two presets and one excluded a single answer is left, whatever is drawn.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(vtl::flow::randomPresetIndex(2, 0, rng), 1);
        ASSERT_EQ(vtl::flow::randomPresetIndex(2, 1, rng), 0);
    }
    std::set<int> seen;
    std::set<int> seenExcluding;
    for (int i = 0; i < 400; ++i) {
        // A current of -1 excludes nothing, so all five indexes can occur.
        seen.insert(vtl::flow::randomPresetIndex(5, -1, rng));
        const int k = vtl::flow::randomPresetIndex(5, 2, rng);
        ASSERT_NE(k, 2);
        seenExcluding.insert(k);
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(seenExcluding, (std::set<int>{0, 1, 3, 4}));

    // Without a draw for n of 0 and 1; with one otherwise (current past the end counts for nothing).
    const uint64_t before = rng.state();
    EXPECT_EQ(vtl::flow::randomPresetIndex(0, 0, rng), -1);
    EXPECT_EQ(vtl::flow::randomPresetIndex(-3, 0, rng), -1);
    EXPECT_EQ(vtl::flow::randomPresetIndex(1, 0, rng), 0);
    EXPECT_EQ(rng.state(), before);
    // The copy predicts the single draw. Current 7 is no valid index among seven, so the result is
    // plainly x % 7 with nothing skipped.
    Rng copy = rng;
    const uint64_t x = copy.next();
    EXPECT_EQ(vtl::flow::randomPresetIndex(7, 7, rng), int(x % 7));
    EXPECT_EQ(rng.state(), copy.state());
}

// Cost -------------------------------------------------------------------------

// Registry defaults with every oscillator, filter and effect slot off.
std::vector<float> silentValues()
{
    // Leaves just the fixed base cost of 0.01, so each test can add parts and predict the sum.
    std::vector<float> v = reg().defaults();
    for (int i = 0; i < 8; ++i)
        v[size_t(at(vtl::oscPrefix(i) + "on"))] = 0.0f;
    v[size_t(at("f1_type"))] = 0.0f;
    v[size_t(at("f2_type"))] = 0.0f;
    for (int s = 1; s <= 48; ++s)
        v[size_t(at(fx(s, "on")))] = 0.0f;
    return v;
}

void setOsc(std::vector<float>& v, int i, int engine, int voices)
{
    const std::string p = vtl::oscPrefix(i);
    v[size_t(at(p + "on"))] = 1.0f;
    v[size_t(at(p + "engine"))] = float(engine);
    v[size_t(at(p + "uniVoices"))] = float(voices);
}

TEST(DiceCost, SumsOfTheActiveParts)
{
    std::vector<float> v = silentValues();
    EXPECT_NEAR(vtl::flow::rollCpuCost(reg(), v), 0.01, 1e-6);

    setOsc(v, 0, 0, 1);
    v[size_t(at("f1_type"))] = 1.0f;
    v[size_t(at("f1_drive"))] = reg().specs[size_t(at("f1_drive"))].min;
    v[size_t(at(fx(1, "on")))] = 1.0f;
    v[size_t(at(fx(2, "on")))] = 1.0f;
    // One voice of engine 0 costs 0.032, the filter at lowest drive 0.02 and each effect 0.02;
    // with the base that makes 0.102.
    EXPECT_NEAR(vtl::flow::rollCpuCost(reg(), v), 0.01 + 1 * 1.0 * 0.032 + 0.02 + 2 * 0.02, 1e-6);

    // Full drive triples the filter; the engine weights scale each voice.
    v[size_t(at("f1_drive"))] = reg().specs[size_t(at("f1_drive"))].max;
    setOsc(v, 5, 6, 3); // Modal, three voices
    // The three Modal voices weigh 2 each and add 0.192, and the filter has gone from 0.02 to
    // 0.06, for a total of 0.334.
    EXPECT_NEAR(vtl::flow::rollCpuCost(reg(), v), 0.01 + 0.032 + 3 * 2.0 * 0.032 + 0.06 + 0.04, 1e-6);

    std::vector<float> g = silentValues();
    for (int i = 0; i < 4; ++i)
        setOsc(g, i, 2, 8);
    EXPECT_NEAR(vtl::flow::rollCpuCost(reg(), g), 0.01 + 4 * 8 * 3.0 * 0.032, 1e-5);
    // Engine numbers outside the list still get a weight instead of reading past it.
    EXPECT_FLOAT_EQ(vtl::flow::engineCost(-5), 1.0f);
    EXPECT_FLOAT_EQ(vtl::flow::engineCost(4), 3.0f);
    EXPECT_FLOAT_EQ(vtl::flow::engineCost(99), 2.0f);
}

TEST(DiceCost, LimitHalvesTheBiggestUnisonFirst)
{
    std::vector<float> v = silentValues();
    for (int i = 0; i < 4; ++i)
        setOsc(v, i, 2, 8);
    // LFOs only at Crazy: the automatic limit is 0.6 and nothing rolled changes the cost.
    Rng rng(3);
    std::vector<float> capped = v;
    const DiceResult r = vtl::flow::rollDice(settingsOf(0, 4, 16), capped, rng);
    EXPECT_FLOAT_EQ(r.cpuCap, 0.6f);
    EXPECT_TRUE(r.capped);
    // At 0.096 a voice, the 32 voices come down by halving the largest, the lowest index first
    // among equals. With 2, 2, 2, 2 the cost is 0.778, with 1, 2, 2, 2 it is 0.682, and with 1, 1,
    // 2, 2 it is 0.586, the first below 0.6.
    const float voices[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(capped[size_t(at(vtl::oscPrefix(i) + "uniVoices"))], voices[i]) << i;
    EXPECT_NEAR(r.cpuCost, 0.01 + 6 * 3.0 * 0.032, 1e-5);
    EXPECT_NEAR(r.cpuCost, 0.586, 1e-5);
    // The reported cost must be that of the values after the limit was applied, not before.
    EXPECT_FLOAT_EQ(r.cpuCost, vtl::flow::rollCpuCost(reg(), capped));

    // "off": no pass however high the cost.
    std::vector<float> off = v;
    Rng rng2(3);
    const DiceResult o = vtl::flow::rollDice(settingsOf(0, 4, 16, 4), off, rng2);
    // A cap of 0 in the result stands for no limit.
    EXPECT_EQ(o.cpuCap, 0.0f);
    EXPECT_FALSE(o.capped);
    EXPECT_NEAR(o.cpuCost, 3.082, 1e-5);
    EXPECT_EQ(off[size_t(at("oscA_uniVoices"))], 8.0f);
}

// A cost exactly at the limit runs no pass; one just above lowers the drives.
TEST(DiceCost, CostEqualToTheLimitIsKept)
{
    std::vector<float> v = silentValues();
    setOsc(v, 0, 0, 1); // audible, so the roll keeps it as it is
    v[size_t(at("f1_type"))] = 1.0f;
    // Eleven effects, one voice and the base come to 0.262. The filter adds between 0.02 and 0.06
    // depending on drive, so the total can be moved across the limit of 0.3.
    for (int s = 1; s <= 11; ++s)
        v[size_t(at(fx(s, "on")))] = 1.0f;
    const size_t drive = size_t(at("f1_drive"));
    // Writes the drive into v as a side effect, so v keeps the drive of the latest call.
    const auto costAt = [&](float d) {
        v[drive] = d;
        return vtl::flow::rollCpuCost(reg(), v);
    };
    float lo = reg().specs[drive].min;
    float hi = reg().specs[drive].max;
    ASSERT_LT(costAt(lo), 0.3f);
    ASSERT_GT(costAt(hi), 0.3f);
    // Bisection down to neighbouring floats. Throughout, the cost at lo is below 0.3 and the cost
    // at hi is at least 0.3, so hi ends as the lower edge of the drives that reach the limit.
    while (std::nextafter(lo, hi) < hi) {
        const float mid = lo + (hi - lo) * 0.5f;
        // Once rounding puts the midpoint on an end of the interval, no further progress is
        // possible.
        if (mid <= lo || mid >= hi)
            break;
        (costAt(mid) < 0.3f ? lo : hi) = mid;
    }
    // Besides checking, this call leaves hi in v, which the copies below rely on.
    ASSERT_EQ(costAt(hi), 0.3f) << "a drive whose cost is the limit exactly";

    std::vector<float> equal = v;
    Rng rng(9);
    // The cpu setting 1 means a limit of 0.3, and rolling just the LFOs leaves the cost alone.
    const DiceResult r = vtl::flow::rollDice(settingsOf(0, 0, 16, 1), equal, rng);
    EXPECT_FALSE(r.capped);
    EXPECT_EQ(equal[drive], hi);
    EXPECT_EQ(r.cpuCost, 0.3f);

    std::vector<float> above = v;
    above[drive] = std::nextafter(hi, reg().specs[drive].max);
    // Neighbouring drives can round to the same cost, so the drive moves up until the cost really
    // differs from the limit.
    while (vtl::flow::rollCpuCost(reg(), above) == 0.3f)
        above[drive] = std::nextafter(above[drive], reg().specs[drive].max);
    const float d0 = reg().specs[drive].toNorm(above[drive]);
    Rng rng2(9);
    const DiceResult a = vtl::flow::rollDice(settingsOf(0, 0, 16, 1), above, rng2);
    EXPECT_TRUE(a.capped);
    // One pass takes the drive to 0.7 of its normalised position, which is already enough to get
    // back under the limit.
    EXPECT_NEAR(reg().specs[drive].toNorm(above[drive]), d0 * 0.7f, 1e-4);
    EXPECT_LE(a.cpuCost, 0.3f);
}

// Rolls ------------------------------------------------------------------------

struct Rolled {
    // The starting values are kept next to the rolled ones so that tests can tell untouched
    // parameters from redrawn ones.
    std::vector<float> before, after;
    DiceResult result;
};

// Each call builds its own generator, so the outcome depends on settings, seed and start alone and
// two calls can be compared.
Rolled roll(const DiceSettings& s, uint64_t seed, const std::vector<float>& start = reg().defaults())
{
    Rolled r;
    r.before = r.after = start;
    Rng rng(seed);
    r.result = vtl::flow::rollDice(s, r.after, rng);
    return r;
}

std::vector<int> oscsOn(const std::vector<float>& v)
{
    std::vector<int> out;
    for (int i = 0; i < 8; ++i)
        if (v[size_t(at(vtl::oscPrefix(i) + "on"))] > 0.5f)
            out.push_back(i);
    return out;
}

constexpr int kSeeds = 40;

TEST(DiceRoll, AimsShapeTheOscillators)
{
    const vtl::ContentIndex& content = vtl::contentIndex();
    std::vector<float> start = reg().defaults();
    // An octave of 1 can be told from both the -1 that the bass aim sets and a reset to 0, so it
    // also shows that the keys aim leaves octaves alone.
    for (int i = 0; i < 8; ++i)
        start[size_t(at(vtl::oscPrefix(i) + "oct"))] = 1.0f;
    std::set<int> aimsSeen;
    for (int seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        // No aim is requested here, so the roll picks one itself; the forty seeds together must
        // reach all seven.
        aimsSeen.insert(int(roll(settingsOf(0, 1), uint64_t(seed)).result.aim));

        const Rolled drums = roll(settingsOf(64, 1), uint64_t(seed), start);
        ASSERT_EQ(drums.result.aim, Aim::Drums);
        const std::vector<int> on = oscsOn(drums.after);
        ASSERT_GE(on.size(), 2u);
        ASSERT_LE(on.size(), 3u);
        for (int i : on) {
            const std::string p = vtl::oscPrefix(i);
            EXPECT_EQ(drums.after[size_t(at(p + "engine"))], 1.0f);
            const float src = drums.after[size_t(at(p + "source"))];
            // The source is an index into the sample list. With fewer than two samples there is
            // nothing to choose, so the old source has to stay.
            if (content.samples.size() >= 2)
                EXPECT_LT(src, float(content.samples.size()));
            else
                EXPECT_EQ(src, drums.before[size_t(at(p + "source"))]) << "no sample list to draw from";
        }
        EXPECT_EQ(drums.after[size_t(at("env1_sustain"))], 0.0f);
        // The first oscillator that plays stays in the centre; 0.5 is the middle of the normalised
        // pan range.
        EXPECT_EQ(norm(drums.after, vtl::oscPrefix(on[0]) + "pan"), 0.5f);

        const Rolled bass = roll(settingsOf(4, 2), uint64_t(seed), start);
        EXPECT_EQ(bass.after[size_t(at("voice_mode"))], 1.0f);
        for (int i : oscsOn(bass.after))
            EXPECT_EQ(bass.after[size_t(at(vtl::oscPrefix(i) + "oct"))], -1.0f);

        const Rolled keys = roll(settingsOf(1, 3), uint64_t(seed), start);
        EXPECT_EQ(keys.after[size_t(at("voice_mode"))], 0.0f);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(keys.after[size_t(at(vtl::oscPrefix(i) + "oct"))], 1.0f);
        // Cutoff limits are positions on a logarithmic scale from 20 Hz to 20 kHz: 0.55 is about
        // 893 Hz and 0.85 about 7096 Hz. The factors 0.999 and 1.001 below absorb float rounding.
        const double lo = 20.0 * std::pow(1000.0, 0.55);
        const double hi = 20.0 * std::pow(1000.0, 0.85);
        EXPECT_GE(keys.after[size_t(at("f1_cut"))], lo * 0.999);
        EXPECT_LE(keys.after[size_t(at("f1_cut"))], hi * 1.001);
        EXPECT_EQ(norm(keys.after, vtl::oscPrefix(oscsOn(keys.after)[0]) + "pan"), 0.5f);
    }
    EXPECT_EQ(aimsSeen.size(), 7u);
}

TEST(DiceRoll, OnlyMaskKeepsTheOtherParts)
{
    std::vector<float> start = reg().defaults();
    const int gain = at("master_gain");
    ASSERT_EQ(reg().specs[size_t(gain)].unit, "dB");
    // A gain away from both its default and -6 dB, so that keeping and setting it can be told
    // apart.
    start[size_t(gain)] = -30.0f;
    for (int seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        const Rolled filters = roll(settingsOf(0, 2, 2), uint64_t(seed), start);
        EXPECT_FALSE(filters.result.rolledOscillators);
        EXPECT_TRUE(filters.result.rolledFilters);
        const std::vector<int> on = oscsOn(start);
        for (int i = 0; i < reg().size(); ++i) {
            const std::string& id = reg().specs[size_t(i)].id;
            if (!id.starts_with("osc"))
                continue;
            // The sends of the oscillators that play are the filter step's.
            if (id.ends_with("_f1") || id.ends_with("_f2"))
                continue;
            ASSERT_EQ(filters.after[size_t(i)], start[size_t(i)]) << id;
        }
        // The oscillators that already play are sent fully into filter 1, even though their own
        // part is not rolled.
        for (int i : on)
            EXPECT_EQ(norm(filters.after, vtl::oscPrefix(i) + "f1"), 1.0f);
        EXPECT_EQ(filters.after[size_t(gain)], -30.0f);
        EXPECT_EQ(roll(settingsOf(0, 2, 1), uint64_t(seed), start).after[size_t(gain)], -30.0f);
        // A roll of all parts sets the master gain to -6 dB; one limited to filters or oscillators
        // must leave the user's level.
        EXPECT_EQ(roll(settingsOf(0, 2, 0), uint64_t(seed), start).after[size_t(gain)], -6.0f);
    }
}

TEST(DiceRoll, FiltersFollowTheReach)
{
    const char* kept[] = {"f2_cut", "f2_res", "f2_drive"};
    for (int seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        for (int reach : {0, 1}) {
            const Rolled light = roll(settingsOf(0, reach, 2), uint64_t(seed));
            // At the two lowest reaches filter 2 is switched off through its type, while its knobs
            // and the oscillators' sends to it keep their values.
            EXPECT_EQ(light.after[size_t(at("f2_type"))], 0.0f);
            for (const char* id : kept)
                EXPECT_EQ(light.after[size_t(at(id))], light.before[size_t(at(id))]) << id;
            for (int i = 0; i < 8; ++i) {
                const int send = at(vtl::oscPrefix(i) + "f2");
                EXPECT_EQ(light.after[size_t(send)], light.before[size_t(send)]);
            }
        }
        const Rolled crazy = roll(settingsOf(0, 4, 2), uint64_t(seed));
        for (const std::string p : {"f1_", "f2_"}) {
            // Type 0 is off, so 1 or more means that both filters play at the highest reach.
            EXPECT_GE(crazy.after[size_t(at(p + "type"))], 1.0f) << p;
            EXPECT_LE(norm(crazy.after, p + "res"), 0.9f + 1e-6f) << p;
            EXPECT_GE(crazy.after[size_t(at(p + "cut"))], 200.0f) << p;
        }
        const Rolled medium = roll(settingsOf(0, 1, 2), uint64_t(seed));
        EXPECT_LE(norm(medium.after, "f1_res"), 0.6f + 1e-6f);
        EXPECT_LE(norm(medium.after, "f1_drive"), 0.25f + 1e-6f);
    }
}

TEST(DiceRoll, EffectsFillTheLowestSlots)
{
    for (int seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        for (int reach = 0; reach <= 4; ++reach) {
            const Rolled r = roll(settingsOf(0, reach, 8), uint64_t(seed));
            // The bounds come from the same tables the roll uses, so this checks that they are
            // obeyed, not which numbers they hold.
            const auto& rp = vtl::flow::reachy(vtl::flow::Reach(reach));
            const auto& slots = r.result.effectSlots;
            ASSERT_GE(int(slots.size()), rp.effectsMin);
            ASSERT_LE(int(slots.size()), rp.effectsMax);
            const auto& kinds = vtl::flow::aimProfile(r.result.aim).effectKinds;
            for (size_t k = 0; k < slots.size(); ++k) {
                // Result slots count from 0 and parameter ids from 1, so entry 0 is fx01. The
                // slots are filled without gaps.
                ASSERT_EQ(slots[k], int32_t(k));
                const int s = int(k) + 1;
                const int kind = int(r.after[size_t(at(fx(s, "kind")))]);
                const int type = int(r.after[size_t(at(fx(s, "type")))]);
                EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end());
                EXPECT_EQ(r.after[size_t(at(fx(s, "on")))], 1.0f);
                // Kinds 0 and 1 get a lower range for knob 4, the mix: 0.15 to 0.45, against 0.4
                // to 1 for the others.
                const bool timeBased = kind == 0 || kind == 1;
                const float mix = norm(r.after, fx(s, "p4"));
                EXPECT_GE(mix, timeBased ? 0.15f - 1e-6f : 0.4f - 1e-6f);
                EXPECT_LE(mix, timeBased ? 0.45f + 1e-6f : 1.0f);
                for (int j = 1; j <= 12; ++j) {
                    // Knob descriptors count from 0 while ids count from 1. Lower case lets the
                    // search below match any spelling.
                    const std::string name = lower(vtl::fx::knobDesc(kind, type, j - 1).name);
                    const float n = norm(r.after, fxKnob(s, j));
                    // Knobs 5 to 12 of the lower reaches may keep their old values.
                    if (j == 4 || (j > 4 && reach < 3))
                        continue;
                    // For kind 1 a knob without a name is held to the same 0.4 as a feedback knob,
                    // since its effect cannot be told from its name.
                    if (kind == 1 && (name.empty() || name.find("fdbk") != std::string::npos)) {
                        EXPECT_LE(n, 0.4f + 1e-4f) << name;
                    }
                    if (name.find("feed") != std::string::npos) {
                        EXPECT_LE(n, 0.6f + 1e-4f) << name;
                    }
                }
            }
            // Slots left over are switched off but keep their kind, type and knobs, so switching
            // one on again brings back the old effect.
            for (int s = int(slots.size()) + 1; s <= 48; ++s) {
                EXPECT_EQ(r.after[size_t(at(fx(s, "on")))], 0.0f);
                for (const char* suffix : {"kind", "type", "p1", "p4", "p12"})
                    EXPECT_EQ(r.after[size_t(at(fx(s, suffix)))], r.before[size_t(at(fx(s, suffix)))]);
            }
        }
    }
}

TEST(DiceRoll, LfosMakeRoutesOfTheirDepth)
{
    for (int seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        for (int reach = 0; reach <= 4; ++reach) {
            const Rolled r = roll(settingsOf(0, reach), uint64_t(seed));
            const auto& rp = vtl::flow::reachy(vtl::flow::Reach(reach));
            // From reach 2 on each LFO drives two destinations, so the number of LFOs follows from
            // the number of routes.
            const int perLfo = reach >= 2 ? 2 : 1;
            const auto& routes = r.result.routes;
            ASSERT_EQ(routes.size() % size_t(perLfo), 0u);
            const int lfos = int(routes.size()) / perLfo;
            EXPECT_GE(lfos, rp.lfosMin);
            EXPECT_LE(lfos, rp.lfosMax);
            for (size_t k = 0; k < routes.size(); ++k) {
                const auto& route = routes[k];
                // LFO sources start at 32 and routes are grouped by LFO: with two routes each,
                // route 3 belongs to source 33.
                EXPECT_EQ(int(route.src), 32 + int(k) / perLfo);
                EXPECT_TRUE(route.bipolar);
                // The amount may have either sign, so its size is checked: between 0.4 and 1 times
                // the depth of the reach.
                EXPECT_GE(std::fabs(route.amount), 0.4f * rp.routeDepth - 1e-6f);
                EXPECT_LE(std::fabs(route.amount), 1.0f * rp.routeDepth + 1e-6f);
                ASSERT_GE(route.dstIndex, 0);
                // A route names its destination both by index and by id, and the two must agree.
                EXPECT_EQ(reg().specs[size_t(route.dstIndex)].id, route.dst);
            }
        }
    }
}

TEST(DiceRoll, AudibleRepairSwitchesOscillatorAOn)
{
    std::vector<float> start = reg().defaults();
    for (int i = 0; i < 8; ++i)
        start[size_t(at(vtl::oscPrefix(i) + "on"))] = 0.0f;
    // Just the filters are rolled, so oscillator A comes on through the final audibility repair
    // and not through the oscillator step.
    const Rolled r = roll(settingsOf(0, 1, 2), 5, start);
    EXPECT_EQ(r.after[size_t(at("oscA_on"))], 1.0f);
    EXPECT_NEAR(norm(r.after, "oscA_level"), 0.7f, 1e-5f);

    // A playing oscillator at the floor of its level counts as silent too.
    start[size_t(at("oscC_on"))] = 1.0f;
    start[size_t(at("oscC_level"))] = reg().specs[size_t(at("oscC_level"))].min;
    const Rolled quiet = roll(settingsOf(0, 1, 4), 5, start);
    EXPECT_EQ(quiet.after[size_t(at("oscA_on"))], 1.0f);
    // The repair adds oscillator A but does not switch the silent one off.
    EXPECT_EQ(quiet.after[size_t(at("oscC_on"))], 1.0f);
}

TEST(DiceRoll, EqualStatesGiveEqualRolls)
{
    // All parts, then oscillators with filters, then effects with LFOs, so that repeatability also
    // holds for partial rolls.
    for (uint32_t only : {0u, 3u, 24u}) {
        const Rolled a = roll(settingsOf(0, 3, only), 77);
        const Rolled b = roll(settingsOf(0, 3, only), 77);
        EXPECT_EQ(a.after, b.after);
        EXPECT_EQ(a.result, b.result);
        EXPECT_GT(a.result.changed, 0);
        EXPECT_NE(roll(settingsOf(0, 3, only), 78).after, a.after);
    }
    // A short value vector is topped up with the defaults first.
    std::vector<float> shortValues;
    // The vector starts empty, so the result must equal a roll from the full defaults, draws
    // included.
    Rng rng(77);
    const DiceResult r = vtl::flow::rollDice(settingsOf(0, 3), shortValues, rng);
    EXPECT_EQ(shortValues, roll(settingsOf(0, 3), 77).after);
    EXPECT_EQ(r, roll(settingsOf(0, 3), 77).result);
}

// Draw accounting ----------------------------------------------------------------

// A registry with a few parameters whose draws do not depend on the values drawn.
ParamTable smallRegistry()
{
    // One oscillator, one filter, one effect and one LFO bound the counts, so the number of draws
    // can be worked out by hand for any seed.
    ParamTable t;
    t.addBool("oscA_on", "On", true);
    t.addFloat("oscA_level", "Level", 0.0f, 1.0f, 0.5f, "", 1.0f);
    t.addFloat("oscA_pan", "Pan", -1.0f, 1.0f, 0.0f, "", 1.0f);
    t.addFloat("f1_cut", "Cut", 20.0f, 20000.0f, 1000.0f, "Hz", 0.3f);
    t.addFloat("f1_res", "Res", 0.0f, 1.0f, 0.0f, "", 1.0f);
    t.addFloat("env1_attack", "Attack", 0.0f, 10000.0f, 1.0f, "ms", 0.3f);
    t.addFloat("env1_sustain", "Sustain", 0.0f, 100.0f, 50.0f, "%", 1.0f);
    t.addInt("fx01_kind", "Kind", 0, 15, 0);
    t.addFloat("lfo1_rate", "Rate", 0.01f, 20.0f, 1.0f, "Hz", 1.0f);
    return t;
}

TEST(DiceRoll, DrawsFollowTheStepsInOrder)
{
    const ParamTable t = smallRegistry();
    // aim 1; oscillators: count 1, level, pan, detune, blend, width, warp, six knobs;
    // filter 1: cut, res, drive (each drawn with or without a parameter);
    // envelope 1: attack, decay, sustain, release; effects: count, kind;
    // LFOs: count, depth, rate, then per route destination, amount and sign.
    const int base = 1 + 13 + 3 + 4 + 2 + 1 + 2;
    struct Case {
        int reach;
        int draws;
    } cases[] = {
        {1, base + 3},         // Medium: one route
        {4, base + 3 + 2 * 3}, // Crazy: filter 2 plays without a draw (three draws), two routes
    };
    for (const Case& c : cases) {
        for (uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(c.reach);
            std::vector<float> v = t.defaults();
            Rng rng(seed);
            // A single aim is allowed, yet choosing it still costs the one draw counted above.
            const DiceResult r = vtl::flow::rollDice(settingsOf(1, c.reach), t, v, rng);
            // A second generator with the same seed is stepped by the expected count; equal states
            // prove that neither more nor fewer draws were made.
            Rng fresh(seed);
            for (int i = 0; i < c.draws; ++i)
                fresh.next();
            EXPECT_EQ(rng.state(), fresh.state());
            // The table has one effect slot, so even Crazy fills slot 0 alone.
            EXPECT_EQ(r.effectSlots, std::vector<int32_t>{0});
            ASSERT_EQ(r.routes.size(), c.reach >= 2 ? 2u : 1u);
            for (const auto& route : r.routes)
                EXPECT_TRUE(route.dst == "oscA_pan" || route.dst == "f1_cut" || route.dst == "f1_res") << route.dst;
            // The sustain runs 0..100 and takes the level times 100.
            EXPECT_GE(v[size_t(t.at("env1_sustain"))], 20.0f - 1e-3f);
            EXPECT_LE(v[size_t(t.at("env1_sustain"))], 60.0f + 1e-3f);
            // Pan is drawn and counted, but the first oscillator stays centred, so the drawn value
            // is discarded.
            EXPECT_EQ(v[size_t(t.at("oscA_pan"))], 0.0f);
        }
    }
}

} // namespace
