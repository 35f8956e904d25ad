/*
 * Pins down the reverb's parameter description: the names, ranges, defaults and option lists of
 * the base record, and the records that override parts of it for some types. The expected knobs
 * stand in tables in knob order, and one shared helper compares a table row with a descriptor. An
 * override record holds pointers, and a null pointer leaves the base record's entry in force, so
 * the second test keeps null apart from a pointer to an empty string.
 */
#include "fx/FxRegistry.h"
#include "fx/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vtl::fx {
namespace {

// The expected values of one knob, filled by position. An empty row has null strings and must not
// be passed to expectKnob.
struct KnobRow {
    const char* name;
    const char* unit;
    float min, max, def;
    float centre; // the plain value at n = 0.5; NaN for a linear knob
    bool flag;
};

// Limits and defaults must match exactly. The centre gets 0.1 % of its own value, so 5000 Hz may
// be off by 5 Hz and 40 ms by 0.04 ms.
void expectKnob(const KnobDesc& d, const KnobRow& row)
{
    SCOPED_TRACE(row.name);
    EXPECT_EQ(d.name, row.name);
    EXPECT_EQ(d.unit, row.unit);
    EXPECT_EQ(d.min, row.min);
    EXPECT_EQ(d.max, row.max);
    EXPECT_EQ(d.def, row.def);
    EXPECT_EQ(d.flag, row.flag);
    EXPECT_FALSE(d.tip.empty());
    // NaN never equals itself, so the linear marker has to be found with isnan rather than ==.
    if (std::isnan(row.centre))
        EXPECT_EQ(d.skew, 1.0f);
    else // the skew puts the named centre at the middle of the knob
        EXPECT_NEAR(d.toPlain(0.5f), row.centre, 1e-3f * row.centre);
}

constexpr float kLinear = NAN;

TEST(ReverbDescTest, TypesCharactersKnobsPillsAndMenus)
{
    const KindDesc& d = ReverbDesc();
    // Compares addresses: the registry's entry 0 must be this very object, not an equal copy.
    EXPECT_EQ(&kindDesc(0), &d);
    EXPECT_EQ(d.kind, Kind::Reverb);
    const std::vector<std::string> types = {"Hall",    "Room",  "Plate",   "Spring",     "Digital",
                                            "Vintage", "Basin", "Shimmer", "Convolution"};
    // Stops the test on a wrong count, because the loop below indexes d.types up to the expected
    // size.
    ASSERT_EQ(d.types.size(), types.size());
    for (size_t t = 0; t < types.size(); ++t) {
        EXPECT_EQ(d.types[t].name, types[t]);
        EXPECT_TRUE(d.types[t].group.empty());
        EXPECT_EQ(d.types[t].options.size(), 8u);
    }
    EXPECT_EQ(d.types[3].options[5], "Long Pipe");
    EXPECT_EQ(d.types[4].options[0], "Concert B");
    EXPECT_EQ(d.types[6].options[7], "Bloom");
    EXPECT_EQ(
        d.types[8].options,
        (std::vector<std::string>{"Hall", "Room", "Chamber", "Cathedral", "Plate", "Ambience", "Cave", "Tunnel"}));

    // A row's position is its knob index, so the table needs at least kNumKnobs rows for the loop
    // below.
    const KnobRow knobs[] = {
        {"Size", "", 0, 100, 50, kLinear, false},
        {"Decay", "", 0, 100, 50, kLinear, false},
        {"Tone", "", 0, 100, 50, kLinear, true},
        {"Mix", "%", 0, 100, 30, kLinear, false},
        {"Pre-Delay", "ms", 0, 250, 0, 40.0f, false},
        {"Attack", "ms", 0, 300, 0, 50.0f, false},
        {"Early Diffusion", "", 0, 100, 70, kLinear, false},
        {"Late Diffusion", "", 0, 100, 70, kLinear, false},
        {"Mod Rate", "Hz", 0.05f, 7, 0.5f, 0.8f, false},
        {"Mod Depth", "", 0, 100, 30, kLinear, false},
        {"High Cut", "Hz", 1000, 20000, 20000, 5000.0f, false},
        {"Low Cut", "Hz", 20, 1000, 20, 150.0f, false},
    };
    for (int k = 0; k < kNumKnobs; ++k)
        expectKnob(d.knobs[size_t(k)], knobs[k]);
    EXPECT_EQ(d.pillNames, (std::array<std::string, 3>{"Mod", "Freeze", ""}));
    EXPECT_EQ(d.menuNames, (std::array<std::string, 2>{"Character", "Mod Mode"}));
    EXPECT_EQ(d.menu2Options,
              (std::vector<std::string>{"Off", "Subtle", "Lush", "Chorale", "Random", "Chaos", "Drift", "Ensemble"}));
    EXPECT_TRUE(d.hasBack);
}

TEST(ReverbDescTest, VariantsOfRoomSpringDigitalAndConvolution)
{
    // Types without overrides, mixed with indices outside 0..8. Together with the next list this
    // covers all nine types.
    for (int t : {-1, 0, 2, 5, 6, 7, 9, 1000})
        EXPECT_EQ(ReverbVariant(t), nullptr) << t;
    for (int t : {1, 3, 4, 8}) {
        const KindVariant* v = ReverbVariant(t);
        ASSERT_NE(v, nullptr) << t;
        EXPECT_EQ(v, ReverbVariant(t)); // one record, built once
        EXPECT_EQ(v->hasBack, -1);
        EXPECT_EQ(variant(0, t), v);
    }
    // Makes null readable as "(kind's)", while an empty string stays "": the first keeps the base
    // name, the second replaces it with a blank.
    auto name = [](const std::string* s) { return s == nullptr ? std::string("(kind's)") : *s; };

    // Room blanks the first pill and names the third, which is empty in the base record; its knobs
    // and menus stay null.
    const KindVariant& room = *ReverbVariant(1);
    EXPECT_EQ(name(room.pillNames[0]), "");
    EXPECT_EQ(name(room.pillNames[1]), "(kind's)");
    EXPECT_EQ(name(room.pillNames[2]), "Duck");
    for (const KnobDesc* k : room.knobs)
        EXPECT_EQ(k, nullptr);
    EXPECT_EQ(room.menuNames, (std::array<const std::string*, 2>{}));
    EXPECT_EQ(room.menu2Options, nullptr);

    const KindVariant& spring = *ReverbVariant(3);
    EXPECT_EQ(name(spring.pillNames[0]), "");
    EXPECT_EQ(name(spring.pillNames[1]), "(kind's)");
    EXPECT_EQ(name(spring.pillNames[2]), "Duck");
    EXPECT_EQ(name(spring.menuNames[0]), "(kind's)");
    EXPECT_EQ(name(spring.menuNames[1]), "Springs");
    ASSERT_NE(spring.menu2Options, nullptr);
    // The list starts at one spring, so option index 2 reads "3 Springs".
    EXPECT_EQ(*spring.menu2Options,
              (std::vector<std::string>{"1 Spring", "2 Springs", "3 Springs", "4 Springs", "5 Springs", "6 Springs"}));
    EXPECT_EQ(spring.knobs[2], nullptr); // Tone
    EXPECT_EQ(spring.knobs[3], nullptr); // Mix
    // The two empty rows hold the places of Tone and Mix, so the later rows still line up with
    // their knob indices.
    const KnobRow springKnobs[] = {
        {"Size", "", 0, 100, 50, kLinear, false},
        {"Decay", "", 0, 100, 50, kLinear, false},
        {},
        {},
        {"Pre-Delay", "ms", 0, 150, 0, 25.0f, false},
        {"Transition", "", 0, 100, 50, kLinear, false},
        {"Shake", "", 0, 100, 0, kLinear, false},
        {"Dispersion", "", 0, 100, 50, kLinear, false},
        {"Damping", "", 0, 100, 40, kLinear, false},
        {"Drive", "", 0, 100, 20, kLinear, false},
        {"Low Cut", "Hz", 20, 1000, 80, 150.0f, false},
        {"Width", "", 0, 100, 60, kLinear, false},
    };
    for (int k = 0; k < kNumKnobs; ++k)
        if (k != 2 && k != 3) {
            ASSERT_NE(spring.knobs[size_t(k)], nullptr) << k;
            expectKnob(*spring.knobs[size_t(k)], springKnobs[k]);
            // The tip must be the spring's own even where name and range equal the base knob's, as
            // with Size and Decay.
            EXPECT_NE(spring.knobs[size_t(k)]->tip, ReverbDesc().knobs[size_t(k)].tip) << k;
        }

    const KindVariant& digital = *ReverbVariant(4);
    EXPECT_EQ(name(digital.menuNames[0]), "Program");
    EXPECT_EQ(name(digital.menuNames[1]), "(kind's)");
    EXPECT_EQ(digital.pillNames, (std::array<const std::string*, 3>{}));

    // Convolution keeps the first pill, blanks the second, which is "Freeze" in the base record,
    // and names the third.
    const KindVariant& conv = *ReverbVariant(8);
    EXPECT_EQ(name(conv.pillNames[0]), "(kind's)");
    EXPECT_EQ(name(conv.pillNames[1]), "");
    EXPECT_EQ(name(conv.pillNames[2]), "Reverse");
    EXPECT_EQ(name(conv.menuNames[0]), "Space");
    for (const KnobDesc* k : conv.knobs)
        EXPECT_EQ(k, nullptr);
}

} // namespace
} // namespace vtl::fx
