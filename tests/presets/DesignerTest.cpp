/*
 * Drives the preset designer through its chained calls, then reads back parameter values, graph
 * nodes and cables, modulation routes and the finished patch file. A designer built with true is
 * dry: it has no builder and keeps records such as oscMask, oscEngine and fxKind. One built with
 * false is live and also writes into builder->values and builder->patch, so tests that look there
 * need it. The warning list belongs to the process rather than to one designer, which is why tests
 * measure how much it grew instead of its absolute size.
 */
#include "presets/Designer.h"
#include "flow/CardPresets.h"
#include "flow/FlowParams.h"
#include "flow/ShapeLibrary.h"
#include "fx/FxRegistry.h"
#include "mod/FilterTypes.h"
#include "mod/LfoLibrary.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "presets/Toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vtl::presets {
namespace {

using graph::CableKind;
using graph::NodeKind;
using osc::EngineType;

// Direction and kind both count: a cable running from `to` to `from`, or one of another kind
// between the same two nodes, is not a match.
bool hasCable(const graph::Graph& g, uint32_t from, uint32_t to, CableKind kind)
{
    for (const auto& c : g.cables)
        if (c.from == from && c.to == to && c.kind == kind)
            return true;
    return false;
}

// Ignores the instance number, so a second node of a kind shows up in the count even where the
// parameters of the first look right.
int countNodes(const graph::Graph& g, NodeKind kind)
{
    int n = 0;
    for (const auto& node : g.nodes)
        n += node.kind == kind ? 1 : 0;
    return n;
}

// The knob position the designer should write, computed in double.
double expectedPosition(double v, double min, double max, double skew)
{
    // An empty or reversed range would divide by zero or flip the sign below. Written as a
    // negation, the test also catches a NaN bound, because any comparison with NaN is false.
    if (!(min < max))
        return 0.0;
    // Clamping comes before the power, since a negative base with a fractional exponent gives NaN.
    // For example, 2.5 in a range of 0 to 10 with skew 0.5 gives t = 0.25 and a position of 0.5.
    const double t = std::clamp((v - min) / (max - min), 0.0, 1.0);
    return skew == 1.0 ? t : std::pow(t, skew);
}

// Mixes calls of many kinds on one dry designer, to show that records are still kept while nothing
// reaches a patch, a warning list or the unknown-id count.
TEST(Designer, DryDesignerKeepsRecordsAndWritesNothing)
{
    const size_t warningsBefore = designWarnings().size();
    Designer d(true);
    d.osc(2, EngineType::Harmonic, 40, 0.5f).knob(2, 3, 10.0f).tune(2, 1, 0, 0.0f);
    d.osc(0, EngineType::Fm, 0, 1.0f);
    // The made-up filter name would add a warning on a live designer; here the warning count must
    // stay where it was.
    d.filter(1, "no such filter", 1000.0f, 0.2f, 0.0f).lfoPattern(1, 3).mono(true, 0.1f);
    d.macro(1, "Tone", 0.5f);
    Rng rng(5);
    // The returned slot number is passed on to macroSpace, so a dry run has to hand out usable
    // slots even though no rack exists.
    const int reverb = addSpace(d, rng, PackStyle{}, 0.5f, 63, false);
    macroSpace(d, 2, reverb, -1, "Space");
    d.arp(3, 1, 2).robin(1, 3).shaper(2).shaperGate("Square", 0, 1.0f).glitch(1, 50.0f, 80.0f);

    EXPECT_EQ(d.builder, nullptr);
    // Oscillators 2 and 0 were set up, so bits 2 and 0 are set: 4 + 1 = 0b101. The order of the
    // two calls does not show in the mask.
    EXPECT_EQ(d.oscMask, 0b101u);
    EXPECT_EQ(d.oscEngine[2], int(EngineType::Harmonic));
    EXPECT_EQ(d.oscEngine[0], int(EngineType::Fm));
    // One macro comes from macro() and the other from macroSpace().
    EXPECT_EQ(d.macroCount, 2);
    EXPECT_EQ(d.fxCount, 1);
    EXPECT_EQ(d.fxKind[0], 0);
    ASSERT_EQ(d.notes.size(), 1u);
    EXPECT_EQ(designWarnings().size(), warningsBefore);
    EXPECT_EQ(d.unknownIds, 0);
    // A dry designer reads registry defaults.
    EXPECT_EQ(d.get("voice_count"), params().specs[size_t(params().at("voice_count"))].def);

    Meta meta{"Name", "Bass", "Words.", {"Dark"}, {"Noun"}};
    // Even the metadata passed in is dropped: a dry finish returns an empty file, without the name
    // or category.
    const PatchFile file = d.finish(meta);
    EXPECT_TRUE(file.values.empty());
    EXPECT_TRUE(file.name.empty());
    EXPECT_TRUE(file.category.empty());
    EXPECT_TRUE(file.comment.empty());
    EXPECT_TRUE(file.patch.graph.nodes.empty());
}

// Slots are numbered from 0 in call order, and a full rack answers -1 instead of reusing a slot.
TEST(Designer, EffectSlotsCountUpThenRefuse)
{
    // Both modes must hand out the same numbers, otherwise a recipe would take different paths dry
    // and live.
    for (bool dry : {true, false}) {
        Designer d(dry);
        for (int i = 0; i < Designer::kSlots; ++i)
            ASSERT_EQ(d.fx(fx::Kind(i % 15), 0, 63, false), i) << dry;
        // Asked twice, to show that the first refusal does not free or advance anything.
        EXPECT_EQ(d.fx(fx::Kind::Delay, 0, 63, false), -1) << dry;
        EXPECT_EQ(d.fx(fx::Kind::Delay, 0, 63, false), -1) << dry;
        // The checks that follow read through builder, which is null on a dry designer.
        if (dry)
            continue;
        // Calls with the refused slot change nothing, slot 0 least of all.
        const std::vector<float> before = d.builder->values;
        // Recipes can pass a refused slot straight on without testing it, so -1 has to be ignored
        // rather than used as an index.
        d.fxKnob(-1, 1, 50.0f).fxPill(-1, 1, true).fxMenu(-1, 1, 3);
        EXPECT_EQ(d.builder->values, before);
        EXPECT_EQ(d.builder->patch.graph.rack.size(), size_t(Designer::kSlots));
        // Kinds were dealt out in a cycle of 15, so slot 47 holds kind 47 - 45 = 2.
        EXPECT_EQ(d.fxKind[47], 47 % 15);
    }
}

TEST(Designer, EffectPlacementWritesKindTypeAndCardDefaults)
{
    Designer d(false);
    const int s = d.fx(fx::Kind::Delay, 2, 5, true);
    ASSERT_EQ(s, 0);
    EXPECT_EQ(d.get("fx01_kind"), float(int(fx::Kind::Delay)));
    EXPECT_EQ(d.get("fx01_type"), 2.0f);
    EXPECT_EQ(d.get("fx01_on"), 1.0f);
    // The description lookup counts knobs from 0 while ids count from 1, so index 1 here belongs
    // to fx01_p2. The default is stored as a normalised position, not in the knob's own units.
    const fx::KnobDesc& k = fx::knobDesc(int(fx::Kind::Delay), 2, 1);
    EXPECT_FLOAT_EQ(d.get("fx01_p2"), k.toNorm(k.def));
    ASSERT_EQ(d.builder->patch.graph.rack.size(), 1u);
    EXPECT_EQ(d.builder->patch.graph.rack[0].lit, 5);
    EXPECT_TRUE(d.builder->patch.graph.rack[0].send);
    EXPECT_EQ(d.builder->patch.fx[0].kind, int(fx::Kind::Delay));
}

// Knob calls take values in the knob's own units and store a position from 0 to 1. The range used
// for the conversion comes from the engine or effect type the designer has on record, so the cases
// compare against the same description looked up independently.
TEST(Designer, KnobsConvertThroughTheRecordedDescription)
{
    struct Case {
        const char* what;
        int osc; // -1: an effect knob of slot 0 (Delay type 1)
        int knob;
        float fraction; // of the way from min to max; beyond 1 is past the top
    };
    const Case cases[] = {
        {"harmonic knob 3, mid", 1, 3, 0.37f}, {"never set up: wavetable", 2, 3, 0.61f},
        {"beyond the maximum", 1, 3, 1.7f},    {"below the minimum", 1, 2, -0.4f},
        {"effect knob 11", -1, 11, 0.23f},     {"effect knob 1 past the top", -1, 1, 3.0f},
    };
    Designer d(false);
    // Oscillator 2 is deliberately left alone, so its case relies on the engine recorded before
    // any set-up.
    d.osc(1, EngineType::Harmonic, 0, 0.5f);
    const int slot = d.fx(fx::Kind::Delay, 1, 63, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double min = 0, max = 1, skew = 1;
        if (c.osc >= 0) {
            // Ids and calls number knobs from 1, the description array from 0.
            const auto& desc = osc::engineDesc(EngineType(d.oscEngine[size_t(c.osc)])).knobs[size_t(c.knob - 1)];
            ASSERT_FALSE(desc.name.empty());
            min = desc.min, max = desc.max, skew = desc.skew;
        } else {
            const fx::KnobDesc& desc = fx::knobDesc(int(fx::Kind::Delay), 1, c.knob - 1);
            min = desc.min, max = desc.max, skew = desc.skew;
        }
        // Turns the fraction into a real value. With a range of 0 to 10, a fraction of 1.7 gives
        // 17, which lies past the top and must be stored as 1.
        const float v = float(min + (max - min) * double(c.fraction));
        std::string id;
        if (c.osc >= 0) {
            d.knob(c.osc, c.knob, v);
            id = oscPrefix(c.osc) + "k" + std::to_string(c.knob);
        } else {
            d.fxKnob(slot, c.knob, v);
            id = d.fxId(slot, c.knob);
        }
        EXPECT_NEAR(d.get(id), expectedPosition(v, min, max, skew), 1e-6);
        // A value past the top must land on exactly 1, not merely within the tolerance above.
        if (c.fraction > 1.0f) {
            EXPECT_EQ(d.get(id), 1.0f);
        }
    }
    // Descriptions whose range is empty or reversed give position 0.
    osc::KnobDesc flat;
    flat.name = "x", flat.min = 5.0f, flat.max = 5.0f;
    EXPECT_EQ(knobPosition(flat, 7.0f), 0.0f);
    fx::KnobDesc reversed;
    reversed.name = "y", reversed.min = 10.0f, reversed.max = 2.0f;
    EXPECT_EQ(knobPosition(reversed, 5.0f), 0.0f);
    // The unusable range settles the result, so even NaN gives 0 instead of spreading into the
    // patch.
    EXPECT_EQ(knobPosition(reversed, NAN), 0.0f);
}

// Choosing an engine must not let values of the previous one leak through: named knobs return to
// the new engine's defaults, unnamed ones to 0.
TEST(Designer, OscillatorSetUpResetsKnobsAndModes)
{
    Designer d(false);
    // Leaves stale values behind first, so that the reset has something to undo.
    d.set("oscA_k18", 0.7f).set("oscA_k1", 0.9f).set("oscA_m1", 3.0f);
    d.osc(0, EngineType::Modal, 12, 0.4f);
    const osc::EngineDesc& desc = osc::engineDesc(EngineType::Modal);
    for (int k = 0; k < osc::kNumEngineKnobs; ++k) {
        const auto& kd = desc.knobs[size_t(k)];
        const float want = kd.name.empty() ? 0.0f : float(expectedPosition(kd.def, kd.min, kd.max, kd.skew));
        EXPECT_NEAR(d.get("oscA_k" + std::to_string(k + 1)), want, 1e-6) << k;
    }
    // Mode defaults are limited to 0..63 before being stored, the same limits modeDefault shows
    // below with -1 and 100.
    for (int m = 0; m < osc::kNumEngineModes; ++m)
        EXPECT_EQ(d.get("oscA_m" + std::to_string(m + 1)), float(std::clamp(desc.modes[size_t(m)].def, 0, 63)));
    EXPECT_EQ(d.get("oscA_on"), 1.0f);
    EXPECT_EQ(d.get("oscA_engine"), float(int(EngineType::Modal)));
    EXPECT_EQ(d.get("oscA_source"), 12.0f);
    EXPECT_FLOAT_EQ(d.get("oscA_level"), 0.4f);
    EXPECT_EQ(modeDefault(-1), 0);
    EXPECT_EQ(modeDefault(100), 63);
    EXPECT_EQ(modeDefault(7), 7);
}

TEST(Designer, UnknownFilterFallsBackAndWarns)
{
    const size_t before = designWarnings().size();
    Designer d(false);
    d.filter(1, "Gentle LP", 800.0f, 0.3f, 0.1f);
    EXPECT_EQ(d.get("f1_type"), float(filter::findType("Gentle LP")));
    EXPECT_EQ(designWarnings().size(), before);
    d.filter(2, "Warble Nonsense", 800.0f, 0.3f, 0.1f);
    // The fallback is type 1, so the patch still has a filter type to use after a misspelt name.
    EXPECT_EQ(d.get("f2_type"), 1.0f);
    // Stops here if nothing was added, because back() on an empty list is undefined.
    ASSERT_EQ(designWarnings().size(), before + 1);
    EXPECT_EQ(designWarnings().back(), "unknown filter type Warble Nonsense");
}

TEST(Designer, LfoVoiceAndMacroOperations)
{
    Designer d(false);
    d.lfoSync(3, 2, 4, 0.5f, 1);
    EXPECT_EQ(d.get("lfo3_rate"), 1.0f);
    EXPECT_EQ(d.get("lfo3_sync"), 1.0f);
    EXPECT_EQ(d.get("lfo3_div"), 4.0f);
    EXPECT_EQ(d.get("lfo3_shape"), 2.0f);
    // Switching the same LFO to a free rate must clear the sync flag that lfoSync has just set.
    d.lfo(3, 1, 2.0f, 0.5f, 0);
    EXPECT_EQ(d.get("lfo3_sync"), 0.0f);

    // voice_mode and voice_always are written as a pair: true gives 2 and 0, false gives 1 and 1.
    // The second call shows that neither value is left over from the first.
    d.mono(true, 0.2f);
    EXPECT_EQ(d.get("voice_mode"), 2.0f);
    EXPECT_EQ(d.get("voice_always"), 0.0f);
    EXPECT_FLOAT_EQ(d.get("voice_porta"), 0.2f);
    d.mono(false, 0.2f);
    EXPECT_EQ(d.get("voice_mode"), 1.0f);
    EXPECT_EQ(d.get("voice_always"), 1.0f);

    // macroCount counts calls, not the highest number, so using macro 2 alone gives 1. Its name
    // goes to index 1, as macros are numbered from 1.
    d.macro(2, "Tone", 0.5f);
    EXPECT_EQ(d.macroCount, 1);
    EXPECT_EQ(d.builder->patch.macroNames[1], "Tone");
    EXPECT_EQ(d.get("macro2"), 0.5f);

    d.routeAux(ModSrc::Lfo1, "oscA_cent", 0.25f, ModSrc::ModWheel, true);
    ASSERT_EQ(d.builder->patch.routes.size(), 1u);
    EXPECT_EQ(d.builder->patch.routes[0].aux, ModSrc::ModWheel);
    EXPECT_TRUE(d.builder->patch.routes[0].bipolar);
    EXPECT_EQ(d.unknownIds, 0);
    // A route to an unknown id is counted and dropped; the route list keeps its single entry.
    d.route(ModSrc::Velocity, "no_such_id", 0.5f, false);
    EXPECT_EQ(d.unknownIds, 1);
    EXPECT_EQ(d.builder->patch.routes.size(), 1u);
}

// Slots are counted from 0 but printed from 1 with two digits, so slot 9 becomes fx10. The knob
// number is printed as given, without padding. Building an id needs no builder, so a const dry
// designer is enough.
TEST(Designer, EffectIds)
{
    const Designer d(true);
    EXPECT_EQ(d.fxId(0, 1), "fx01_p1");
    EXPECT_EQ(d.fxId(9, 12), "fx10_p12");
    EXPECT_EQ(d.fxId(47, 3), "fx48_p3");
}

TEST(Designer, RobinWiresTheMaskedOscillators)
{
    struct Case {
        uint8_t mask;
        std::vector<int> rewired; // oscillators A..D now fed by the Robin
    };
    // Bit i of the mask stands for station i. Mask 3 selects A and B, and 0x0C selects C and D.
    // 0x30 selects stations E and F, beyond the four oscillators, so the node is placed but no
    // oscillator is rewired.
    for (const Case& c : {Case{3, {0, 1}}, Case{0x30, {}}, Case{0x0C, {2, 3}}}) {
        SCOPED_TRACE(int(c.mask));
        Designer d(false);
        d.robin(2, c.mask);
        const graph::Graph& g = d.builder->patch.graph;
        const uint32_t robin = g.find(NodeKind::Robin, 0);
        const uint32_t midi = g.find(NodeKind::MidiIn, 0);
        // find() answers 0 when there is no such node, so 0 is never a usable id here.
        ASSERT_NE(robin, 0u);
        EXPECT_TRUE(hasCable(g, midi, robin, CableKind::Note));
        for (int o = 0; o < 4; ++o) {
            const uint32_t src = g.find(NodeKind::Source, o);
            const bool fed = std::find(c.rewired.begin(), c.rewired.end(), o) != c.rewired.end();
            // Each oscillator takes notes from exactly one place. Adding the Robin cable without
            // removing the direct MIDI cable would feed it twice.
            EXPECT_EQ(hasCable(g, robin, src, CableKind::Note), fed) << o;
            EXPECT_EQ(hasCable(g, midi, src, CableKind::Note), !fed) << o;
        }
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(d.get(std::string("robin1_station") + char('A' + i)), (c.mask >> i) & 1 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(d.get("robin1_on"), 1.0f);
    }
}

// Repeated shaper and glitch calls must reuse the node already placed, with the later call's
// values winning, as the glitch chance of 30 and mix of 60 show.
TEST(Designer, FlowNodesArePlacedOrReused)
{
    Designer d(false);
    d.arp(1, 1, -1).arp(2, 2, 5);
    d.shaper(1).shaper(2).shaperGate("Square", 1, 50.0f);
    d.glitch(3, -1.0f, -1.0f).glitch(4, 30.0f, 60.0f);
    const graph::Graph& g = d.builder->patch.graph;
    EXPECT_EQ(countNodes(g, NodeKind::Arp), 2);
    EXPECT_EQ(countNodes(g, NodeKind::Shaper), 1);
    EXPECT_EQ(countNodes(g, NodeKind::Glitch), 1);
    EXPECT_EQ(d.get("arp1_rate"), 5.0f);
    EXPECT_EQ(d.get("arp1_on"), 1.0f);
    EXPECT_EQ(d.get("glitch1_clock"), 0.0f);
    EXPECT_EQ(d.get("glitch1_chance"), 30.0f);
    EXPECT_EQ(d.get("glitch1_mix"), 60.0f);
    // Lanes 2 to 8 are checked here; lane 1 is the one shaperGate fills and is checked in its own
    // test.
    for (int lane = 2; lane <= 8; ++lane)
        EXPECT_EQ(d.get("shaper1_l" + std::to_string(lane) + "_trig"), 3.0f) << lane;

    // A negative chance or mix keeps the preset's.
    Designer keep(false);
    keep.glitch(3, -1.0f, -1.0f);
    std::vector<float> card(size_t(flow::flowParamCount(flow::Card::Glitch)));
    card = flow::flowDefaults(flow::Card::Glitch);
    // Works out the expected card without the designer: defaults first, then preset 3 laid over
    // them. Reversing the order would wipe out the preset.
    flow::applyPreset(flow::Card::Glitch, flow::factoryPresets(flow::Card::Glitch)[3], card.data(), nullptr);
    EXPECT_EQ(keep.get("glitch1_chance"), card[size_t(flow::flowParamIndex(flow::Card::Glitch, "chance"))]);
}

TEST(Designer, LfoPatternClampsTheLibraryIndex)
{
    const auto& library = mod::lfoLibrary();
    struct Case {
        int index;
        size_t entry;
    };
    for (const Case& c : {Case{-5, 0}, Case{1, 1}, Case{100000, library.size() - 1}}) {
        Designer d(false);
        // Starts away from slot 0, so that the later check proves the call selects the slot it
        // filled.
        d.builder->patch.lfo[1].current = 4;
        d.lfoPattern(2, c.index);
        const mod::LfoPatchData& lfo = d.builder->patch.lfo[1];
        EXPECT_EQ(lfo.slots[0], library[c.entry].pattern) << c.index;
        EXPECT_EQ(lfo.current, 0);
        EXPECT_EQ(d.get("lfo2_shape"), float(library[c.entry].pattern.shape));
    }
}

TEST(Designer, ShaperGateFillsLaneOneOfTheFirstSlot)
{
    Designer d(false);
    d.shaperGate("Square", 2, 80.0f);
    const flow::ShaperData& data = d.builder->patch.shaper[0];
    flow::ShaperLane want;
    // Without this stop, a missing library shape would leave `want` unfilled and make the
    // comparison meaningless.
    ASSERT_TRUE(flow::makeLibraryShape("Square", want, 7));
    EXPECT_EQ(data.slots[0].lanes[0].points, want.points);
    EXPECT_EQ(data.slots[0].lanes[0].shape, "Square");
    EXPECT_TRUE(data.slots[0].lanes[0].on);
    // The other slots must stay untouched.
    EXPECT_TRUE(data.slots[1].lanes[0].points.empty());
    EXPECT_EQ(data.current, 0);
    EXPECT_EQ(d.get("shaper1_on"), 1.0f);
    EXPECT_EQ(d.get("shaper1_l1_kind"), 0.0f);
    EXPECT_EQ(d.get("shaper1_l1_on"), 1.0f);
    EXPECT_EQ(d.get("shaper1_l1_depth"), 80.0f);
    EXPECT_EQ(d.get("shaper1_l1_rate"), 2.0f);
    EXPECT_EQ(d.get("shaper1_l1_trig"), 3.0f);
}

TEST(Designer, FinishOfAnEmptyRecipeIsTheStartingPatch)
{
    Designer d(false);
    const PatchFile file = d.finish(Meta{"Low Tide", "Bass", "A deep one.", {"Dark"}, {"Tide"}});
    std::vector<float> want = params().defaults();
    // The one value in which a new designer differs from the registry defaults.
    want[size_t(params().at("filt_routing"))] = 1.0f;
    EXPECT_EQ(file.values, want);
    PatchData patch = PatchData::makeDefault(false);
    // The rack is rebuilt from the values before the patch is resolved against the registry.
    // Comparing the JSON text afterwards covers all that the patch saves, without naming its
    // fields.
    regenerateRack(patch, want);
    patch.resolve(params());
    EXPECT_EQ(file.patch.toJson().toString(), patch.toJson().toString());
    EXPECT_EQ(file.name, "Low Tide");
    EXPECT_EQ(file.category, "Bass");
    EXPECT_EQ(file.comment, "A deep one.");
    EXPECT_TRUE(file.author.empty());
    // Empty metadata gives empty fields.
    Designer e(false);
    EXPECT_TRUE(e.finish(Meta{}).comment.empty());
}

} // namespace
} // namespace vtl::presets
