#include "EngineRig.h"

#include "mod/FilterParams.h"
#include "mod/NoiseLayer.h"
#include "osc/OscParams.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

ModRoute route(ModSrc src, const std::string& dst, float amount)
{
    ModRoute r;
    r.src = src;
    r.dst = dst;
    r.amount = amount;
    return r;
}

TEST(ControlUpdateTest, GlobalRouteFollowsTheFocusVoice)
{
    // Velocity -> master gain: without a voice the source reads 0, with a
    // sounding voice it is that voice's velocity.
    EngineRig rig;
    rig.patch.routes.push_back(route(ModSrc::Velocity, "master_gain", 0.5f));
    rig.build();
    rig.run(64);
    EXPECT_EQ(peek(rig.engine->live().routeValue[0]), 0.0f);

    rig.note(60, 0.5f, 0);
    rig.run(64);
    EXPECT_FLOAT_EQ(peek(rig.engine->live().routeValue[0]), 0.5f * 0.5f);
    // The modulated control value moved master gain up from its 0 dB base.
    EXPECT_GT(rig.engine->voiceContext().baseValues[rig.at("master_gain")], 0.0f);
}

TEST(ControlUpdateTest, MacroSourceReachesGlobalDestinationsOneStepLater)
{
    EngineRig rig;
    rig.patch.routes.push_back(route(ModSrc::Macro1, "master_gain", 1.0f));
    rig.build();
    rig.set("macro1", 0.75f);
    rig.run(32); // the first step reads the macro remembered before it (0)
    EXPECT_EQ(peek(rig.engine->live().routeValue[0]), 0.0f);
    EXPECT_EQ(peek(rig.engine->live().macro[0]), 0.75f);
    rig.run(32);
    EXPECT_FLOAT_EQ(peek(rig.engine->live().routeValue[0]), 0.75f);
}

TEST(ControlUpdateTest, OscillatorOrderPutsBlendSourcesFirst)
{
    struct Blend {
        int osc, source;
    };
    struct Case {
        std::vector<Blend> blends;
        std::array<int32_t, 8> order;
    };
    const Case cases[] = {
        {{}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{{2, 0}}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{{0, 2}}, {1, 2, 3, 4, 5, 6, 7, 0}},         // 0 waits for the next pass
        {{{0, 1}, {1, 0}}, {2, 3, 4, 5, 6, 7, 0, 1}}, // a cycle goes last, in index order
        {{{0, 7}, {7, 6}}, {1, 2, 3, 4, 5, 6, 7, 0}},
    };
    for (const Case& c : cases) {
        EngineRig rig;
        for (const Blend& b : c.blends) {
            rig.set(oscPrefix(b.osc) + "b1Mode", 1.0f);
            rig.set(oscPrefix(b.osc) + "b1Src", float(b.source));
        }
        rig.run(32);
        EXPECT_EQ(rig.engine->voiceContext().oscOrder, c.order);
    }
}

TEST(ControlUpdateTest, OscillatorsOnAndSolo)
{
    EngineRig rig;
    rig.set(oscPrefix(2) + "on", 1.0f);
    rig.set(oscPrefix(2) + "solo", 1.0f);
    rig.build();
    rig.run(32);
    const VoiceContext& c = rig.engine->voiceContext();
    EXPECT_EQ(c.oscOn[0], 1);
    EXPECT_EQ(c.oscOn[1], 0);
    EXPECT_EQ(c.oscOn[2], 1);
    EXPECT_EQ(c.anySolo, 1);

    // The effect build plays no oscillator.
    EngineRig effect(true);
    effect.set(oscPrefix(0) + "on", 1.0f);
    effect.run(32);
    EXPECT_EQ(effect.engine->voiceContext().oscOn[0], 0);
    EXPECT_EQ(effect.engine->voiceContext().anySolo, 0);
}

TEST(ControlUpdateTest, OscillatorSwitchesFollowValuesBetweenSteps)
{
    // The engine remakes the switches, solo flag and blend order only when
    // the values moved: directly, or through a global route.
    for (const bool routed : {false, true}) {
        EngineRig rig;
        rig.set(oscPrefix(1) + "b1Mode", 1.0f);
        rig.set(oscPrefix(1) + "b1Src", 2.0f);
        if (routed)
            rig.patch.routes.push_back(route(ModSrc::Macro1, oscPrefix(2) + "on", 1.0f));
        rig.build();
        rig.run(256);
        const VoiceContext& c = rig.engine->voiceContext();
        EXPECT_EQ(c.oscOn[2], 0) << routed;
        EXPECT_EQ(c.blendMasks[1], 1u << 2) << routed;

        rig.set(routed ? "macro1" : oscPrefix(2) + "on", 1.0f);
        rig.set(oscPrefix(1) + "b1Src", routed ? 2.0f : 3.0f);
        rig.run(256);
        EXPECT_EQ(c.oscOn[2], 1) << routed;
        EXPECT_EQ(c.blendMasks[1], routed ? 1u << 2 : 1u << 3) << routed;
        rig.run(256); // steps without a change keep them
        EXPECT_EQ(c.oscOn[2], 1) << routed;
    }
}

TEST(ControlUpdateTest, VoiceCostCountsUnisonOfPlayedOscillators)
{
    EngineRig rig;
    rig.set(oscPrefix(0) + "uniVoices", 5.0f);
    rig.set(oscPrefix(1) + "on", 1.0f);
    rig.set(oscPrefix(1) + "uniVoices", 3.0f);
    rig.set(oscPrefix(2) + "uniVoices", 16.0f); // off: does not count
    rig.build();
    rig.note(60, 1.0f, 0);
    rig.run(32);
    EXPECT_EQ(rig.engine->voice(0)->cost, 8);
}

TEST(ControlUpdateTest, ValuesMovedBetweenStepsReachTheVoice)
{
    // A voice keeps what it derived from the values while they stay. Each
    // way a value can move between two steps (a host or patch value, a global
    // route, a voice's own route) must reach what the voice derives from it.
    using Seen = std::function<float(const Voice&)>;
    struct Case {
        const char* name;
        std::string dst; // the parameter the voice reads
        bool routed;     // moved by a route from macro 1, else set directly
        float from, to;  // its value, or the macro's
        Seen seen;
    };
    const Seen attack = [](const Voice& v) { return v.envParams[0].attack; };
    const Seen level = [](const Voice& v) { return v.frames[0].level; };
    const Seen cut = [](const Voice& v) { return v.filterInputs[0].values[1]; }; // ParamIndex::cut
    const Seen noiseType = [](const Voice& v) { return v.noiseValues[0][noise::Type]; };
    const Seen noiseLevel = [](const Voice& v) { return v.noiseValues[0][noise::Level]; };
    static_assert(offsetof(filter::ParamIndex, cut) == sizeof(int32_t), "cut is the second field");
    const Case cases[] = {
        {"envelope value", "env1_attack", false, 0.01f, 0.2f, attack},
        {"oscillator value", "oscA_level", false, 0.5f, 0.25f, level},
        {"filter value", std::string(filter::paramPrefix(0)) + "cut", false, 20000.0f, 800.0f, cut},
        {"global route", "noise1_type", true, 0.0f, 1.0f, noiseType},
        {"voice route, envelope", "env1_attack", true, 0.0f, 1.0f, attack},
        {"voice route, oscillator", "oscA_level", true, 0.0f, 1.0f, level},
        {"voice route, noise", "noise1_level", true, 0.0f, 1.0f, noiseLevel},
    };
    for (const Case& c : cases) {
        EngineRig rig;
        rig.set("noise1_on", 1.0f);
        if (c.routed)
            rig.patch.routes.push_back(route(ModSrc::Macro1, c.dst, 0.5f));
        const std::string moved = c.routed ? "macro1" : c.dst;
        rig.set(moved, c.from);
        rig.build();
        rig.note(60, 0.8f, 0);
        rig.run(256);

        // What the voice reads at dst: its own value for a per-voice route,
        // the engine's otherwise.
        const int dst = rig.at(c.dst);
        auto reads = [&](const Voice& v) {
            const VoiceContext& ctx = rig.engine->voiceContext();
            for (const DestGroup& g : ctx.snapshot->groups)
                if (g.param == dst && g.perVoice)
                    return v.voiceValues[size_t(ctx.snapshot->voiceSlotByParam[size_t(dst)])];
            return ctx.values[dst];
        };
        const Voice* v = rig.engine->voice(0);
        ASSERT_NE(v, nullptr) << c.name;
        const float before = c.seen(*v);
        EXPECT_EQ(before, reads(*v)) << c.name;

        rig.set(moved, c.to);
        rig.run(256);
        EXPECT_NE(c.seen(*v), before) << c.name;
        EXPECT_EQ(c.seen(*v), reads(*v)) << c.name;
        // Steps without a change keep it.
        rig.run(256);
        EXPECT_EQ(c.seen(*v), reads(*v)) << c.name;
    }
}

} // namespace
} // namespace vtl
