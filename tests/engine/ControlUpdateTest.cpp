#include "EngineRig.h"

#include "osc/OscParams.h"

#include <gtest/gtest.h>

#include <array>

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

} // namespace
} // namespace vtl
