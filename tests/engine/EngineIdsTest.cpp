/*
 * Checks that the indices EngineIds::resolve() gathers agree with a lookup by id in the parameter
 * registry. The tests share one resolved table through the fixture and build the expected ids from
 * text, so a wrong prefix, an offset by one or a shifted row shows as a mismatch. Rows with fewer
 * parameters than places are expected to hold -1 in the rest. The last test compares the voice
 * hooks with the engine descriptions instead of the registry.
 */
#include "engine/EngineIds.h"
#include "flow/FlowParams.h"
#include "mod/NoiseLayer.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vtl {
namespace {

class EngineIdsTest : public ::testing::Test {
protected:
    static const EngineIds& ids()
    {
        // A function-local static: resolve() runs on the first call and later tests read the same
        // table, so it must stay const.
        static const EngineIds resolved = EngineIds::resolve();
        return resolved;
    }
    static int find(const std::string& id) { return params().find(id); }
};

TEST_F(EngineIdsTest, FixedGroupsMatchTheRegistryById)
{
    const EngineIds& e = ids();
    struct Case {
        const char* id;
        int32_t index;
    };
    // Ids count from 1 or by letter while the arrays count from 0: macro9 is macro[8], oscH is
    // osc[7], noise2 is noiseOn's neighbour at [1].
    const Case cases[] = {
        {"filt_routing", e.filtRouting},
        {"voice_mode", e.voiceMode},
        {"voice_count", e.voiceCount},
        {"voice_porta", e.voicePorta},
        {"voice_glide", e.voiceGlide},
        {"voice_always", e.voiceAlways},
        {"voice_scaled", e.voiceScaled},
        {"voice_velCurve", e.voiceVelCurve},
        {"voice_globalVel", e.voiceGlobalVel},
        {"master_gain", e.masterGain},
        {"voice_bendRange", e.voiceBendRange},
        {"mpe_on", e.mpeOn},
        {"mpe_bendRange", e.mpeBendRange},
        {"voice_tuning", e.voiceTuning},
        {"voice_velResponse", e.voiceVelResponse},
        {"voice_midiChannel", e.voiceMidiChannel},
        {"voice_ceiling", e.voiceCeiling},
        {"capture_on", e.captureOn},
        {"chop_arm", e.chopArm},
        {"macro1", e.macro[0]},
        {"macro9", e.macro[8]},
        {"f1_type", e.filter[0].type},
        {"f2_sendNoise", e.filter[1].sendNoise},
        {"oscA_on", e.osc[0].on},
        {"oscH_engine", e.osc[7].engine},
        {"noise1_on", e.noiseOn[0]},
        {"noise2_f1", e.noiseToF1[1]},
        {"noise2_f2", e.noiseToF2[1]},
    };
    // Equality alone also holds when both sides are -1, which is why two of the indices are
    // checked below to be real.
    for (const Case& c : cases)
        EXPECT_EQ(c.index, find(c.id)) << c.id;
    // The voice group is registered, so these are real indices.
    EXPECT_GE(e.voiceCeiling, 0);
    EXPECT_GE(e.masterGain, 0);
}

TEST_F(EngineIdsTest, NoiseRowsHoldElevenSlotsThenMinusOne)
{
    const EngineIds& e = ids();
    for (int n = 0; n < EngineIds::kNoiseLayers; ++n) {
        EXPECT_EQ(e.noiseCount[size_t(n)], 11);
        for (int k = 0; k < EngineIds::kNoiseSlots; ++k) {
            const int want = k < 11 ? find(noise::paramId(n, k)) : -1;
            EXPECT_EQ(e.noise[size_t(n)][size_t(k)], want) << n << "/" << k;
        }
        // Slot 0 must be a real index, so the row cannot match merely by being -1 throughout.
        EXPECT_GE(e.noise[size_t(n)][0], 0);
    }
}

TEST_F(EngineIdsTest, EffectSlotsUseTwoDigitNumbersOneUp)
{
    const EngineIds& e = ids();
    for (int s = 0; s < EngineIds::kFxSlots; ++s) {
        // Slot 0 gives "fx01_", five characters and the terminator, which fits the eight bytes.
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "fx%02d_", s + 1);
        const std::string p = prefix;
        const auto& f = e.fx[size_t(s)];
        EXPECT_EQ(f.kind, find(p + "kind"));
        EXPECT_EQ(f.on, find(p + "on"));
        EXPECT_EQ(f.pill[2], find(p + "pill3"));
        EXPECT_EQ(f.knob[0], find(p + "p1"));
        // The engine reads a slot's twelve knobs as one run from knob[0].
        for (size_t k = 0; k < f.knob.size(); ++k)
            EXPECT_EQ(f.knob[k], f.knob[0] + int32_t(k)) << p << "p" << k + 1;
    }
    // Slot numbers 0 and 49 do not exist either way.
    EXPECT_EQ(find("fx00_kind"), -1);
    EXPECT_EQ(find("fx49_kind"), -1);
}

TEST_F(EngineIdsTest, FlowRowsFollowInstanceCountsAndHostTableMatchesRegistry)
{
    const EngineIds& e = ids();
    // Must stay in the order of flow::Card, because the same c picks the word here and is cast to
    // a Card below.
    const char* words[] = {"arp", "shaper", "glitch", "robin"};
    for (int c = 0; c < EngineIds::kFlowCards; ++c)
        for (int i = 0; i < EngineIds::kFlowInstances; ++i) {
            // The first three cards have every instance, the fourth only its first: robin1_on is
            // looked up, while places 1 and up of that row must be -1.
            const bool exists = c < 3 || i == 0;
            const int want = exists ? find(words[c] + std::to_string(i + 1) + "_on") : -1;
            EXPECT_EQ(e.flowBase[size_t(c)][size_t(i)], want) << c << "/" << i;
            if (exists) {
                EXPECT_GE(want, 0) << c << "/" << i;
                // The base of an instance's parameters is the index of its "_on" switch.
                EXPECT_EQ(e.flowBase[size_t(c)][size_t(i)], flow::flowParamBase(params(), flow::Card(c), i));
            }
        }

    const ParamTable& t = params();
    // Sizes are asserted first because the loop indexes hostVisible by registry position and would
    // read past the end of a shorter table.
    ASSERT_EQ(e.hostVisible.size(), size_t(t.size()));
    for (int i = 0; i < t.size(); ++i)
        ASSERT_EQ(e.hostVisible[size_t(i)], t.specs[size_t(i)].hostVisible ? 1 : 0) << t.specs[size_t(i)].id;
}

// The voice's per-kind hooks are each engine description's own; the
// Acoustic's envelope knobs are the ones it names Attack and Release.
TEST_F(EngineIdsTest, VoiceHooksComeFromEachEnginesDescription)
{
    const EngineIds& e = ids();
    for (int t = 0; t < osc::kNumEngineTypes; ++t) {
        const osc::EngineDesc& d = osc::engineDesc(osc::EngineType(t));
        // Stops the test before the optional is dereferenced below.
        ASSERT_TRUE(d.voice.has_value()) << d.name;
        EXPECT_EQ(e.voiceHooks[size_t(t)].humaniseKnob, d.voice->humaniseKnob) << d.name;
        EXPECT_EQ(e.voiceHooks[size_t(t)].velocityLevel, d.voice->velocityLevel) << d.name;
        EXPECT_EQ(e.voiceHooks[size_t(t)].attackKnob, d.voice->attackKnob) << d.name;
        EXPECT_EQ(e.voiceHooks[size_t(t)].releaseKnob, d.voice->releaseKnob) << d.name;
    }
    const osc::EngineDesc& d = osc::engineDesc(osc::EngineType::Acoustic);
    // Confirms that looking up by enum value returns the description of that same engine.
    ASSERT_EQ(d.type, osc::EngineType::Acoustic);
    const osc::VoiceHooks& acoustic = e.voiceHooks[size_t(osc::EngineType::Acoustic)];
    // A negative knob cast to size_t would become a huge index into knobs, so both are asserted
    // before use.
    ASSERT_GE(acoustic.attackKnob, 0);
    ASSERT_GE(acoustic.releaseKnob, 0);
    EXPECT_EQ(d.knobs[size_t(acoustic.attackKnob)].name, "Attack");
    EXPECT_EQ(d.knobs[size_t(acoustic.releaseKnob)].name, "Release");
    EXPECT_FALSE(acoustic.velocityLevel);
}

} // namespace
} // namespace vtl
