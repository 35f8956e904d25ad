/*
 * Checks that a PresetBuilder starts from the registry's defaults, converts and clamps what its
 * setters receive, holds routes unresolved until build(), and wires rack effects into the graph.
 * Each test makes its own builder, drives it through chained calls and reads the outcome from its
 * public values and patch or from the built file. Within a test the calls add up on one builder,
 * so later expectations often rest on what earlier steps left behind.
 */
#include "patch/PresetBuilder.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using vtl::ModSrc;
using vtl::params;
using vtl::PatchFile;
using vtl::PresetBuilder;
using namespace vtl::graph;

namespace {

// An unknown id fails the calling test and yields NaN; NaN equals nothing, so an EXPECT_EQ on the
// result fails as well, and values is not indexed with -1.
float valueOf(const PresetBuilder& b, const std::string& id)
{
    const int i = params().find(id);
    EXPECT_GE(i, 0) << id;
    return i < 0 ? std::numeric_limits<float>::quiet_NaN() : b.values[size_t(i)];
}

} // namespace

TEST(PresetBuilderTest, StartsFromTheBuildDefault)
{
    for (bool fx : {false, true}) {
        const PresetBuilder b(fx);
        EXPECT_EQ(b.values, params().defaults());
        EXPECT_EQ(b.patch.graph, Graph::makeDefault(fx));
        EXPECT_TRUE(b.name.empty());
    }
}

TEST(PresetBuilderTest, RealAndNormalisedUnits)
{
    PresetBuilder b(false);
    const std::vector<float> before = b.values;
    // Each setter must ignore an id the registry lacks and still return the builder, or the chain
    // could not go on.
    b.set("no_such_param", 3.0f).setNorm("no_such_param", 0.5f).setSeconds("no_such_param", 1.0f);
    EXPECT_EQ(b.values, before);

    struct Case {
        const char* id;
        bool norm;
        float in;
        float want;
    };
    // Real values clamp to the range: 1000 becomes 466 and -5 becomes 415. Normalised ones clamp
    // to 0..1 first, then scale: 0.5 of voice_count's 1..32 is 16.5, stored as the whole number
    // 17, while 0.5 of voice_tuning's 415..466 stays 440.5.
    const Case cases[] = {
        {"voice_tuning", false, 1000.0f, 466.0f}, {"voice_tuning", false, -5.0f, 415.0f},
        {"voice_tuning", false, 432.5f, 432.5f},  {"voice_count", true, 0.5f, 17.0f},
        {"voice_count", true, 1.7f, 32.0f},       {"voice_count", true, -1.0f, 1.0f},
        {"voice_count", true, 0.0f, 1.0f},        {"voice_tuning", true, 0.5f, 440.5f},
    };
    for (const Case& c : cases) {
        if (c.norm)
            b.setNorm(c.id, c.in);
        else
            b.set(c.id, c.in);
        EXPECT_EQ(valueOf(b, c.id), c.want) << c.id << " " << c.in;
    }
    b.setNorm("master_gain", 0.5f);
    EXPECT_NEAR(valueOf(b, "master_gain"), -12.0f, 1e-3f);
    b.setNorm("master_gain", 1.0f);
    EXPECT_EQ(valueOf(b, "master_gain"), 12.0f);

    // Not-a-number changes nothing.
    b.set("voice_tuning", std::numeric_limits<float>::quiet_NaN());
    b.setNorm("voice_count", std::numeric_limits<float>::quiet_NaN());
    // These are the results of the table's last voice_tuning and voice_count rows, so reordering
    // the table changes what is expected here.
    EXPECT_EQ(valueOf(b, "voice_tuning"), 440.5f);
    EXPECT_EQ(valueOf(b, "voice_count"), 1.0f);
    EXPECT_EQ(b.values.size(), size_t(params().size()));
}

TEST(PresetBuilderTest, SecondsFollowTheUnit)
{
    PresetBuilder b(false);
    const vtl::ParamSpec* seconds = nullptr;
    const vtl::ParamSpec* millis = nullptr;
    for (const vtl::ParamSpec& s : params().specs) {
        // The limits make sure that 0.5 s, and 250 ms below, lie inside the chosen parameter's
        // range; otherwise clamping would hide the unit conversion.
        if (!seconds && s.unit == "s" && s.max >= 2.0f && s.min <= 0.5f)
            seconds = &s;
        if (!millis && s.unit == "ms" && s.max >= 500.0f && s.min <= 250.0f)
            millis = &s;
    }
    ASSERT_NE(seconds, nullptr);
    b.setSeconds(seconds->id, 0.5f);
    EXPECT_EQ(valueOf(b, seconds->id), 0.5f);
    // A parameter in seconds is required, but one in milliseconds is optional: without a fitting
    // one these checks are skipped. The input stays in seconds, so 0.25 must be stored as 250.
    if (millis) {
        b.setSeconds(millis->id, 0.25f);
        EXPECT_EQ(valueOf(b, millis->id), 250.0f);
        b.setSeconds(millis->id, 1e9f);
        EXPECT_EQ(valueOf(b, millis->id), millis->max);
    }
}

TEST(PresetBuilderTest, RoutesAreResolvedWhenBuilt)
{
    PresetBuilder b(false);
    b.route(ModSrc::Lfo1, "no_such_param", 0.5f, true);
    EXPECT_TRUE(b.patch.routes.empty());
    // A route without a source is accepted at this stage and counts towards the two expected
    // below.
    b.route(ModSrc::Lfo1, "macro1", 1.5f, true).route(ModSrc::None, "macro2", 0.5f, false);
    ASSERT_EQ(b.patch.routes.size(), 2u);
    EXPECT_EQ(b.patch.routes[0].amount, 1.5f); // not clamped here
    EXPECT_TRUE(b.patch.routes[0].bipolar);
    EXPECT_EQ(b.patch.routes[0].output, 1.0f);
    EXPECT_EQ(b.patch.routes[0].dstIndex, -1);

    // build() drops the route whose source is None and looks up the other's destination, so
    // dstIndex goes from -1 to the registry index.
    const PatchFile f = b.build();
    ASSERT_EQ(f.patch.routes.size(), 1u);
    EXPECT_EQ(f.patch.routes[0].dst, "macro1");
    EXPECT_EQ(f.patch.routes[0].dstIndex, params().find("macro1"));
}

TEST(PresetBuilderTest, RackEffects)
{
    PresetBuilder b(false);
    EXPECT_EQ(b.addRackFx(vtl::fx::Kind::Delay, 1, false), 0);
    const Node* n0 = b.patch.graph.node(b.patch.graph.find(NodeKind::Effect, 0));
    ASSERT_NE(n0, nullptr);
    EXPECT_EQ(n0->x, 900.0f);
    EXPECT_EQ(n0->y, 300.0f);
    EXPECT_EQ(b.patch.fx[0].kind, int(vtl::fx::Kind::Delay));
    ASSERT_EQ(b.patch.graph.rack.size(), 1u);
    EXPECT_EQ(b.patch.graph.rack[0], (RackCard{n0->id, 1, false}));
    // The rack is wired: Osc A (node 3) runs through the card to Out.
    EXPECT_TRUE(b.patch.graph.hasCable(3, n0->id, CableKind::Audio));
    EXPECT_TRUE(b.patch.graph.hasCable(n0->id, 1, CableKind::Audio));
    EXPECT_FALSE(b.patch.graph.hasCable(3, 1, CableKind::Audio));
    EXPECT_EQ(valueOf(b, "fx01_kind"), float(int(vtl::fx::Kind::Delay)));
    EXPECT_EQ(valueOf(b, "fx01_on"), 1.0f);

    // A Reverb card: kind, type, on, menu 1, menu 2 "Lush", the Mod pill on,
    // two pills off, then the twelve knobs at their defaults, normalised.
    EXPECT_EQ(b.addRackFx(vtl::fx::Kind::Reverb, 2, true), 1);
    // The knob's 0.5 as a position in a range that starts at 0.05 and spans 6.95, bent by an
    // exponent: 0.45 / 6.95 is about 0.065, which the power raises to about 0.426.
    const float modRate = std::pow((0.5f - 0.05f) / 6.95f, 0.311328f);
    const float card[20] = {0, 0, 1, 0, 2, 1, 0, 0, 0.5f, 0.5f, 0.5f, 0.3f, 0, 0, 0.7f, 0.7f, modRate, 0.3f, 1, 0};
    // The card's twenty parameters are read as one consecutive run in the registry, so their order
    // there must match the array.
    const int first = params().at("fx02_kind");
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(b.values[size_t(first + i)], card[i], 1e-6f) << params().specs[size_t(first + i)].id;
    EXPECT_EQ(b.patch.graph.node(b.patch.graph.find(NodeKind::Effect, 1))->x, 1060.0f);

    // Slot 0 is free again and is reused, yet the new node sits at 1060, not 900: x follows how
    // many effects are present, not the slot number.
    b.patch.graph.removeNode(b.patch.graph.find(NodeKind::Effect, 0));
    EXPECT_EQ(b.addRackFx(vtl::fx::Kind::Utility, 4, false), 0);
    EXPECT_EQ(b.patch.graph.node(b.patch.graph.find(NodeKind::Effect, 0))->x, 1060.0f);

    // Slots 0 and 1 are taken, so this fills the remaining ones up to 47. The next add must return
    // -1 and leave both graph and values as they were.
    for (int s = 2; s < 48; ++s)
        b.patch.graph.addNode(NodeKind::Effect, s, 0, 0);
    const PresetBuilder full = b;
    EXPECT_EQ(b.addRackFx(vtl::fx::Kind::Chorus, 1, false), -1);
    EXPECT_EQ(b.patch.graph, full.patch.graph);
    EXPECT_EQ(b.values, full.values);
}

TEST(PresetBuilderTest, BuildTwiceGivesEqualFiles)
{
    PresetBuilder b(true);
    b.name = "Space";
    b.addRackFx(vtl::fx::Kind::Delay, 0x3F, true);
    b.route(ModSrc::Macro1, "master_gain", 0.25f, false);
    // Building must not use up or change what the next call reads. Comparing the JSON text covers
    // everything the file serialises, not just the fields named here.
    const PatchFile first = b.build();
    const PatchFile second = b.build();
    EXPECT_EQ(first.name, "Space");
    EXPECT_EQ(first.toJson(params()).toString(), second.toJson(params()).toString());
    EXPECT_EQ(first.patch.graph, second.patch.graph);
}
