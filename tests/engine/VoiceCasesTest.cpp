/*
 * Runs a table of cases against a single voice, each on a newly constructed VoiceRig. A row
 * changes the patch with set or route, calls build to make a snapshot from it, then starts a note
 * and runs samples in control periods of 32. The checks read the voice's own state, the bus
 * buffers and the call counts of the scripted engines behind script(k). checkSends holds the
 * common steps of the send routing rows, and referenceTable computes the random table
 * independently of Rng. Later rows rebuild under a sounding note, so the point at which each value
 * is read, before or after build, matters.
 */
#include "engine/VoiceRig.h"

#include "core/BuildBudget.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <functional>

namespace vtl {
namespace {

using test::VoiceRig;

// The random table from the generator's definition: xorshift64* seeded with
// 0x632BE59BD9B4E019 + seed x 0x9E3779B97F4A7C15, one scramble, then the top
// 24 bits of each output.
std::array<float, 256> referenceTable(uint32_t seed)
{
    // The cast makes the product 64 bits wide, and it wraps modulo 2^64 as unsigned arithmetic
    // does. Seed 0 leaves just the first constant.
    uint64_t s = 0x632BE59BD9B4E019ull + uint64_t(seed) * 0x9E3779B97F4A7C15ull;
    // Zero maps to zero under the shifts and xors, so the state would never leave it and the whole
    // table would be 0.
    if (s == 0)
        s = 1;
    // The multiplier in the loop below shapes the output only; it is not fed back into s.
    auto scramble = [&] {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
    };
    scramble();
    std::array<float, 256> t{};
    for (float& v : t) {
        scramble();
        // The shift leaves 24 bits, 0 to 16777215, which a float holds exactly, and dividing by
        // 2^24 is exact too. Values therefore lie in [0, 1) and can be compared with EXPECT_EQ.
        v = float((s * 0x2545F4914F6CDD1Dull) >> 40) / 16777216.0f;
    }
    return t;
}

// Where each bus's last control period comes from, relative to oscillator
// A's left output L, its sub output S, or noise layer n's left output N.
struct Mix {
    // Each field is a gain on its signal. One left at 0 is still checked, so a row that names only
    // bus0 also demands silence on buses 8, 11 and 12 and on its layer's noise bus.
    float bus0 = 0, bus8 = 0;
    float f1L = 0, f1S = 0, f2L = 0, f2S = 0; // filter buses from L and S
    float noiseBus = 0, f1N = 0, f2N = 0;     // noise layer `layer`
};

// Filters pass their input through (mix 0) in parallel; after the 48-sample
// attack the amplitude is 0.5.
void checkSends(VoiceRig& rig, std::vector<std::pair<const char*, float>> values, int layer, Mix m)
{
    rig.set("env1_attack", 0.001f);
    rig.set("env1_sustain", 1.0f);
    rig.set("f1_mix", 0.0f);
    rig.set("f2_mix", 0.0f);
    rig.set("filt_routing", 1.0f);
    // The row's values go in after the shared ones, so a row can override those.
    for (const auto& [id, v] : values)
        rig.set(id, v);
    rig.build();
    rig.start();
    // 96 samples are three control periods. The buffers then hold samples 64 to 95, all past the
    // attack, so one fixed amplitude fits the whole comparison.
    rig.run(96);
    const Voice& v = *rig.voice;
    for (int j = 0; j < 32; ++j) {
        const float L = v.oscLeft[j], S = v.oscSub[j], N = v.noiseLeft[layer][j];
        EXPECT_NEAR(rig.busL[0][j], m.bus0 * L * 0.5f, 1e-6f) << j;
        EXPECT_NEAR(rig.busL[8][j], m.bus8 * S * 0.5f, 1e-6f) << j;
        EXPECT_NEAR(rig.busL[11][j], (m.f1L * L + m.f1S * S + m.f1N * N) * 0.5f, 1e-6f) << j;
        EXPECT_NEAR(rig.busL[12][j], (m.f2L * L + m.f2S * S + m.f2N * N) * 0.5f, 1e-6f) << j;
        EXPECT_NEAR(rig.busL[9 + layer][j], m.noiseBus * N * 0.5f, 1e-6f) << j;
    }
    // Silent sources would meet every expectation above with 0 against 0. This sum counts only the
    // signals the row expects to hear, so it stays 0 if those are missing.
    float signal = 0.0f;
    for (int j = 0; j < 32; ++j)
        signal += std::abs(v.oscLeft[j]) * (m.bus0 + m.f1L + m.f2L) + std::abs(v.oscSub[j]) * (m.bus8 + m.f1S + m.f2S)
            + std::abs(v.noiseLeft[layer][j]) * (m.noiseBus + m.f1N + m.f2N);
    EXPECT_GT(signal, 0.0f) << "the case has a signal to compare";
}

// One row: the name labels its failures, and run receives a rig no other row has touched.
struct Case {
    const char* name;
    std::function<void(VoiceRig&)> run;
};

const Case kCases[] = {
    // Send routing.
    {"no sends", [](VoiceRig& r) { checkSends(r, {}, 0, {.bus0 = 1}); }},
    {"send 1 full: direct 0",
     [](VoiceRig& r) {
         checkSends(r, {{"oscA_f1", 1}}, 0, {.f1L = 1});
     }},
    {"two sends",
     [](VoiceRig& r) {
         // The direct part left is 0.5, which is 1 minus the larger send; 1 minus the sum of the
         // sends would be 0.25. With L = 1 the buses hold 0.25 direct, 0.125 for filter 1 and 0.25
         // for filter 2.
         checkSends(r, {{"oscA_f1", 0.25f}, {"oscA_f2", 0.5f}}, 0, {.bus0 = 0.5f, .f1L = 0.25f, .f2L = 0.5f});
     }},
    {"sub to its bus",
     [](VoiceRig& r) {
         // The weight is 1 although oscA_sub is 0.5, because oscSub is compared as the voice left
         // it, with that level already in it.
         checkSends(r, {{"oscA_sub", 0.5f}}, 0, {.bus0 = 1, .bus8 = 1});
     }},
    {"sub to filter 1 only",
     [](VoiceRig& r) {
         // bus8 stays 0 here: a sub sent to a filter leaves its own bus.
         checkSends(r, {{"oscA_sub", 0.5f}, {"f1_sendSub", 1}}, 0, {.bus0 = 1, .f1S = 1});
     }},
    {"sub fully to both filters",
     [](VoiceRig& r) {
         // Both filters expect the full sub; it is not split between them.
         checkSends(r, {{"oscA_sub", 0.5f}, {"f1_sendSub", 1}, {"f2_sendSub", 1}}, 0, {.bus0 = 1, .f1S = 1, .f2S = 1});
     }},
    {"send 1 and sub to filter 2",
     [](VoiceRig& r) {
         // The oscillator's send and the sub's are independent: half of L stays direct while all
         // of S moves to filter 2.
         checkSends(r, {{"oscA_f1", 0.5f}, {"oscA_sub", 0.5f}, {"f2_sendSub", 1}}, 0,
                    {.bus0 = 0.5f, .f1L = 0.5f, .f2S = 1});
     }},
    {"noise layer 1 direct",
     [](VoiceRig& r) {
         checkSends(r, {{"oscA_on", 0}, {"noise1_on", 1}}, 0, {.noiseBus = 1});
     }},
    {"noise layer 1 send by level",
     [](VoiceRig& r) {
         // The noise sends run to 100, so 100 means weight 1 and nothing stays direct.
         checkSends(r, {{"oscA_on", 0}, {"noise1_on", 1}, {"noise1_f1", 100}}, 0, {.f1N = 1});
     }},
    {"noise layer 2 by filter 2's switch",
     [](VoiceRig& r) {
         // Level 25 gives filter 1 a weight of 0.25, while the switch gives filter 2 the full
         // signal and so empties the direct bus. Layer index 1 makes that bus 10.
         checkSends(r, {{"oscA_on", 0}, {"noise2_on", 1}, {"noise2_f1", 25}, {"f2_sendNoise", 1}}, 1,
                    {.f1N = 0.25f, .f2N = 1});
     }},

    {"snapshotChanged with a new engine set restarts the note, not the envelopes",
     [](VoiceRig& r) {
         r.set("oscB_on", 1);
         r.build();
         r.start();
         r.run(640);
         // oldA goes on naming the engine that played first, whereas script(0) names the new one
         // after the rebuild. B's set does not change, so b serves for both.
         osc::test::ScriptEngine& oldA = r.script(0);
         osc::test::ScriptEngine& b = r.script(1);
         const mod::EnvStage stage = r.voice->envelopes[0].stage;
         const float level = r.voice->envelopes[0].level;
         r.set("oscA_engine", 3); // a new set for A, the same for B
         r.build();
         // The flag drops in build itself, before any samples run; the new engine gets its note-on
         // in the next control period.
         EXPECT_EQ(r.voice->started[0], 0);
         EXPECT_EQ(r.voice->started[1], 1);
         EXPECT_EQ(r.script(0).noteOns, 0);
         r.run(32);
         EXPECT_EQ(r.script(0).noteOns, 1);
         EXPECT_EQ(r.voice->engineSetIds[0], r.snapshot->engineSets[0]->serial);
         EXPECT_EQ(oldA.noteOns, 1);
         EXPECT_EQ(b.noteOns, 1);
         EXPECT_EQ(r.voice->envelopes[0].stage, stage);
         // The 32 samples since the copy may move the level slightly, while an envelope restarted
         // from its attack would differ in stage.
         EXPECT_NEAR(r.voice->envelopes[0].level, level, 0.01f);
         // A snapshot without the set silences the oscillator.
         r.set("oscB_on", 0);
         // Source node 1 belongs to oscillator B. The three flags below must clear during build,
         // with no run in between.
         r.patch.graph.removeNode(r.patch.graph.find(graph::NodeKind::Source, 1));
         r.build();
         EXPECT_EQ(r.voice->enabled[1], 0);
         EXPECT_EQ(r.voice->audible[1], 0);
         EXPECT_EQ(r.voice->started[1], 0);
     }},
    {"a set switched under a sounding note waits for the restart budget; a note start does not",
     [](VoiceRig& r) {
         RestartBudget budget;
         // The context keeps a pointer, so later writes to budget.left take effect without a
         // rebuild.
         r.ctx.restarts = &budget;
         r.set("oscA_uniVoices", 3);
         r.build();
         r.start();
         r.run(64);
         r.set("oscA_engine", 3);
         r.build();
         budget.left = 0;
         r.run(64); // two control steps, no start left: silent and not started
         EXPECT_EQ(r.script(0).noteOns, 0);
         EXPECT_EQ(r.script(0).calls, 0);
         EXPECT_EQ(r.voice->started[0], 0);
         // A start is let through while left is above 0 and is then charged one unit per unison
         // copy: 1 - 3 = -2.
         budget.left = 1; // the last start may overdraw
         r.run(32);
         EXPECT_EQ(r.script(0).noteOns, 1);
         EXPECT_EQ(r.script(0).noteOnCopyCount, 3);
         EXPECT_EQ(budget.left, -2);
         r.run(32);
         EXPECT_EQ(r.script(0).noteOns, 1);
         // A new set on a silent voice, then a note: the note starts at once.
         r.voice->kill();
         r.set("oscA_engine", 4);
         r.build();
         // The budget is already overdrawn at -2, yet the note starts and left does not change: a
         // note start neither waits nor pays.
         r.start();
         EXPECT_EQ(r.script(0).noteOns, 1);
         EXPECT_EQ(budget.left, -2);
         // A legato note keeps a switch that is still waiting.
         r.set("oscA_engine", 5);
         r.build();
         r.start(62, 0.8f, 7, 60.0f, 0.0f, true);
         EXPECT_EQ(r.script(0).noteOns, 0);
         // The refill lifts left from -2 to 2, so the debt is carried over and not wiped. Being
         // above 0 again, it lets the waiting switch through.
         budget.refill(32);
         EXPECT_EQ(budget.left, 2);
         r.run(32);
         EXPECT_EQ(r.script(0).noteOns, 1);
     }},
    {"a switched engine sounds until its restart, then fades in as the replaced one fades out",
     [](VoiceRig& r) {
         RestartBudget budget;
         r.ctx.restarts = &budget;
         r.build();
         r.start();
         r.run(64);
         osc::test::ScriptEngine& first = r.script(0);
         r.set("oscA_engine", 3);
         r.build();
         // Fetched again after build, since script(0) now names the new engine. Its constant of
         // -0.5 tells it apart from the first one's 1.
         osc::test::ScriptEngine& second = r.script(0);
         second.constant = -0.5f;
         budget.left = 0;
         const int before = first.calls;
         r.run(64); // waiting: the first engine goes on
         EXPECT_EQ(first.calls, before + 2);
         EXPECT_EQ(second.calls, 0);
         for (float v : r.voice->oscMono[0])
             ASSERT_EQ(v, 1.0f);
         // The crossfade over 4 ms (192 samples): smoothstep weights from the
         // first engine's 1 to the second's -0.5, whatever the chunk size.
         const auto crossfade = [](float from, float to, int done) {
             // Clamping t holds the target value once 192 samples have passed. At done = 96, t and
             // s are both 0.5, so a fade from 1 to -0.5 stands at 0.25.
             const float t = std::min(float(done) / 192.0f, 1.0f);
             const float s = t * t * (3.0f - 2.0f * t);
             return from + (to - from) * s;
         };
         budget.left = 1;
         // Counts across chunks and is raised before use, so the first faded sample already has t
         // = 1/192 and sample 192 lands on the target.
         int done = 0;
         for (int chunk = 0; chunk < 2; ++chunk) {
             r.run(32);
             for (int j = 0; j < 32; ++j)
                 ASSERT_NEAR(r.voice->oscMono[0][j], crossfade(1.0f, -0.5f, ++done), 1e-6f) << done;
         }
         EXPECT_EQ(second.noteOns, 1);
         // Switched again mid-fade: the third engine waits while the fade
         // from the first to the second runs to its end.
         r.set("oscA_engine", 4);
         r.build();
         osc::test::ScriptEngine& third = r.script(0);
         third.constant = 0.25f;
         // Enough for a start, so it is the running fade and not the budget that holds the third
         // engine back. Two chunks are done and four follow: 6 x 32 = 192 samples.
         budget.left = 8;
         for (int chunk = 0; chunk < 4; ++chunk) {
             r.run(32);
             for (int j = 0; j < 32; ++j)
                 ASSERT_NEAR(r.voice->oscMono[0][j], crossfade(1.0f, -0.5f, ++done), 1e-6f) << done;
         }
         EXPECT_EQ(third.noteOns, 0);
         // Taken after the first fade has ended; the count must not rise again during the second.
         const int firstCalls = first.calls;
         done = 0;
         // Seven chunks are 224 samples: the 192 of the fade and 32 more that must stay at 0.25.
         for (int chunk = 0; chunk < 7; ++chunk) {
             r.run(32);
             for (int j = 0; j < 32; ++j)
                 ASSERT_NEAR(r.voice->oscMono[0][j], crossfade(-0.5f, 0.25f, ++done), 1e-6f) << done;
         }
         EXPECT_EQ(first.calls, firstCalls);
         EXPECT_EQ(third.noteOns, 1);
         EXPECT_FALSE(r.voice->holdsEarlierEngines());
         // A release reaches the engine still sounding while the new one waits.
         r.set("oscA_engine", 5);
         r.build();
         budget.left = 0;
         r.run(32);
         EXPECT_TRUE(r.voice->holdsEarlierEngines());
         r.voice->release(r.ctx);
         EXPECT_EQ(third.noteOffs, 1);
         // The voice's end lets the earlier engines go.
         r.voice->kill();
         EXPECT_FALSE(r.voice->holdsEarlierEngines());
     }},
    {"the same seed gives the same random table",
     [](VoiceRig& r) {
         r.route("oscA_level", ModSrc::Random, 0.5f); // a route reads the Random source
         r.build();
         for (uint32_t seed : {0u, 1u, 7u, 0x12345678u, 0xFFFFFFFFu}) {
             r.start(60, 0.8f, seed);
             EXPECT_EQ(r.voice->randomTable, referenceTable(seed)) << seed;
             Rng rng(seed);
             for (float v : r.voice->randomTable)
                 ASSERT_EQ(v, rng.uniform());
             r.run(64);
             r.voice->kill();
             // Another note and velocity with the same seed must give the same table, even after
             // the voice has run and been killed.
             r.start(62, 0.5f, seed);
             EXPECT_EQ(r.voice->randomTable, referenceTable(seed)) << seed;
             EXPECT_EQ(r.voice->sources[size_t(ModSrc::Random)], r.voice->randomTable[0]);
         }
     }},
    {"legato keeps envelopes and glides from the current pitch",
     [](VoiceRig& r) {
         r.build();
         r.start(60, 0.8f, 21u, 48.0f, 0.2f);
         r.run(3200); // half-way through the glide, in the decay
         // A copy, because the legato start below acts on the voice's own envelopes.
         const mod::Envelope env = r.voice->envelopes[0];
         const auto table = r.voice->randomTable;
         const float pitch = r.voice->pitchGlide.value();
         EXPECT_GT(pitch, 50.0f);
         EXPECT_LT(pitch, 59.0f);
         // Seed 99 and glide start 40 are passed to show that legato ignores them: the seed stays
         // 21 and the glide leaves from the current pitch. Note, velocity and glide time are taken
         // over.
         r.voice->start(r.ctx, 67, 0.3f, 0, 0, -1, 255, 9, 99u, 40.0f, 0.1f, 0.5f, true);
         EXPECT_EQ(r.voice->envelopes[0].stage, env.stage);
         EXPECT_EQ(r.voice->envelopes[0].level, env.level);
         EXPECT_EQ(r.voice->envelopes[0].position, env.position);
         EXPECT_EQ(r.voice->randomTable, table);
         EXPECT_EQ(r.voice->seed, 21u);
         EXPECT_EQ(r.voice->note, 67);
         EXPECT_EQ(r.voice->velocity, 0.3f);
         EXPECT_EQ(r.voice->pitchGlide.from, pitch);
         EXPECT_EQ(r.voice->pitchGlide.to, 67.0f);
         EXPECT_EQ(r.voice->pitchGlide.time, 0.1f);
         EXPECT_EQ(r.script(0).noteOns, 1);
     }},
    {"a mono LFO reports the global value and does not advance",
     [](VoiceRig& r) {
         r.set("lfo3_mono", 1);
         // The route reads LFO 3, index 2, which would otherwise make it run in the voice, so the
         // mono switch alone is what stops it.
         r.route("oscA_level", ModSrc(int(ModSrc::Lfo1) + 2), 0.5f);
         r.build();
         r.ctx.globalLfoValues[2] = 0.3f;
         r.start();
         const double phase = r.voice->lfos[2].phase;
         r.run(640);
         EXPECT_EQ(r.voice->lfoValues[2], 0.3f);
         EXPECT_EQ(r.voice->sources[size_t(ModSrc::Lfo1) + 2], 0.3f);
         EXPECT_EQ(r.voice->lfos[2].phase, phase);
     }},
    {"an LFO no route reads reports the global value",
     [](VoiceRig& r) {
         r.route("oscA_level", ModSrc(int(ModSrc::Lfo1) + 4), 0.5f);
         r.build();
         // Both LFOs get the same global value, so only the one a route reads, index 4, may differ
         // from it afterwards.
         r.ctx.globalLfoValues[3] = 0.2f;
         r.ctx.globalLfoValues[4] = 0.2f;
         r.start();
         const double phase = r.voice->lfos[3].phase;
         r.run(640);
         EXPECT_EQ(r.voice->lfoValues[3], 0.2f);
         EXPECT_EQ(r.voice->lfos[3].phase, phase);
         EXPECT_NE(r.voice->lfoValues[4], 0.2f) << "LFO 5 is read by a route and runs in the voice";
         EXPECT_NE(r.voice->lfos[4].phase, phase);
     }},
    {"advance false moves nothing",
     [](VoiceRig& r) {
         r.set("oscA_porta", 0.5f);
         r.route("oscA_level", ModSrc(int(ModSrc::Lfo1) + 1), 0.5f);
         r.route("oscA_cent", ModSrc(5), 0.5f);
         r.build();
         r.start(60, 0.8f, 3u, 48.0f, 1.0f);
         r.run(800);
         // One pass without advancing comes before the copy, so the recorded frame and the later
         // ones are computed the same way. Each control is paired with restoreOverrides to put the
         // shared values back.
         r.voice->control(r.ctx, false);
         r.voice->restoreOverrides(r.ctx);
         struct {
             std::array<mod::Envelope, Voice::kEnvelopes> envelopes;
             std::array<mod::Lfo, Voice::kLfos> lfos;
             std::array<float, Voice::kLfos> lfoValues;
             Glide pitchGlide;
             std::array<Glide, 8> oscGlides;
             osc::FrameParams frame;
         } before{r.voice->envelopes,  r.voice->lfos,      r.voice->lfoValues,
                  r.voice->pitchGlide, r.voice->oscGlides, r.voice->frames[0]};
         // Repeated so that a small movement per call would add up and show.
         for (int i = 0; i < 3; ++i) {
             r.voice->control(r.ctx, false);
             r.voice->restoreOverrides(r.ctx);
         }
         for (int e = 0; e < Voice::kEnvelopes; ++e) {
             EXPECT_EQ(r.voice->envelopes[size_t(e)].stage, before.envelopes[size_t(e)].stage) << e;
             EXPECT_EQ(r.voice->envelopes[size_t(e)].level, before.envelopes[size_t(e)].level) << e;
             EXPECT_EQ(r.voice->envelopes[size_t(e)].position, before.envelopes[size_t(e)].position) << e;
         }
         for (int j = 0; j < Voice::kLfos; ++j) {
             EXPECT_EQ(r.voice->lfos[size_t(j)].phase, before.lfos[size_t(j)].phase) << j;
             EXPECT_EQ(r.voice->lfoValues[size_t(j)], before.lfoValues[size_t(j)]) << j;
         }
         EXPECT_EQ(r.voice->pitchGlide.elapsed, before.pitchGlide.elapsed);
         for (int k = 0; k < 8; ++k)
             EXPECT_EQ(r.voice->oscGlides[size_t(k)].elapsed, before.oscGlides[size_t(k)].elapsed);
         EXPECT_EQ(r.voice->frames[0].pitch, before.frame.pitch);
     }},
};

TEST(VoiceCasesTest, Table)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        VoiceRig rig;
        c.run(rig);
    }
}

} // namespace
} // namespace vtl
