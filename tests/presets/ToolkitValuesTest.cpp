/*
 * Checks the values that the preset helpers choose and write: content indices, effect knobs,
 * oscillator layers, modulation routes and the sentences about macros. A test calls a helper, then
 * reads its result, or the parameters, routes or notes it left in a Designer. Seeds are either
 * swept, to hold a rule over many random outcomes, or searched for, to force one outcome. Tests
 * that read parameters or routes back use a live Designer, built with false.
 */
#include "fx/FxRegistry.h"
#include "presets/Toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vtl::presets {
namespace {

// A seed whose first output lands on `offset` modulo n.
uint64_t seedLanding(uint64_t n, uint64_t offset)
{
    // Ends only if `offset` is below `n`, since a remainder never reaches `n`.
    for (uint64_t s = 1;; ++s) {
        Rng r(s);
        if (r.next() % n == offset)
            return s;
    }
}

// The plain value of knob k (1-based) of slot s.
float knobValue(const Designer& d, int s, int k)
{
    // Slots count from 0 here, but knobs count from 1 as in the parameter ids, hence k - 1 for the
    // descriptor.
    const fx::KnobDesc& desc = fx::knobDesc(d.fxKind[size_t(s)], d.fxType[size_t(s)], k - 1);
    return desc.toPlain(d.get(d.fxId(s, k)));
}

TEST(ToolkitValues, ContentWalksSkipAvoidedEntries)
{
    // The second list bars 24 of the 40 entries from 308 to 347, often two in a row, so a walk
    // must be able to take more than one step.
    const std::vector<int> avoidedPads = {1013, 1023, 1055, 1061, 1077, 1085, 1109};
    const std::vector<int> avoidedHarmonic = {309, 311, 312, 314, 316, 317, 319, 321, 322, 324, 326, 327,
                                              329, 331, 332, 334, 336, 337, 339, 341, 342, 344, 346, 347};
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        // Two generators with one seed let both walks start from the first output, whatever the
        // other one draws.
        Rng a(seed), b(seed);
        const int s = smp::in(a, 1000, 110);
        ASSERT_TRUE(s >= 1000 && s < 1110);
        ASSERT_EQ(std::count(avoidedPads.begin(), avoidedPads.end(), s), 0) << s;
        const int w = wt::inCategory(b, 308, 348);
        ASSERT_TRUE(w >= 308 && w < 348);
        ASSERT_EQ(std::count(avoidedHarmonic.begin(), avoidedHarmonic.end(), w), 0) << w;
    }
    // 1109 is the range's last index and avoided: the walk wraps to the first.
    Rng last(seedLanding(110, 109));
    // The draw lands on 1000 + 109 = 1109.
    EXPECT_EQ(smp::in(last, 1000, 110), 1000);
    // 346 and 347 are avoided: 346 -> 347 -> 308.
    Rng wrap(seedLanding(40, 38));
    // The draw lands on 308 + 38 = 346, so this walk needs two steps and a wrap.
    EXPECT_EQ(wt::inCategory(wrap, 308, 348), 308);
    // A range of avoided entries only returns where the walk ends.
    Rng all(3);
    // With both entries barred, a walk that insisted on a permitted one would never end. The test
    // asks only that it stops inside the range.
    const int only = wt::inCategory(all, 346, 348);
    EXPECT_TRUE(only == 346 || only == 347);
}

TEST(ToolkitValues, SpaceAtZeroAmountIsSmallWhateverTheStyle)
{
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        // The remainders sweep the style: the first field over 0 to 1 in quarters, the fourth over
        // 0, 0.5 and 1, the last over 0 to 7. The last is therefore 6 for some seeds, and even
        // then the reverb type must not be 6.
        const PackStyle style{float(seed % 5) / 4.0f, 0, 0, float(seed % 3) / 2.0f, 0, 0, int(seed % 8)};
        Designer d(false);
        Rng rng(seed);
        const int s = addSpace(d, rng, style, 0.0f, 63, false);
        ASSERT_EQ(s, 0);
        EXPECT_EQ(d.fxKind[0], int(fx::Kind::Reverb));
        EXPECT_NE(d.fxType[0], 6);
        // Knobs 1 and 2 may stray by 8, to 22..38 and 17..33, while knob 4 has no spread. The
        // extra 1e-3 absorbs rounding in the conversion to plain units.
        EXPECT_NEAR(knobValue(d, s, 1), 30.0f, 8.0f + 1e-3f);
        EXPECT_NEAR(knobValue(d, s, 2), 25.0f, 8.0f + 1e-3f);
        EXPECT_NEAR(knobValue(d, s, 4), 10.0f, 1e-3f);
    }
}

TEST(ToolkitValues, SpaceOfABasinPackBuildsACappedHall)
{
    int met = 0;
    for (uint64_t seed = 1; met < 20; ++seed) {
        // A separate generator looks at the first draw, so `rng` below still starts with that same
        // value. Draws of 0.6 and up are skipped because the type would then not come from the
        // pack.
        Rng probe(seed);
        if (probe.uniform() >= 0.6f)
            continue;
        ++met;
        Designer d(false);
        Rng rng(seed);
        // The style's last field is 6, yet the card gets type 0. Full amount and a first field of
        // 1.0 push knob 2 up to 58, the cap listed for type 0 below.
        const int s = addSpace(d, rng, PackStyle{1.0f, 0, 0, 0.5f, 0, 0, 6}, 1.0f, 63, false);
        EXPECT_EQ(d.get("fx01_type"), 0.0f);
        EXPECT_NEAR(knobValue(d, s, 2), 58.0f, 1e-3f);
        const std::vector<int> allowed = {0, 1, 2, 4, 5, 6};
        EXPECT_EQ(std::count(allowed.begin(), allowed.end(), int(d.get("fx01_menu1"))), 1);
    }
    // Type 0 leaves out character 3 and type 4 leaves out character 2.
    EXPECT_EQ(reverbCharacters(0), (std::vector<int>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(reverbCharacters(4), (std::vector<int>{0, 1, 3, 4, 5, 6, 7}));
    const float caps[] = {58, 88, 72, 80, 60, 75, 40, 58};
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(reverbDecayCap(t), caps[t]);
}

TEST(ToolkitValues, DelaySyncedOrFree)
{
    Designer synced(false);
    Rng a(9);
    const int s = addDelay(synced, a, 25.0f, true, 5, false);
    EXPECT_EQ(synced.get("fx01_pill1"), 1.0f);
    EXPECT_EQ(synced.get("fx01_pill2"), 1.0f);
    EXPECT_EQ(synced.get("fx01_menu2"), 5.0f);
    std::vector<float> card(fx::kCardValues);
    // In the card array knob k sits at index 7 + k, so knob 5 is at 12. When synced, knobs 1, 5
    // and 6 must keep these defaults; they are the ones a free delay sets.
    fx::applyCardDefaults(int(fx::Kind::Delay), synced.fxType[size_t(s)], card.data());
    for (int k : {1, 5, 6})
        EXPECT_EQ(synced.get(synced.fxId(s, k)), card[size_t(7 + k)]) << k;
    EXPECT_NEAR(knobValue(synced, s, 4), 25.0f, 1e-3f);

    for (uint64_t seed = 1; seed <= 40; ++seed) {
        Designer free(false);
        Rng b(seed);
        const int f = addDelay(free, b, 25.0f, false, -1, false);
        EXPECT_EQ(free.get("fx01_pill1"), 0.0f);
        EXPECT_EQ(free.get("fx01_pill2"), 0.0f);
        // Knob 5 repeats the time of knob 1 and knob 6 is 1.2 to 1.5 times as long: with 300 on
        // knob 1, knob 6 lies between 360 and 450.
        const float t = knobValue(free, f, 1);
        EXPECT_NEAR(knobValue(free, f, 5), t, 1e-2f);
        const float ratio = knobValue(free, f, 6) / t;
        EXPECT_GE(ratio, 1.2f - 1e-4f);
        EXPECT_LE(ratio, 1.5f + 1e-4f);
    }
}

TEST(ToolkitValues, LayersTakeTheLowestFreeOscillator)
{
    Designer d(false);
    // Oscillator 0 stays free but is passed over, so the layer lands on 2, whose ids begin with
    // oscC.
    d.osc(1, osc::EngineType::Wavetable, 0, 1.0f);
    Rng rng(4);
    EXPECT_EQ(addLayer(d, rng, Layer::FmBody, 0.3f), "a soft FM body an octave down");
    EXPECT_EQ(d.oscMask, 0b110u);
    EXPECT_EQ(d.oscEngine[2], int(osc::EngineType::Fm));
    EXPECT_EQ(d.get("oscC_oct"), -1.0f);
    EXPECT_FLOAT_EQ(d.get("oscC_level"), 0.3f);

    Designer grains(false);
    Rng g(5);
    EXPECT_EQ(addLayer(grains, g, Layer::TunedGrains, 0.5f), "a halo of tuned grains");
    // The source may come from any of three spans of 110 entries each.
    const int content = int(grains.get("oscB_source"));
    const bool inRange = (content >= 1180 && content < 1290) || (content >= 1470 && content < 1580)
        || (content >= 1000 && content < 1110);
    EXPECT_TRUE(inRange) << content;

    // The blend's modulator is the highest free oscillator, silent.
    Designer blend(false);
    blend.osc(0, osc::EngineType::Wavetable, 3, 1.0f);
    Rng r(6);
    EXPECT_EQ(addBlend(blend, r, 0, false, 0.5f), "frequency-modulated by a silent sine");
    EXPECT_EQ(blend.oscMask, 0b1001u);
    EXPECT_EQ(blend.get("oscD_level"), 0.0f);
    EXPECT_EQ(blend.get("oscA_b2Mode"), 1.0f);
    // The source is stored as an oscillator index, so 3 means oscD, matching bit 3 of the mask.
    EXPECT_EQ(blend.get("oscA_b2Src"), 3.0f);
    ASSERT_EQ(blend.builder->patch.routes.size(), 1u);
    EXPECT_EQ(blend.builder->patch.routes[0].dst, "oscA_b2");
    EXPECT_FLOAT_EQ(blend.builder->patch.routes[0].amount, 0.3f);
}

TEST(ToolkitValues, MacroSentencesAndWords)
{
    Designer d(true);
    // A delay slot of -1 means there is none, so the sentence speaks of the room only; the next
    // call passes slot 1 and gains the echoes.
    macroSpace(d, 3, 0, -1, "Space");
    macroSpace(d, 4, 0, 1, "Room");
    macroTone(d, 1, 2, 0.5f, "Bright");
    macroGrit(d, 2, -1, "", 0.0f, "Grit");
    macroLfoDepth(d, 5, 1, "Move", 0.0f);
    macroMulti(d, 6, "Morph", 0.5f, {}, true);
    macroMulti(d, 7, "Shape", 0.5f, {}, false);
    // Adds no sentence, so eight calls leave seven notes, but macro 8 still counts in macroCount.
    macroAttack(d, 8, 0.5f);
    const std::vector<std::string> want = {
        "Macro 3 Space sets how big the room is",
        "Macro 4 Room sets the room and the echoes",
        "Macro 1 Bright darkens it to the left and opens it up to the right",
        "Macro 2 Grit adds dirt",
        "Turn up Macro 5 to set it moving",
        "Try Macro 6 Morph either way from the middle",
        "Try Macro 7 Shape",
    };
    // Notes stand in the order of the calls, not of the macro numbers.
    EXPECT_EQ(d.notes, want);
    EXPECT_EQ(d.macroCount, 8);

    struct Word {
        int n;
        const char* text;
    };
    // Numbers are spelled out up to sixteen; 17 and negative ones fall back to digits.
    for (const Word& w :
         {Word{0, "no"}, Word{1, "one"}, Word{12, "twelve"}, Word{16, "sixteen"}, Word{17, "17"}, Word{-2, "-2"}})
        EXPECT_EQ(oscWord(w.n), w.text);
}

TEST(ToolkitValues, MacroRoutesReachTheirTargets)
{
    Designer d(false);
    const int reverb = d.fx(fx::Kind::Reverb, 0, 63, false);
    const int delay = d.fx(fx::Kind::Delay, 0, 63, false);
    macroSpace(d, 3, reverb, delay, "Space");
    // The mask has bits 0 and 2 set, which gives one route each for oscA and oscC. With the three
    // from macroSpace that makes five.
    vibrato(d, 2, 0b0101, 30.0f, 5.0f, true, 0.1f);
    const auto& routes = d.builder->patch.routes;
    ASSERT_EQ(routes.size(), 5u);
    EXPECT_EQ(routes[0].dst, "fx01_p4");
    EXPECT_EQ(routes[1].dst, "fx01_p2");
    EXPECT_EQ(routes[2].dst, "fx02_p4");
    // Macro and LFO numbers count from 1, so macro 3 is Macro1 + 2 and LFO 2 is Lfo1 + 1.
    EXPECT_EQ(routes[0].src, ModSrc(int(ModSrc::Macro1) + 2));
    EXPECT_EQ(routes[3].dst, "oscA_cent");
    EXPECT_EQ(routes[4].dst, "oscC_cent");
    EXPECT_EQ(routes[4].src, ModSrc(int(ModSrc::Lfo1) + 1));
    EXPECT_EQ(routes[4].aux, ModSrc::ModWheel);
    // The depth of 30 passed to vibrato arrives as a route amount of 0.15.
    EXPECT_FLOAT_EQ(routes[4].amount, 0.15f);
    EXPECT_EQ(d.get("macro3"), 0.5f);
    EXPECT_FLOAT_EQ(d.get("lfo2_rise"), 0.4f);
}

} // namespace
} // namespace vtl::presets
