/*
 * Checks the data that describes the engines rather than their sound: the registry of kinds, the
 * knobs and modes each kind publishes, the mode name lookups, and the mapping from a knob position
 * to a plain value and its text. Two tests walk the registry rows, so a new kind is held to the
 * same rules once it has a row. The wavetable tests fix exact slots, names and counts, since other
 * code addresses knobs and modes by index. The knob tests use ranges built by hand and need no
 * engine. Engines are created here only to be asked for their type.
 */
#include "osc/Engine.h"
#include "osc/ShaperPill.h"
#include "osc/SpectralModes.h"
#include "osc/WarpModes.h"
#include "osc/WavetableDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>

using vtl::osc::Engine;
using vtl::osc::EngineDesc;
using vtl::osc::EngineRow;
using vtl::osc::EngineType;
using vtl::osc::KnobDesc;
using vtl::osc::ModeDesc;

namespace {

// Leaves the other fields at their defaults, so the conversions and the text under test are driven
// by range, skew and unit alone.
KnobDesc knob(float min, float max, float skew, const char* unit = "")
{
    KnobDesc k;
    k.name = "k";
    k.min = min;
    k.max = max;
    k.skew = skew;
    k.unit = unit;
    return k;
}

} // namespace

TEST(EngineRegistryTest, NamesAndFallbacks)
{
    EXPECT_STREQ(vtl::osc::engineName(EngineType::Fm), "FM");
    EXPECT_STREQ(vtl::osc::engineName(EngineType::Acoustic), "Acoustic");
    // The count itself is the first value past the last kind, so this and -1 probe both edges of
    // the valid range.
    EXPECT_STREQ(vtl::osc::engineName(EngineType(vtl::osc::kNumEngineTypes)), "Wavetable");
    EXPECT_STREQ(vtl::osc::engineName(EngineType(-1)), "Wavetable");
    // Unknown kinds get the Wavetable description.
    EXPECT_EQ(&vtl::osc::engineDesc(EngineType(vtl::osc::kNumEngineTypes + 1)), &vtl::osc::wavetableDesc());
    // Comparing addresses shows that the fallback is the one shared description, not an equal
    // copy.
    EXPECT_EQ(&vtl::osc::engineDesc(EngineType(-3)), &vtl::osc::wavetableDesc());
}

// One row per engine type, in type order, under the instrument's names, each
// with its own description and engine.
TEST(EngineRegistryTest, OneRowPerTypeWithItsDescriptionAndEngine)
{
    // The position in this list is the numeric value of the type, so a new kind needs its name
    // added at the matching place.
    const char* const names[] = {"Wavetable", "Sample", "Granular", "FM", "Resynth", "Harmonic", "Modal", "Acoustic"};

    const std::span<const EngineRow> rows = vtl::osc::engineRows();
    // Has to stop the test on a mismatch, because the loop indexes names with the row number.
    ASSERT_EQ(rows.size(), std::size(names));
    std::set<std::string> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        const EngineRow& row = rows[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(int(row.type), int(i));
        EXPECT_STREQ(row.name, names[i]);
        // insert reports false for a name already in the set, so two rows sharing a name fail
        // here.
        EXPECT_TRUE(seen.insert(row.name).second);
        EXPECT_STREQ(vtl::osc::engineName(row.type), row.name);
        EXPECT_EQ(&vtl::osc::engineDesc(row.type), &row.desc());

        const EngineType plays = row.type;
        const EngineDesc& d = row.desc();
        EXPECT_EQ(d.type, plays);
        EXPECT_STREQ(d.name.c_str(), vtl::osc::engineName(plays));
        const std::unique_ptr<Engine> engine = row.make();
        // Fatal, since the next line dereferences the engine.
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->type(), plays);
        EXPECT_EQ(vtl::osc::makeEngine(row.type)->type(), plays);

        // A knob slot with an empty name is free; its range means nothing and is passed over. The
        // same holds for the modes below.
        for (const KnobDesc& k : d.knobs) {
            if (k.name.empty())
                continue;
            // The range must not be empty: with min equal to max, toNorm gives 0 for the value and
            // the knob could not tell positions apart.
            EXPECT_LT(k.min, k.max) << k.name;
            EXPECT_GE(k.def, k.min) << k.name;
            EXPECT_LE(k.def, k.max) << k.name;
            EXPECT_GT(k.skew, 0.0f) << k.name;
        }
        for (const ModeDesc& m : d.modes) {
            if (m.name.empty())
                continue;
            EXPECT_GE(m.def, 0) << m.name;
            // The default is an index into items, so a named mode needs at least one item. A
            // default equal to the item count already fails.
            EXPECT_LT(size_t(m.def), m.items.size()) << m.name;
            // Guards the array access below. A negative slot means that the mode is tied to no
            // knob.
            ASSERT_LT(m.knob, vtl::osc::kNumEngineKnobs) << m.name;
            if (m.knob >= 0) {
                EXPECT_FALSE(d.knobs[size_t(m.knob)].name.empty()) << m.name << " sits on a free knob";
            }
        }
    }
}

// Readers outside an engine (content resolution, the dice's cost, the voice)
// ask every kind the same questions; each kind answers all of them, and the
// knobs it names are knobs it has.
TEST(EngineRegistryTest, EveryKindAnswersWhatOutsideReadersAsk)
{
    for (const EngineRow& row : vtl::osc::engineRows()) {
        const EngineDesc& d = row.desc();
        SCOPED_TRACE(row.name);
        // These three are optionals and are dereferenced below, so an unanswered one must end the
        // test at once.
        ASSERT_TRUE(d.content.has_value());
        ASSERT_TRUE(d.cpuWeight.has_value());
        ASSERT_TRUE(d.voice.has_value());
        EXPECT_GT(*d.cpuWeight, 0.0f);
        EXPECT_LE(int(*d.content), int(vtl::osc::SourceContent::Organics));
        // Each hook is a knob slot, or -1 for a kind without such a knob.
        for (const int32_t k : {d.voice->humaniseKnob, d.voice->attackKnob, d.voice->releaseKnob}) {
            ASSERT_GE(k, -1);
            ASSERT_LT(k, vtl::osc::kNumEngineKnobs);
            if (k >= 0) {
                EXPECT_FALSE(d.knobs[size_t(k)].name.empty()) << "hook on free knob " << k;
            }
        }
    }
}

TEST(EngineRegistryTest, WavetableDescription)
{
    const EngineDesc& d = vtl::osc::wavetableDesc();
    EXPECT_EQ(d.type, EngineType::Wavetable);
    EXPECT_EQ(d.name, "Wavetable");
    EXPECT_EQ(d.sections, std::vector<std::string>{"Wavetable"});
    EXPECT_TRUE(d.warp2Inside);
    const char* names[] = {"WT Pos", "Warp", "Spectral", "Fold", "Feedback"};
    for (int i = 0; i < 5; ++i) {
        const KnobDesc& k = d.knobs[size_t(i)];
        EXPECT_EQ(k.name, names[i]);
        EXPECT_FALSE(k.tip.empty());
        EXPECT_EQ(k.min, 0.0f);
        EXPECT_EQ(k.max, 100.0f);
        EXPECT_EQ(k.def, 0.0f);
        EXPECT_EQ(k.skew, 1.0f);
        EXPECT_EQ(k.unit, "%");
        EXPECT_FALSE(k.bipolar);
    }
    // The five names above fill slots 0 to 4; the remaining slots must stay free.
    for (size_t i = 5; i < d.knobs.size(); ++i)
        EXPECT_TRUE(d.knobs[i].name.empty()) << i;

    EXPECT_EQ(d.modes[0].name, "Warp mode");
    EXPECT_EQ(d.modes[0].items.size(), 47u);
    EXPECT_EQ(d.modes[0].items.front(), "None");
    EXPECT_EQ(d.modes[0].items.back(), "Exciter");
    // Modes are not in knob order: modes 0, 1, 2 and 3 sit on knobs 1, 2, 3 and 0, the last being
    // the choice between Linear and Stepped for WT Pos.
    EXPECT_EQ(d.modes[0].knob, 1);
    EXPECT_EQ(d.modes[1].name, "Spectral mode");
    EXPECT_EQ(d.modes[1].items.size(), 9u);
    EXPECT_EQ(d.modes[1].items.back(), "Disperse");
    EXPECT_EQ(d.modes[1].knob, 2);
    EXPECT_EQ(d.modes[2].items, (std::vector<std::string>{"Linear", "Sine", "Triangle"}));
    EXPECT_EQ(d.modes[2].knob, 3);
    EXPECT_EQ(d.modes[3].items, (std::vector<std::string>{"Linear", "Stepped"}));
    EXPECT_EQ(d.modes[3].knob, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d.modes[size_t(i)].def, 0);
    EXPECT_TRUE(d.modes[4].name.empty());
    EXPECT_EQ(d.modes[4].knob, -1);
}

TEST(EngineRegistryTest, WavetableSetAtOtherBases)
{
    EngineDesc d;
    // The set starts at knob 12 and mode 0. Mode links move with the knob base: Warp is knob 1 of
    // the set, so its mode points at 12 + 1 = 13.
    vtl::osc::wt::fillWavetableSet(d, 12, 0, false);
    EXPECT_TRUE(d.knobs[11].name.empty());
    EXPECT_EQ(d.knobs[12].name, "WT Pos");
    EXPECT_EQ(d.knobs[15].name, "Fold");
    EXPECT_TRUE(d.knobs[16].name.empty()); // no Feedback
    EXPECT_EQ(d.modes[0].knob, 13);
    EXPECT_EQ(d.modes[1].knob, 14);
    EXPECT_EQ(d.modes[2].knob, 15);
    EXPECT_EQ(d.modes[3].knob, 12);

    // Slots past the arrays are skipped, not written.
    EngineDesc edge;
    // Knob base 15 and mode base 4 put Spectral at 15 + 2 = 17 and its mode at 4 + 1 = 5.
    vtl::osc::wt::fillWavetableSet(edge, 15, 4, true);
    EXPECT_EQ(edge.knobs[15].name, "WT Pos");
    EXPECT_EQ(edge.knobs[17].name, "Spectral");
    EXPECT_EQ(edge.modes[5].name, "Spectral mode");
}

// Mode lookups clamp to the nearest end, unlike engineName, which answers Wavetable on both sides.
// Warp mode 99 therefore gives the last of the 47, and spectral mode 12 the last of its 9.
TEST(EngineRegistryTest, ModeNamesClamp)
{
    EXPECT_EQ(vtl::osc::numWarpModes(), 47);
    EXPECT_STREQ(vtl::osc::warpModeInfo(-5).name, "None");
    EXPECT_STREQ(vtl::osc::warpModeInfo(99).name, "Exciter");
    EXPECT_STREQ(vtl::osc::warpModeInfo(19).group, "Filter");
    EXPECT_STREQ(vtl::osc::warpModeInfo(14).tip, "Shifts the balance of odd and even overtones");
    for (int m = 0; m < 47; ++m)
        EXPECT_GT(std::string(vtl::osc::warpModeInfo(m).tip).size(), 5u) << m;
    EXPECT_STREQ(vtl::osc::spectral::modeName(12), "Disperse");
    EXPECT_STREQ(vtl::osc::spectral::modeName(-3), "None");
    EXPECT_STREQ(vtl::osc::spectral::modeTip(3), "Shapes the overtones like a mouth: vowel sweeps");
    EXPECT_STREQ(vtl::osc::shaperPillModeName(9), "Crush");
    EXPECT_STREQ(vtl::osc::shaperPillModeName(-1), "Off");
    EXPECT_STREQ(vtl::osc::shaperPillModeName(3), "Fold");
}

TEST(KnobDescTest, PlainAndNormalised)
{
    const KnobDesc lin = knob(-2.0f, 6.0f, 1.0f);
    EXPECT_EQ(lin.toPlain(0.0f), -2.0f);
    EXPECT_EQ(lin.toPlain(1.0f), 6.0f);
    EXPECT_EQ(lin.toPlain(2.0f), 6.0f);
    EXPECT_EQ(lin.toPlain(-1.0f), -2.0f);
    EXPECT_EQ(lin.toNorm(-5.0f), 0.0f);
    EXPECT_EQ(lin.toNorm(9.0f), 1.0f);
    // The value 2 lies 4 above the minimum in a span of 8, hence 0.5.
    EXPECT_FLOAT_EQ(lin.toNorm(2.0f), 0.5f);

    // The FM ratio knob puts 2 at the centre.
    const KnobDesc ratio = knob(0.25f, 16.0f, 0.3154649f);
    // The value 2 is 1.75 / 15.75 = 1/9 of the way up the range, and 1/9 raised to the skew
    // 0.3154649 is 0.5.
    EXPECT_NEAR(ratio.toNorm(2.0f), 0.5f, 1e-6);
    EXPECT_NEAR(ratio.toPlain(0.5f), 2.0f, 1e-5);
    for (float v : {0.25f, 0.5f, 1.0f, 3.0f, 7.5f, 16.0f})
        EXPECT_NEAR(ratio.toPlain(ratio.toNorm(v)), v, 1e-5f * v);

    // An empty or reversed range gives position 0 instead of dividing by a zero span or taking a
    // power of a meaningless fraction.
    EXPECT_EQ(knob(3.0f, 3.0f, 1.0f).toNorm(3.0f), 0.0f);
    EXPECT_EQ(knob(3.0f, 1.0f, 0.5f).toNorm(2.0f), 0.0f);
}

TEST(KnobDescTest, Format)
{
    struct Case {
        float v;
        const char* unit;
        float min, max;
        const char* text;
    };
    // The unit picks the form and the size picks the precision: 1500 ms turns into seconds, 0.25 s
    // into milliseconds, and 5 ms keeps a decimal that 250 ms drops. Without a unit the range
    // matters too: 12.34 in 0 to 100 shows as 12, while 1.3 in 0 to 2 keeps its decimal.
    const Case cases[] = {
        {42.4f, "%", 0, 100, "42%"},
        {1500.0f, "ms", 0, 5000, "1.50 s"},
        {5.0f, "ms", 0, 5000, "5.0 ms"},
        {250.0f, "ms", 0, 5000, "250 ms"},
        {0.25f, "s", 0, 10, "250 ms"},
        {2.5f, "s", 0, 10, "2.50 s"},
        {2500.0f, "Hz", 0, 20000, "2.5 kHz"},
        {-2500.0f, "Hz", -5000, 5000, "-2500.00 Hz"},
        {440.0f, "Hz", 0, 20000, "440 Hz"},
        {-6.0f, "dB", -60, 6, "-6.0 dB"},
        {7.0f, "st", -24, 24, "+7 st"},
        {7.5f, "st", -24, 24, "+7.5 st"},
        {-3.0f, "ct", -100, 100, "-3 ct"},
        {1.0f, "x", 0, 4, "1.00x"},
        {90.0f, "deg", 0, 360, "90\xC2\xB0"},
        {0.7f, "Q", 0, 10, "0.7 Q"},
        {12.34f, "", 0, 100, "12"},
        {1.3f, "", 0, 2, "1.3"},
        {2.0f, "", 0, 2, "2"},
    };
    for (const Case& c : cases) {
        const KnobDesc k = knob(c.min, c.max, 1.0f, c.unit);
        EXPECT_EQ(k.format(c.v), c.text) << c.v << " " << c.unit;
    }
    // The text is cut to 47 characters.
    KnobDesc wide = knob(0, 1, 1, "a unit name far longer than any knob would ever show");
    // The unit alone has 52 characters, so the limit is reached whatever the number looks like.
    EXPECT_EQ(wide.format(1.0f).size(), 47u);
}
