/*
 * Renders a single voice through VoiceRig and compares its buses, filter state and recorded engine
 * inputs with expected values from stand-alone filters, closed formulas or fixed rules. The rig
 * tests set parameters first, call build(), which creates the engines, and then call start() and
 * run(); a test that needs its own waveform fills the engine's script after build(). Later
 * parameter changes need refresh() before the voice sees them. The ramp test needs no rig and
 * works on Voice::Ramp directly. Several tests also check that there was sound at all, because two
 * silent signals would agree.
 */
#include "engine/VoiceRig.h"

#include "mod/FilterParams.h"
#include "mod/FilterUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace vtl {
namespace {

using test::VoiceRig;

// Oscillator A plays a 64-sample script (left and right differ) fully into
// filter 1; filter 1 is a two-pole low pass, filter 2 a two-pole high pass.
// After the 48-sample attack the amplitude is 0.5 exactly.
class FilterRoutingTest : public ::testing::Test {
protected:
    // This is 64 chunks of 32 samples. It must stay a multiple of 32, because reference() appends
    // whole chunks and the tests index both outputs by the same sample.
    static constexpr int kSamples = 2048;

    void setUpRig(VoiceRig& rig, bool serial)
    {
        rig.set("env1_attack", 0.001f);
        rig.set("env1_sustain", 1.0f);
        rig.set("oscA_f1", 1.0f);
        rig.set("f1_type", 14.0f);
        rig.set("f1_cut", 700.0f);
        rig.set("f1_res", 0.4f);
        rig.set("f2_type", 16.0f);
        rig.set("f2_cut", 2500.0f);
        rig.set("filt_routing", serial ? 0.0f : 1.0f);
        // The engines can be reached only after build(), so the script is filled between build()
        // and start().
        rig.build();
        osc::test::ScriptEngine& e = rig.script(0);
        // Both channels repeat without a seam: 3 and 17 whole sine cycles on the left, one square
        // cycle on the right. Unequal channels also reveal a left-right mix-up.
        for (int i = 0; i < 64; ++i) {
            e.scriptL[i] = std::sin(2.0f * std::numbers::pi_v<float> * 3.0f * float(i) / 64.0f)
                + 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 17.0f * float(i) / 64.0f);
            e.scriptR[i] = i < 32 ? 0.8f : -0.8f;
        }
        e.scriptLength = 64;
        rig.start(60, 0.8f);
        rig.run(kSamples);
    }

    // The same input through stand-alone filters with the voice's parameters.
    void reference(const VoiceRig& rig, bool serial)
    {
        // Level 0.5 times centre pan: sqrt(2) x cos(pi/4) comes to 1, so the gain is 0.5 up to
        // float rounding.
        const float gain = 0.5f * std::numbers::sqrt2_v<float> * std::cos(std::numbers::pi_v<float> / 4.0f);
        filter::FilterUnit f1, f2;
        f1.prepare(48000.0, 32);
        f2.prepare(48000.0, 32);
        // Note 60 and velocity 0.8 must match the rig.start() call in setUpRig.
        filter::Params p1 = filter::makeParams(rig.ids.filter[0], rig.values.data(), 60.0f, 0.0f, 0.8f);
        filter::Params p2 = filter::makeParams(rig.ids.filter[1], rig.values.data(), 60.0f, 0.0f, 0.8f);
        const osc::test::ScriptEngine& e = const_cast<VoiceRig&>(rig).script(0);
        // Works in the same 32-sample pieces as the voice and reads the script from its first
        // sample, so both sides filter equal input block by block.
        for (int c = 0; c < kSamples; c += 32) {
            float l[32], r[32];
            for (int j = 0; j < 32; ++j) {
                l[j] = e.scriptL[(c + j) % 64] * gain;
                r[j] = e.scriptR[(c + j) % 64] * gain;
            }
            // process() works in place: with serial routing filter 2 takes filter 1's result,
            // otherwise refL and refR hold filter 1 alone.
            f1.process(p1, l, r, 32);
            if (serial)
                f2.process(p2, l, r, 32);
            refL.insert(refL.end(), l, l + 32);
            refR.insert(refR.end(), r, r + 32);
        }
    }

    // GoogleTest makes a new fixture object for each test, so these start empty; a second
    // reference() call in one test would append after the first.
    std::vector<float> refL, refR;
};

TEST_F(FilterRoutingTest, ParallelFiltersSendFilterOneToItsBus)
{
    VoiceRig rig;
    setUpRig(rig, false);
    reference(rig, false);
    double energy = 0.0;
    // The reference has no envelope, so the comparison starts at 64, past the 48-sample attack,
    // where the amplitude rests at 0.5.
    for (int j = 64; j < kSamples; ++j) {
        ASSERT_NEAR(rig.outL[11][size_t(j)], refL[size_t(j)] * 0.5f, 1e-6f) << j;
        ASSERT_NEAR(rig.outR[11][size_t(j)], refR[size_t(j)] * 0.5f, 1e-6f) << j;
        EXPECT_EQ(rig.outL[12][size_t(j)], 0.0f);
        EXPECT_EQ(rig.outL[0][size_t(j)], 0.0f); // direct level 0
        energy += double(refL[size_t(j)]) * refL[size_t(j)];
    }
    // Without this, a silent voice and a silent reference would pass.
    EXPECT_GT(energy, 1.0);
    EXPECT_EQ(rig.voice->filterPeak[1], 0.0f) << "filter 2 had no input";
    EXPECT_GT(rig.voice->filterMeter[0], 0.05f);
}

TEST_F(FilterRoutingTest, SerialFiltersAreHeardOnlyThroughFilterTwo)
{
    VoiceRig rig;
    setUpRig(rig, true);
    reference(rig, true);
    double serialEnergy = 0.0, diff = 0.0;
    // The same input with parallel routing, to show that serial routing changes the sound and not
    // merely the bus it lands on.
    VoiceRig parallel;
    setUpRig(parallel, false);
    for (int j = 64; j < kSamples; ++j) {
        ASSERT_NEAR(rig.outL[12][size_t(j)], refL[size_t(j)] * 0.5f, 1e-6f) << j;
        ASSERT_NEAR(rig.outR[12][size_t(j)], refR[size_t(j)] * 0.5f, 1e-6f) << j;
        EXPECT_EQ(rig.outL[11][size_t(j)], 0.0f);
        serialEnergy += double(refL[size_t(j)]) * refL[size_t(j)];
        // Summing both filter buses makes the comparison independent of which one carries the
        // sound.
        const float mix = rig.outL[11][size_t(j)] + rig.outL[12][size_t(j)];
        const float other = parallel.outL[11][size_t(j)] + parallel.outL[12][size_t(j)];
        diff += double(mix - other) * (mix - other);
    }
    EXPECT_GT(serialEnergy, 1e-3);
    EXPECT_GT(diff, 1e-2);
    EXPECT_EQ(rig.voice->filterMeter[0], 0.0f) << "filter 1's meter keeps its value";
}

// A filter that gets nothing keeps running while its tail is above 1e-6,
// then is skipped and its meter decays by 0.9 per call.
TEST(VoiceRenderTest, RampFillAndRetargetFollowTheLinearFormula)
{
    // (start, target) pairs: moving ramps and ramps that rest, among them at -0.
    const std::pair<float, float> ramps[] = {{0.0f, 1.0f},   {0.3f, 0.7f}, {1.0f, 1.0f}, {0.25f, 0.25f},
                                             {-0.0f, -0.0f}, {0.0f, 0.0f}, {0.6f, 0.0f}};
    // The counter is the number of steps already taken: 0 is a fresh ramp, 31 has one step left
    // and 32 has arrived. From 0.3 to 0.7 at counter 5, the first output is 0.3 + 0.4 x 6 / 32 =
    // 0.375.
    for (const auto& [start, target] : ramps)
        for (int counter : {0, 5, 31, 32}) {
            Voice::Ramp r;
            r.start = start;
            r.target = target;
            r.initialised = 1;
            std::array<float, Voice::kChunk> out{};
            r.fill(counter, out.data(), Voice::kChunk);
            for (int j = 0; j < Voice::kChunk; ++j) {
                // The cap holds the ramp at its last step: at counter 31 the first sample is step
                // 32, and so are the rest.
                const int done = std::min(counter + 1 + j, Voice::kChunk);
                const float want = start + (target - start) * float(done) / float(Voice::kChunk);
                // Compares bits, since == treats -0 and 0 as equal. The formula above must
                // therefore keep its order of operations, as another order can round differently.
                ASSERT_EQ(std::bit_cast<uint32_t>(out[size_t(j)]), std::bit_cast<uint32_t>(want))
                    << start << " " << target << " " << counter << " " << j;
            }
            // A ramp that holds v stays exactly as it is when retargeted to v.
            if (r.holds(target)) {
                // Retargets a copy, so that r is unchanged for the holds() check below.
                Voice::Ramp again = r;
                again.retarget(target, counter);
                EXPECT_EQ(std::bit_cast<uint32_t>(again.start), std::bit_cast<uint32_t>(r.start));
                EXPECT_EQ(std::bit_cast<uint32_t>(again.target), std::bit_cast<uint32_t>(r.target));
            }
            // A ramp resting at -0 does not count as holding: the formula gives -0 + 0 = 0 there,
            // so repeating the start value would write different bits.
            EXPECT_EQ(r.holds(target), start == target && !std::signbit(start)) << start << " " << target;
        }
}

TEST(VoiceRenderTest, SilentFiltersAreSkipped)
{
    VoiceRig rig;
    rig.set("oscA_f1", 1.0f);
    rig.set("f1_type", 14.0f);
    rig.set("f1_cut", 2000.0f);
    rig.set("filt_routing", 1.0f);
    rig.build();
    osc::test::ScriptEngine& e = rig.script(0);
    e.scriptLength = 64;
    for (int i = 0; i < 64; ++i)
        e.scriptL[i] = e.scriptR[i] = i < 32 ? 1.0f : -1.0f;
    rig.start();
    rig.run(640);
    EXPECT_GT(rig.voice->filterPeak[0], 0.01f);

    // set() changes the rig's values alone; refresh() copies them to where the voice reads them.
    // No rebuild takes place, so the filter's tail can ring out.
    rig.set("oscA_f1", 0.0f);
    rig.refresh();
    int skippedAt = -1;
    // Waits for a peak of exactly 0, the mark of a skipped filter, for at most 2000 x 32 = 64000
    // samples.
    for (int call = 0; call < 2000 && skippedAt < 0; ++call) {
        rig.run(32);
        if (rig.voice->filterPeak[0] == 0.0f)
            skippedAt = call;
    }
    // Fails at -1, when the filter was not skipped within the limit, and at 0, when the first call
    // already had no tail.
    ASSERT_GT(skippedAt, 0) << "the tail runs for a while";
    const float meter = rig.voice->filterMeter[0];
    // One chunk is one render call, hence a single factor of 0.9.
    rig.run(32);
    EXPECT_FLOAT_EQ(rig.voice->filterMeter[0], meter * 0.9f);
    EXPECT_EQ(rig.outL[11].back(), 0.0f);
}

// One blend-slot setup for oscillator A, whose slot 1 amount is 0.5 in each case, with the
// modulation its engine should have received.
struct BlendCase {
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    // Order in which the oscillators render. A source placed before A acts in the same chunk, a
    // later one acts a chunk late.
    std::array<int32_t, 8> order;
    float lfo3;
    bool fm;      // oscillator A receives a frequency input
    float first;  // A's FM ratio (or phase offset) on the first chunk's first sample
    float second; // ... on the second chunk
};

// Oscillator B's script is a constant 1, so its mono output is 1.
TEST(VoiceRenderTest, BlendSlotsReadEarlierOscillatorsNoiseAndLfos)
{
    // The expected ratio is 1 + 4 x amount x source: B's output of 1 gives 1 + 4 x 0.5 x 1 = 3. An
    // LFO value of 0.75 counts as 2 x 0.75 - 1 = 0.5, which gives 2. Cases without a usable source
    // expect ratio 1 and no frequency input.
    const BlendCase cases[] = {
        {"B rendered first",
         {{"oscB_on", 1}, {"oscA_b1Mode", 1}, {"oscA_b1Src", 1}},
         {1, 0, 2, 3, 4, 5, 6, 7},
         0.5f,
         true,
         1.0f + 4.0f * 0.5f,
         1.0f + 4.0f * 0.5f},
        {"B after A: the previous output",
         {{"oscB_on", 1}, {"oscA_b1Mode", 1}, {"oscA_b1Src", 1}},
         {0, 1, 2, 3, 4, 5, 6, 7},
         0.5f,
         true,
         1.0f,
         1.0f + 4.0f * 0.5f},
        {"itself", {{"oscA_b1Mode", 1}, {"oscA_b1Src", 0}}, {0, 1, 2, 3, 4, 5, 6, 7}, 0.5f, false, 1.0f, 1.0f},
        {"LFO 3", {{"oscA_b1Mode", 1}, {"oscA_b1Src", 12}}, {0, 1, 2, 3, 4, 5, 6, 7}, 0.75f, true, 2.0f, 2.0f},
        {"noise with both layers off",
         {{"oscA_b1Mode", 1}, {"oscA_b1Src", 8}},
         {0, 1, 2, 3, 4, 5, 6, 7},
         0.5f,
         false,
         1.0f,
         1.0f},
        {"source 20", {{"oscA_b1Mode", 1}, {"oscA_b1Src", 20}}, {0, 1, 2, 3, 4, 5, 6, 7}, 0.5f, false, 1.0f, 1.0f},
        {"mode off", {{"oscA_b1Mode", 0}, {"oscA_b1Src", 12}}, {0, 1, 2, 3, 4, 5, 6, 7}, 0.75f, false, 1.0f, 1.0f},
    };
    for (const BlendCase& c : cases) {
        VoiceRig rig;
        rig.set("oscA_b1", 0.5f);
        for (const auto& [id, v] : c.values)
            rig.set(id, v);
        rig.build();
        // refresh() does not touch these two context fields. They must be set before start(),
        // which already runs a control step.
        rig.ctx.oscOrder = c.order;
        rig.ctx.globalLfoValues[2] = c.lfo3;
        rig.start();
        // Two chunks, so that fm[32] is the first sample of the second one.
        rig.run(64);
        const osc::test::ScriptEngine& a = rig.script(0);
        EXPECT_EQ(a.hadFm, c.fm) << c.name;
        EXPECT_FLOAT_EQ(a.fm[0], c.first) << c.name;
        EXPECT_FLOAT_EQ(a.fm[32], c.second) << c.name;
    }
}

TEST(VoiceRenderTest, NoiseBlendSourceIsTheFirstLayerThatIsOn)
{
    VoiceRig rig;
    rig.set("oscA_b1", 0.25f);
    rig.set("oscA_b1Mode", 4.0f); // phase distortion: offset 0.5 x amount x source
    rig.set("oscA_b1Src", 8.0f);
    rig.set("noise2_on", 1.0f);
    rig.build();
    rig.start();
    rig.run(32);
    const osc::test::ScriptEngine& a = rig.script(0);
    double energy = 0.0;
    for (int j = 0; j < 32; ++j) {
        // The factor is 0.5 x 0.25 = 0.125, and the source is layer 2 because layer 1 is off.
        EXPECT_FLOAT_EQ(a.pm[j], 0.125f * rig.voice->noiseMono[1][j]);
        EXPECT_FLOAT_EQ(rig.voice->noiseMono[1][j], 0.5f * (rig.voice->noiseLeft[1][j] + rig.voice->noiseRight[1][j]));
        EXPECT_EQ(rig.voice->noiseMono[0][j], 0.0f);
        energy += double(a.pm[j]) * a.pm[j];
    }
    EXPECT_GT(energy, 0.0);
}

// Non-finite engine output is silenced by the oscillator; a NaN from the
// engine never reaches the buses or the filters.
TEST(VoiceRenderTest, OutputStaysFiniteWithBadValues)
{
    VoiceRig rig;
    rig.set("oscA_f1", 0.5f);
    rig.set("oscA_f2", 0.5f);
    rig.set("oscA_level", 1.0f);
    rig.set("f1_res", 1.0f);
    rig.set("f1_drive", 1.0f);
    rig.set("filt_routing", 1.0f);
    rig.build();
    osc::test::ScriptEngine& e = rig.script(0);
    e.scriptLength = 2;
    e.scriptL[0] = std::numeric_limits<float>::quiet_NaN();
    e.scriptR[1] = std::numeric_limits<float>::infinity();
    // This value is finite, so a check for NaN and infinity lets it through, yet its square is
    // beyond the float range.
    e.scriptL[1] = 1e30f;
    rig.start();
    // Written to the modulated values after start(), so the NaNs arrive in the control steps of
    // run() while the base values stay finite.
    rig.module[size_t(rig.at("oscA_pan"))] = std::numeric_limits<float>::quiet_NaN();
    rig.module[size_t(rig.at("oscA_semi"))] = std::numeric_limits<float>::quiet_NaN();
    rig.run(1024);
    for (int b = 0; b < VoiceRig::kBuses; ++b)
        for (float v : rig.outL[size_t(b)])
            ASSERT_TRUE(std::isfinite(v)) << "bus " << b;
}

// A patch given as changes to the defaults, with the buses it should reach. The list is a minimum:
// a further bus may sound if the voice marks it.
struct BusCase {
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    std::vector<int> heard; // buses that must carry sound
};

// The engine clears only the buses a voice marks as written: every bus a
// render call leaves with a sound in it must be marked.
TEST(VoiceRenderTest, WrittenBusesCoverEveryBusWithSound)
{
    // The defaults leave oscillator A on and heard on bus 0. A full send to filter 1 takes the
    // direct level to 0, so the serial case lists filter 2 alone.
    const BusCase cases[] = {
        {"oscillator A", {}, {0}},
        {"oscillator B alone", {{"oscA_on", 0.0f}, {"oscB_on", 1.0f}}, {1}},
        {"sub", {{"oscA_sub", 0.7f}}, {0, graph::Sub}},
        {"sends into parallel filters",
         {{"oscA_f1", 0.5f},
          {"oscA_f2", 0.5f},
          {"f1_type", 14.0f},
          {"f2_type", 16.0f},
          {"f2_cut", 300.0f},
          {"filt_routing", 1.0f}},
         {0, graph::Filter1, graph::Filter2}},
        {"serial filters", {{"oscA_f1", 1.0f}, {"f1_type", 14.0f}, {"filt_routing", 0.0f}}, {graph::Filter2}},
        {"sub into filter 1", {{"oscA_sub", 0.7f}, {"f1_sendSub", 1.0f}, {"filt_routing", 1.0f}}, {0, graph::Filter1}},
        {"noise layers", {{"noise1_on", 1.0f}, {"noise2_on", 1.0f}, {"noise1_f1", 0.5f}}, {0}},
    };
    for (const BusCase& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRig rig;
        for (const auto& [id, v] : c.values)
            rig.set(id, v);
        rig.build();
        for (int k = 0; k < 2; ++k) {
            osc::test::ScriptEngine& e = rig.script(k);
            // A square wave replaces the constant 1, because a high pass lets a steady level die
            // away.
            e.scriptLength = 64;
            for (int i = 0; i < 64; ++i)
                e.scriptL[i] = e.scriptR[i] = i < 32 ? 0.5f : -0.5f;
        }
        rig.start();
        std::array<bool, VoiceRig::kBuses> sounded{};
        // Goes chunk by chunk because run() clears the bus buffers at each chunk start, so a
        // longer run would hide the earlier chunks.
        for (int chunk = 0; chunk < 64; ++chunk) {
            rig.run(VoiceRig::kChunk); // one render call
            for (int b = 0; b < VoiceRig::kBuses; ++b) {
                bool sound = false;
                for (int j = 0; j < VoiceRig::kChunk; ++j)
                    sound = sound || rig.busL[b][j] != 0.0f || rig.busR[b][j] != 0.0f;
                sounded[size_t(b)] = sounded[size_t(b)] || sound;
                // A one-way check: a marked bus may be silent, but a bus with sound must have bit
                // b set.
                ASSERT_TRUE(!sound || (rig.voice->writtenBuses & (1u << b))) << "bus " << b << ", chunk " << chunk;
            }
        }
        // Shows that each setup made sound where intended; without it the mask check could pass on
        // silence.
        for (int b : c.heard)
            EXPECT_TRUE(sounded[size_t(b)]) << "bus " << b;
    }
}

} // namespace
} // namespace vtl
