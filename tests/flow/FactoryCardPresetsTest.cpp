/*
 * Checks the factory preset tables of the four cards, Arp, Shaper, Glitch and Robin, from their
 * stored form to a patch file. A preset pairs an ordered list of parameter values, keyed by
 * suffix, with a JSON record, and the tests examine both halves and how they agree. Small helpers
 * find presets and values by name, while some checks index the lists by position and so depend on
 * their order. The last test applies each preset to a fresh default patch and takes it through the
 * file text and back.
 */
#include "flow/CardPresets.h"
#include "flow/FlowParams.h"
#include "flow/LaneDesc.h"
#include "flow/ShapeLibrary.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchFile.h"

#include "FlowTestUtil.h"
#include "common/JsonText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vtl::Json;
using namespace vtl::flow;

namespace {

using vtl::test::kCards;

const FlowPreset& named(Card card, const std::string& name)
{
    for (const FlowPreset& p : factoryPresets(card))
        if (p.name == name)
            return p;
    ADD_FAILURE() << "no preset " << name;
    // The failure recorded above does not end the test, so the caller still needs a valid
    // reference; a static object outlives the call.
    static const FlowPreset none;
    return none;
}

ArpData arpData(const std::string& name)
{
    return ArpData::fromJson(named(Card::Arp, name).data);
}

// The value of a suffix in the list; the test fails when it is missing.
float valueOf(const PresetParams& params, const std::string& suffix)
{
    for (const auto& [s, v] : params)
        if (s == suffix)
            return v;
    ADD_FAILURE() << "no pair " << suffix;
    // The failure is already recorded, so -1 just gives the caller's own comparison a value to run
    // on.
    return -1.0f;
}

} // namespace

TEST(FactoryCardPresetsTest, TablesInOrder)
{
    struct Case {
        Card card;
        size_t count;
        const char* last;
    };
    // Adding, removing or reordering presets means updating these counts and last names, and also
    // the sum at the end of the last test.
    const Case cases[] = {{Card::Arp, 25, "Question and Answer"},
                          {Card::Shaper, 26, "Eighth Shimmer"},
                          {Card::Glitch, 24, "Tape Spin Back"},
                          {Card::Robin, 22, "Retrig Rain"}};
    for (const Case& c : cases) {
        const auto& t = factoryPresets(c.card);
        // Stops here on a wrong size, so front() and back() are not called on an empty table.
        ASSERT_EQ(t.size(), c.count) << cardName(c.card);
        EXPECT_EQ(t.front().name, "Init");
        EXPECT_EQ(t.back().name, c.last);
        EXPECT_EQ(&factoryPresets(c.card), &t); // built once
    }
    // A card value of 5 is answered with Robin's table, the same object and not a copy.
    EXPECT_EQ(&factoryPresets(Card(5)), &factoryPresets(Card::Robin));
    // Spot checks inside the tables catch a swap that leaves the size, first and last entries
    // unchanged.
    EXPECT_EQ(factoryPresets(Card::Arp)[15].name, "Triplet Ladder");
    EXPECT_EQ(factoryPresets(Card::Shaper)[13].name, "Jet Stream Pulse");
    EXPECT_EQ(factoryPresets(Card::Glitch)[11].name, "Haunted Circuit");
    EXPECT_EQ(factoryPresets(Card::Robin)[13].name, "Tight Cycle");
}

TEST(FactoryCardPresetsTest, InitEntries)
{
    EXPECT_TRUE(factoryPresets(Card::Arp)[0].params.empty());
    const ArpData init = arpData("Init");
    ASSERT_EQ(init.slots[0].steps.size(), 16u);
    EXPECT_EQ(init.slots[0].name, "Init");
    for (const ArpStep& s : init.slots[0].steps) {
        EXPECT_EQ(s.pitch, 0.0f);
        EXPECT_FLOAT_EQ(s.gate, 0.5f);
        EXPECT_FLOAT_EQ(s.vel, 0.8f);
        EXPECT_EQ(s.roll, 1.0f);
        EXPECT_FLOAT_EQ(s.chance, 1.0f);
        EXPECT_EQ(s.wave, 0.0f);
        EXPECT_TRUE(s.on);
    }
    // The pattern fills slot 0 alone; the other eleven slots must equal a default-constructed
    // pattern.
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ(init.slots[size_t(i)], ArpPattern()) << i;
    EXPECT_EQ(init.chain, std::vector<int32_t>{0});

    // The comparison covers the order of the pairs as well as their values, so moving a pair in
    // the table fails it.
    const PresetParams shaper = {{"l1_on", 1.0f}, {"l1_kind", 0.0f}, {"l1_rate", 4.0f}};
    EXPECT_EQ(factoryPresets(Card::Shaper)[0].params, shaper);
    const ShaperData sd = ShaperData::fromJson(factoryPresets(Card::Shaper)[0].data);
    EXPECT_TRUE(sd.slots[0].lanes[0].on);
    EXPECT_EQ(sd.slots[0].lanes[0].shape, "Gate 1/8");
    // The expected points are generated afresh with the same name and the same last argument, 7,
    // so the stored lane must match the library's current drawing of "Gate 1/8".
    ShaperLane drawn;
    ASSERT_TRUE(makeLibraryShape("Gate 1/8", drawn, 7));
    EXPECT_EQ(sd.slots[0].lanes[0].points, drawn.points);
    for (int l = 1; l < 8; ++l)
        EXPECT_EQ(sd.slots[0].lanes[size_t(l)], ShaperLane()) << l;

    // The seven switches that are off are listed with explicit zeros; leaving one out would fail
    // the equality.
    const PresetParams glitch = {{"repOn", 1}, {"revOn", 0},  {"tapeOn", 0}, {"gateOn", 0},
                                 {"pitOn", 0}, {"crshOn", 0}, {"frzOn", 0},  {"sctOn", 0}};
    EXPECT_EQ(factoryPresets(Card::Glitch)[0].params, glitch);
    const GlitchData gd = GlitchData::fromJson(factoryPresets(Card::Glitch)[0].data);
    // The flags in the data follow the order of the switches above, so index 0 goes with repOn and
    // must be set where that parameter is 1.
    const std::array<bool, 8> repeatOnly = {true, false, false, false, false, false, false, false};
    EXPECT_EQ(gd.slots[0].fx, repeatOnly);
    EXPECT_EQ(gd.seed, 1u);

    const PresetParams robin = {{"stationA", 1}, {"stationB", 1}, {"stationC", 1}, {"stationD", 1},
                                {"stationE", 0}, {"stationF", 0}, {"stationG", 0}, {"stationH", 0}};
    EXPECT_EQ(factoryPresets(Card::Robin)[0].params, robin);
    // Robin presets carry default data throughout, so apart from their names they can differ from
    // one another just in their parameters.
    for (const FlowPreset& p : factoryPresets(Card::Robin))
        EXPECT_EQ(RobinData::fromJson(p.data), RobinData()) << p.name;
}

TEST(FactoryCardPresetsTest, ShaperLaneSettings)
{
    // Lane 8 taken over by the Flanger: its defaults, then the override in place.
    const LaneDesc& flanger = laneDesc(LaneKind::Flange);
    // Suffixes count knobs from one and the array counts from zero, so l8_k2 takes knobs[1]. The
    // preset's 80 sits at l8_k1, the place where the default of knobs[0] would otherwise stand.
    const PresetParams jet = {{"l8_on", 1},
                              {"l8_kind", 17},
                              {"l8_rate", 4},
                              {"l8_depth", flanger.defaultDepth},
                              {"l8_type", float(flanger.defaultType)},
                              {"l8_k1", 80},
                              {"l8_k2", flanger.knobs[1].defaultValue},
                              {"l8_k3", flanger.knobs[2].defaultValue},
                              {"l8_k4", flanger.knobs[3].defaultValue}};
    EXPECT_EQ(named(Card::Shaper, "Jet Stream Pulse").params, jet);
    // The expected list above reads its defaults from the descriptor, so a preset built from the
    // same descriptor would move with it. These literals catch such a change.
    EXPECT_EQ(flanger.defaultDepth, 100.0f);
    EXPECT_EQ(flanger.knobs[1].defaultValue, 50.0f);

    // Unlike the lane 8 case, the list ends at the depth: no type or knob pairs follow.
    const PresetParams valve = {{"l6_on", 1}, {"l6_kind", 5}, {"l6_rate", 4}, {"l6_depth", 70}};
    EXPECT_EQ(named(Card::Shaper, "Hot Valve Ramp").params, valve);

    const PresetParams& shimmer = named(Card::Shaper, "Eighth Shimmer").params;
    ASSERT_EQ(shimmer.size(), 7u);
    // Pairs keep the preset's own lane order, not ascending lane numbers: the switch of lane 4
    // comes first and that of lane 1 at index 4.
    EXPECT_EQ(shimmer[0].first, "l4_on");
    EXPECT_EQ(shimmer[4].first, "l1_on");

    // Lanes on and drawn from the seeded library.
    int twoLanes = 0;
    for (const FlowPreset& p : factoryPresets(Card::Shaper)) {
        const ShaperData d = ShaperData::fromJson(p.data);
        int on = 0;
        const char* const onIds[8] = {"l1_on", "l2_on", "l3_on", "l4_on", "l5_on", "l6_on", "l7_on", "l8_on"};
        for (size_t i = 0; i < 8; ++i) {
            const ShaperLane& l = d.slots[0].lanes[i];
            if (!l.on)
                continue;
            ++on;
            ShaperLane want;
            EXPECT_TRUE(makeLibraryShape(l.shape, want, 7)) << p.name << " " << l.shape;
            EXPECT_EQ(l.points, want.points) << p.name;
            // A lane's on state is held twice, in the data and in the parameters. A lane that is
            // on in the data must also be switched on by its parameter.
            EXPECT_EQ(valueOf(p.params, onIds[i]), 1.0f) << p.name;
        }
        EXPECT_GE(on, 1) << p.name;
        // The comparison adds 1 when exactly two lanes are on; a preset with three would pass the
        // check above and not be counted here.
        twoLanes += on == 2;
    }
    EXPECT_EQ(twoLanes, 3);
    // The zero has to be written out in the preset, since a missing pair would come back as -1.
    EXPECT_EQ(valueOf(named(Card::Shaper, "Halftime Drop").params, "l2_depth"), 0.0f);
}

TEST(FactoryCardPresetsTest, ArpNotationDecodes)
{
    // "3363036336503363": the digit less 3 is the pitch.
    const std::vector<float> acid = {0, 0, 3, 0, -3, 0, 3, 0, 0, 3, 2, -3, 0, 0, 3, 0};
    // The octave is a field of its own and is not folded into the pitch: step 1 has pitch 0 with
    // octave -1.
    const std::vector<float> acidOct = {0, -1, 0, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, -1, 0, 1};
    const ArpData a = arpData("Acid Slide Line");
    ASSERT_EQ(a.slots[0].steps.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(a.slots[0].steps[i].pitch, acid[i]) << i;
        EXPECT_EQ(a.slots[0].steps[i].oct, acidOct[i]) << i;
        // Velocity repeats every four steps as 1.0, 0.8, 0.6, 0.8, so steps 0 and 4 are both at
        // 1.0.
        EXPECT_FLOAT_EQ(a.slots[0].steps[i].vel, i % 2 == 0 ? (i % 4 == 0 ? 1.0f : 0.6f) : 0.8f) << i;
    }

    // "abcdefghijihgfed": up in ninths to 1 at step 9, then down to 3/9.
    const std::vector<int> ninths = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 7, 6, 5, 4, 3};
    const ArpData w = arpData("Wave Painter");
    // Fractions such as 1/9 have no exact binary form, hence the tolerance instead of an exact
    // comparison.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(w.slots[0].steps[i].wave, ninths[i] / 9.0, 1e-6) << i;

    const ArpData t = arpData("Triplet Ladder");
    ASSERT_EQ(t.slots[0].steps.size(), 12u);
    // Accents fall on steps 0, 3, 6 and 9, dividing the twelve steps into groups of three.
    for (size_t i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(t.slots[0].steps[i].vel, i % 3 == 0 ? 1.0f : 0.7f) << i;

    // Rests still take the cyclic fields.
    const ArpData stabs = arpData("Offbeat Stabs");
    for (size_t i = 0; i < 16; ++i) {
        const ArpStep& s = stabs.slots[0].steps[i];
        // Odd steps sound and even ones rest, yet the rests also hold gate 0.3 and velocity 1.0
        // rather than Init's 0.5 and 0.8.
        EXPECT_EQ(s.on, i % 2 == 1) << i;
        EXPECT_EQ(s.pitch, 0.0f);
        EXPECT_FLOAT_EQ(s.gate, 0.3f);
        EXPECT_FLOAT_EQ(s.vel, 1.0f);
    }
    const ArpData rolls = arpData("Ratchet Run");
    // An eight-step cycle, 1 1 2 1 1 3 1 4, fills the sixteen steps twice.
    const std::vector<float> roll = {1, 1, 2, 1, 1, 3, 1, 4, 1, 1, 2, 1, 1, 3, 1, 4};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(rolls.slots[0].steps[i].roll, roll[i]) << i;

    // Triplet Ladder was shown above to have twelve steps, so a count of one means that no other
    // Arp preset does.
    int twelve = 0;
    for (const FlowPreset& p : factoryPresets(Card::Arp))
        twelve += ArpData::fromJson(p.data).slots[0].steps.size() == 12;
    EXPECT_EQ(twelve, 1);

    // The one preset with a second pattern and a chain.
    const ArpData qa = arpData("Question and Answer");
    EXPECT_EQ(qa.slots[0].name, "Question and Answer");
    EXPECT_EQ(qa.slots[1].name, "");
    ASSERT_EQ(qa.slots[1].steps.size(), 16u);
    EXPECT_EQ(qa.slots[1].steps[15].pitch, -3.0f);
    EXPECT_EQ(qa.slots[1].steps[13].pitch, -1.0f);
    // Chain entries are slot indices: slot 0 twice, slot 1 once, then slot 0 again.
    EXPECT_EQ(qa.chain, (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_EQ(qa.current, 0);
    EXPECT_EQ(valueOf(named(Card::Arp, "Seed Garden").params, "chanceBias"), -10.0f);
}

TEST(FactoryCardPresetsTest, GlitchAndRobinSwitches)
{
    const FlowPreset& spin = named(Card::Glitch, "Tape Spin Back");
    EXPECT_EQ(valueOf(spin.params, "revOn"), 1.0f);
    EXPECT_EQ(valueOf(spin.params, "tapeOn"), 1.0f);
    EXPECT_EQ(valueOf(spin.params, "repOn"), 0.0f);
    // Indices 1 and 2 match revOn and tapeOn, so the data flags and the parameter switches agree.
    const std::array<bool, 8> fx = {false, true, true, false, false, false, false, false};
    EXPECT_EQ(GlitchData::fromJson(spin.data).slots[0].fx, fx);

    const FlowPreset& haunted = named(Card::Glitch, "Haunted Circuit");
    // Reads by position, which relies on the eight effect switches leading the list.
    for (int e = 0; e < 8; ++e)
        EXPECT_EQ(haunted.params[size_t(e)].second, 1.0f) << e;
    const PresetParams& build = named(Card::Glitch, "Build Up").params;
    ASSERT_EQ(build.size(), 13u);
    // A shift of zero is still stored as a pair, at index 11 of 13.
    EXPECT_EQ(build[11], (std::pair<std::string, float>("pitShift", 0.0f)));
    EXPECT_EQ(valueOf(named(Card::Glitch, "Locked Groove").params, "seed"), 42.0f);
    // The seed parameter and the seed in the data are separate: Locked Groove sets the parameter
    // to 42 while its data stays at 1.
    for (const FlowPreset& p : factoryPresets(Card::Glitch))
        EXPECT_EQ(GlitchData::fromJson(p.data).seed, 1u) << p.name;

    const PresetParams& two = named(Card::Robin, "Two Voices").params;
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(two[size_t(s)].second, s < 2 ? 1.0f : 0.0f) << s;
    EXPECT_EQ(valueOf(named(Card::Robin, "Tight Cycle").params, "after"), 0.5f);
}

// Applied to instance 1 of a default patch, every preset keeps its values in
// range, its data reads back and rewrites identically, and the patch survives
// its file form.
TEST(FactoryCardPresetsTest, EveryPresetAppliesCleanlyAndSurvivesThePatchFile)
{
    const vtl::ParamTable& table = vtl::params();
    int applied = 0;
    for (Card card : kCards) {
        // Index 0 here is the card's first instance, and base is where its values start in the
        // patch-wide array.
        const int base = flowParamBase(table, card, 0);
        ASSERT_GE(base, 0);
        for (const FlowPreset& p : factoryPresets(card)) {
            // A new patch for each preset keeps values from the previous one from hiding a fault
            // in this one.
            vtl::PatchFile f;
            f.values = table.defaults();
            vtl::PatchData& d = f.patch;
            // The record points into f.patch, so what applyPreset writes through it is visible in
            // d and in the saved file. Robin has a single record, the others an array.
            CardRecord record = card == Card::Arp ? CardRecord(&d.arp[0])
                : card == Card::Shaper            ? CardRecord(&d.shaper[0])
                : card == Card::Glitch            ? CardRecord(&d.glitch[0])
                                                  : CardRecord(&d.robin);
            applyPreset(card, p, f.values.data() + base, record);
            // Requiring index 2 or higher rejects unknown suffixes that give a negative index, and
            // also bars presets from the card's first two parameters.
            for (const auto& [suffix, value] : p.params)
                EXPECT_GE(flowParamIndex(card, suffix), 2) << p.name << " " << suffix;
            // Covers the card's whole parameter block, including values the preset does not
            // mention.
            for (int k = 0; k < flowParamCount(card); ++k) {
                const vtl::ParamSpec& s = table.specs[size_t(base + k)];
                EXPECT_GE(f.values[size_t(base + k)], s.min) << p.name << " " << s.id;
                EXPECT_LE(f.values[size_t(base + k)], s.max) << p.name << " " << s.id;
            }
            // Starts false so that the check fails if the callback is not run.
            bool same = false;
            withRecord(card, ConstCardRecord(record), [&](const auto& r) { same = r.toJson() == p.data; });
            EXPECT_TRUE(same) << p.name;

            const std::string text = f.toJson(table).toString();
            vtl::PatchFile back;
            ASSERT_TRUE(vtl::PatchFile::fromJson(vtl::test::parseJson(text), table, false, back)) << p.name;
            // Compares the values of the whole patch exactly, so the text must carry enough digits
            // to restore each float.
            EXPECT_EQ(back.values, f.values) << p.name;
            EXPECT_EQ(back.patch.arp, d.arp) << p.name;
            EXPECT_EQ(back.patch.shaper, d.shaper) << p.name;
            EXPECT_EQ(back.patch.glitch, d.glitch) << p.name;
            EXPECT_EQ(back.patch.robin, d.robin) << p.name;
            ++applied;
        }
    }
    // Guards against loops that pass because they visited too few presets; the total is 97.
    EXPECT_EQ(applied, 25 + 26 + 24 + 22);
}
