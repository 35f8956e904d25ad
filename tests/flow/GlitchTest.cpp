/*
 * Checks when the glitch module starts steps, which effect it picks and how it mixes, against
 * values worked out apart from it: draws read from a fixture file, one-pole envelopes in double
 * and step positions in samples. runSteps() moves a rig one frame at a time and logs each new
 * step, which the grid tests compare with the draws from fixture(). Settings changed between two
 * runs take effect at the sample where the output then ends, so the order of calls in a test is
 * part of what it checks.
 */
#include "flow/Glitch.h"
#include "common/AllocationCounter.h"
#include "common/BuildPaths.h"
#include "core/Rng.h"
#include "flow/GlitchImpl.h"
#include "flow/GlitchRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace vtl::flow {
namespace {

using namespace glitch;
using test::glitchCoef;
using test::GlitchRig;

// The draws of one grid step, from tools/make_glitch_fixture.py.
struct StepDraws {
    uint64_t r = 0;
    // u[0] is compared with the fire probability and u[4] scales the delay of a free trigger.
    float u[5] = {};
    uint64_t d[3] = {};
};

struct Fixture {
    // With a seed the draws depend only on this key, so they come back every loop; without one
    // they follow the step count.
    std::map<std::tuple<int, int, int>, StepDraws> seeded; // (seed, slot, loop position)
    std::vector<StepDraws> running;                        // by step
};

const Fixture& fixture()
{
    // The file is parsed on the first call only; later calls return the same object, so references
    // into it stay valid for the whole test run.
    static const Fixture f = [] {
        Fixture out;
        std::ifstream file(std::string(vtl::paths::testDataDir()) + "/glitch_steps.txt");
        std::string line;
        auto readDraws = [](std::istringstream& in) {
            StepDraws d;
            std::string w;
            in >> w;
            d.r = std::stoull(w, nullptr, 16);
            for (float& u : d.u) {
                in >> w;
                // strtof rounds once, straight to float, so the value can be compared with a float
                // probability without a second rounding.
                u = std::strtof(w.c_str(), nullptr);
            }
            for (uint64_t& x : d.d) {
                in >> w;
                x = std::stoull(w, nullptr, 16);
            }
            return d;
        };
        while (std::getline(file, line)) {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "seeded") {
                int seed = 0, slot = 0, pos = 0;
                in >> seed >> slot >> pos;
                out.seeded[{seed, slot, pos}] = readDraws(in);
            } else if (kind == "running") {
                int k = 0;
                in >> k;
                // The number just read only moves the stream on; the index of an entry is the
                // order of its line among the "running" lines.
                out.running.push_back(readDraws(in));
            }
        }
        return out;
    }();
    return f;
}

// Effect chosen by a fire drawn by chance: enabled[(d6 >> 33) mod n].
int chosenEffect(const StepDraws& d, const std::vector<int>& enabled)
{
    // The shift leaves the upper 31 bits. With three effects enabled a shifted value of 7 gives 7
    // mod 3 = 1, the second one, so the list must be in the order in which the module counts its
    // effects, and never empty.
    return enabled[size_t((d.d[0] >> 33) % enabled.size())];
}

// Depends on the index alone, so a replay from sample 0 meets the same input.
std::pair<float, float> seededNoise(size_t i)
{
    Rng r(i + 17);
    return {r.bipolar() * 0.5f, r.bipolar() * 0.5f};
}

// One entry per new grid step: its sample, whether it fired and the effect in progress.
struct StepLog {
    long sample = 0;
    bool fired = false;
    // When the step did not fire, this can still be an earlier event that is playing on; -1 means
    // none.
    int effect = -1;
    int loopStep = 0;
    int slotAfter = 0; // playingSlot on the sample after the step
};

// Single frames tie a change of the counters to one exact sample; a larger block would only show
// that a step fell somewhere inside it.
std::vector<StepLog> runSteps(GlitchRig& rig, int samples)
{
    std::vector<StepLog> log;
    for (int i = 0; i < samples; ++i) {
        const int steps = rig.glitch.stepCount;
        const int fires = rig.glitch.fireCount;
        rig.run(1, 1);
        // Size minus 2 is the index of the sample before this one. After a step at 6000 the next
        // frame makes the size 6002, so the slot is read again at 6001. This comes before the push
        // below, while back() is still the earlier step.
        if (!log.empty() && long(rig.outL.size()) - 2 == log.back().sample)
            log.back().slotAfter = rig.glitch.playingSlot;
        if (rig.glitch.stepCount != steps)
            log.push_back({long(rig.outL.size()) - 1, rig.glitch.fireCount != fires, rig.glitch.playingEffect,
                           rig.glitch.loopStep, rig.glitch.playingSlot});
    }
    return log;
}

TEST(GlitchMix, BypassPassesBuffersUntouchedAndKeepsCounting)
{
    // 28000 samples cover the four runs below: 5000 + 3000 + 12000 + 8000.
    GlitchRig rig;
    rig.at(On) = 0.0f;
    rig.input(28000, seededNoise);
    rig.run(5000);
    EXPECT_EQ(0, std::memcmp(rig.outL.data(), rig.inL.data(), 5000 * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(rig.outR.data(), rig.inR.data(), 5000 * sizeof(float)));
    EXPECT_EQ(rig.state().written, 0);
    EXPECT_EQ(rig.state().processedFrames, 5000);

    // On for a while, then off: once the level has faded out (20 ms
    // smoothing: below 1e-5 after about 11000 samples) the module is
    // bypassed again and records nothing.
    rig.at(On) = 1.0f;
    rig.run(3000);
    EXPECT_EQ(rig.state().written, 3000);
    rig.at(On) = 0.0f;
    rig.run(12000);
    // From full level a 20 ms decay, 960 samples at 48 kHz, needs 960 * ln(1e5), about 11050
    // samples, to fall to 1e-5. Recording therefore stops inside the 12000 samples just run.
    const int64_t written = rig.state().written;
    EXPECT_GT(written, 3000 + 10000);
    EXPECT_LT(written, 3000 + 12000);
    rig.run(8000);
    EXPECT_EQ(rig.state().written, written);
    EXPECT_EQ(rig.state().processedFrames, 28000);
    // 20000 is the length of the first three runs, so this compares only the stretch after the
    // fade-out.
    EXPECT_EQ(0, std::memcmp(rig.outL.data() + 20000, rig.inL.data() + 20000, 8000 * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(rig.outR.data() + 20000, rig.inR.data() + 20000, 8000 * sizeof(float)));
}

// A dropped fire on the first loud sample makes the output dry * (1 - env * level):
// the event envelope (3 ms) and the module level (20 ms) computed here on their own.
TEST(GlitchMix, LevelStartsAtTheMixAfterConstructionAndFadesInAfterBypass)
{
    const double a3 = glitchCoef(0.003);
    const double a20 = glitchCoef(0.02);
    for (const bool afterBypass : {false, true}) {
        SCOPED_TRACE(afterBypass ? "after bypass" : "after construction");
        GlitchRig rig;
        rig.only(Gate);
        rig.at(Mix) = 50.0f;
        rig.at(Chance) = 99.0f;
        rig.at(Chaos) = 100.0f; // every allowed step fires
        rig.at(Drop) = 100.0f;
        rig.input(4000, [](size_t) { return std::pair{0.5f, -0.25f}; });
        const int start = afterBypass ? 100 : 0;
        if (afterBypass) {
            rig.at(On) = 0.0f;
            rig.run(start);
            rig.at(On) = 1.0f;
        }
        // Shorter than one step of 6000, so a single fire shapes the whole stretch.
        rig.run(2000);
        ASSERT_EQ(rig.glitch.fireCount, 1);
        double env = 0.0;
        // The one difference between the two cases: a new module starts at its mix of 50 %, one
        // coming out of bypass climbs from 0.
        double level = afterBypass ? 0.0 : 0.5;
        for (int n = 0; n < 2000; ++n) {
            // Both values move before they are used, so sample 0 already shows one step of each.
            // After construction that is 1 - 0.00692 * 0.5, about 0.9965; after bypass it is still
            // almost 1.
            env += a3 * (1.0 - env);
            level += a20 * (0.5 - level);
            const double expect = 1.0 - env * level;
            // Dividing by the constant input leaves the gain, which has to be the same in both
            // channels.
            ASSERT_NEAR(rig.outL[size_t(start + n)] / 0.5, expect, 2e-5) << n;
            ASSERT_NEAR(rig.outR[size_t(start + n)] / -0.25, expect, 2e-5) << n;
        }
    }
}

TEST(GlitchMix, NothingFiresWithoutEffectsOrOdds)
{
    struct Case {
        const char* name;
        bool effects;
        float chance, chaos, streak;
    };
    for (const Case& c :
         {Case{"no effect on", false, 99.0f, 100.0f, 100.0f}, Case{"no odds", true, 0.0f, 0.0f, 0.0f}}) {
        // Each case takes away one condition and leaves the other: full odds with nothing to play,
        // then every effect on with zero odds.
        SCOPED_TRACE(c.name);
        GlitchRig rig;
        for (int e = 0; e < Glitch::kEffects; ++e)
            rig.at(FirstSwitch + e) = c.effects ? 1.0f : 0.0f;
        rig.at(Chance) = c.chance;
        rig.at(Chaos) = c.chaos;
        rig.at(Streak) = c.streak;
        rig.input(60000, seededNoise);
        rig.run(60000);
        EXPECT_EQ(rig.glitch.fireCount, 0);
        // Proves that the clock ran, since without steps the absence of fires would mean nothing.
        EXPECT_GE(rig.glitch.stepCount, 9);
        // The module is on here, so this asks for an exact dry path, bit for bit, not just a close
        // one.
        EXPECT_EQ(0, std::memcmp(rig.outL.data(), rig.inL.data(), 60000 * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(rig.outR.data(), rig.inR.data(), 60000 * sizeof(float)));
    }
}

TEST(GlitchGrid, QuarterQuantiseOnSixteenthsFiresEveryFourthStep)
{
    GlitchRig rig;
    rig.only(Gate);
    rig.at(Chance) = 99.0f;
    rig.at(Chaos) = 100.0f;
    rig.at(Quant) = 0.0f; // "1/4"
    rig.input(13 * GlitchRig::kStep, [](size_t) { return std::pair{0.3f, 0.3f}; });
    const std::vector<StepLog> log = runSteps(rig, 13 * GlitchRig::kStep);
    // Thirteen steps take in the fires at 0, 4, 8 and 12, the last at sample 72000.
    ASSERT_EQ(log.size(), 13u);
    for (size_t k = 0; k < log.size(); ++k) {
        EXPECT_EQ(log[k].sample, long(k) * GlitchRig::kStep) << k;
        EXPECT_EQ(log[k].fired, k % 4 == 0) << k;
    }
}

// Chain [0, 3] over a loop of 4: the decision of each step uses the slot in
// force on its sample, the chain moving after steps 4, 8 and 12.
TEST(GlitchGrid, SeededStepsRepeatEveryLoopPerSlotAndTheChainMoves)
{
    const std::vector<int> liveFx = {TapeStop, Gate, Crush};
    const std::vector<int> slotFx = {Gate, Freeze};
    for (const bool slotStored : {true, false}) {
        SCOPED_TRACE(slotStored ? "slot 3 stored" : "slot 3 with 82 values");
        GlitchRig rig;
        rig.only(-1);
        for (int e : liveFx)
            rig.at(FirstSwitch + e) = 1.0f;
        rig.at(Chance) = 50.0f;
        rig.at(Loop) = 1.0f; // "4"
        rig.at(Seed) = 5.0f;
        // Copied after the live values are set, so the slot differs only in what is changed below.
        std::vector<float> stored = rig.values;
        for (int e = 0; e < Glitch::kEffects; ++e)
            stored[size_t(FirstSwitch + e)] = 0.0f;
        for (int e : slotFx)
            stored[size_t(FirstSwitch + e)] = 1.0f;
        stored[Chance] = 70.0f;
        stored[On] = 0.0f; // "on" and "mix" always come from the live values
        stored[Mix] = 0.0f;
        // One value too few makes the slot count as not stored: the live values apply, but the
        // slot number still selects the draws.
        if (!slotStored)
            stored.pop_back();
        rig.data.slots[3].knobs = stored;
        rig.data.chain = {0, 3};
        rig.input(16 * GlitchRig::kStep, [](size_t) { return std::pair{0.25f, 0.25f}; });
        const std::vector<StepLog> log = runSteps(rig, 16 * GlitchRig::kStep);
        ASSERT_EQ(log.size(), 16u);

        for (int k = 0; k < 16; ++k) {
            SCOPED_TRACE(k);
            // Steps 0 to 4 use slot 0, 5 to 8 slot 3, 9 to 12 slot 0 and 13 to 15 slot 3. Step 4
            // still decides with slot 0 because the chain moves only after the decision.
            const int slot = k == 0 ? 0 : ((k - 1) / 4) % 2 == 0 ? 0 : 3;
            const bool slotValues = slot == 3 && slotStored;
            const StepDraws& d = fixture().seeded.at({5, slot, k % 4});
            const float prob = (slotValues ? 70.0f : 50.0f) * 0.01f;
            EXPECT_EQ(log[size_t(k)].loopStep, k % 4);
            // The comparison is strict: a draw equal to the probability does not fire.
            EXPECT_EQ(log[size_t(k)].fired, prob > d.u[0]);
            if (prob > d.u[0]) {
                EXPECT_EQ(log[size_t(k)].effect, chosenEffect(d, slotValues ? slotFx : liveFx));
            }
            // The slot changes one sample after each loop start except the first, so step 4
            // reports slot 3 as the next.
            const bool moves = k % 4 == 0 && k > 0;
            const int slotNext = moves ? (slot == 0 ? 3 : 0) : slot;
            EXPECT_EQ(log[size_t(k)].slotAfter, slotNext);
        }
        EXPECT_EQ(rig.glitch.loopLength, 4);
    }
}

TEST(GlitchGrid, RunningPatternFollowsItsGeneratorAndReplaysAfterReset)
{
    GlitchRig rig;
    const std::vector<int> fx = {Repeat, Reverse, Gate, Pitch};
    rig.only(-1);
    for (int e : fx)
        rig.at(FirstSwitch + e) = 1.0f;
    rig.at(Chance) = 60.0f;
    // An event that outlasted its length could get in the way of the next step, and the draws
    // alone would no longer decide each fire.
    rig.at(Rel) = 1.0f; // "Now": every event ends at its length
    rig.input(12 * GlitchRig::kStep, seededNoise);
    const std::vector<StepLog> first = runSteps(rig, 12 * GlitchRig::kStep);
    ASSERT_EQ(first.size(), 12u);
    for (size_t k = 0; k < first.size(); ++k) {
        const StepDraws& d = fixture().running[k];
        EXPECT_EQ(first[k].fired, 0.6f > d.u[0]) << k;
        if (first[k].fired) {
            EXPECT_EQ(first[k].effect, chosenEffect(d, fx)) << k;
        }
    }
    // The running pattern does not follow the loop of 8.
    bool differs = false;
    // Twelve steps hold only four pairs that lie 8 apart; one difference among them is enough.
    for (size_t k = 0; k < 4; ++k)
        differs = differs || first[k].fired != first[k + 8].fired || first[k].effect != first[k + 8].effect;
    EXPECT_TRUE(differs);

    rig.glitch.reset();
    // An empty output makes the rig read its input from sample 0 again, so both passes hear the
    // same noise.
    rig.outL.clear();
    rig.outR.clear();
    const std::vector<StepLog> second = runSteps(rig, 12 * GlitchRig::kStep);
    ASSERT_EQ(second.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(second[k].sample, first[k].sample) << k;
        EXPECT_EQ(second[k].fired, first[k].fired) << k;
        EXPECT_EQ(second[k].effect, first[k].effect) << k;
    }
}

// Restarted, a module that played gives the same input the same output as a
// new one, for every effect, with Bend's warble (reset alone keeps the
// scatter generator, the phases and the last effect).
TEST(GlitchGrid, RestartPlaysAsANewModule)
{
    for (int effect = 0; effect < Glitch::kEffects; ++effect) {
        SCOPED_TRACE(effect);
        GlitchRig rig;
        rig.only(effect);
        rig.at(Chance) = 100.0f;
        rig.at(Bend) = 60.0f;
        rig.input(8 * GlitchRig::kStep, seededNoise);
        rig.run(8 * GlitchRig::kStep);
        // Copies, because the rig's own buffers are cleared before the second pass. The comparison
        // below is exact, so any state that survives restart() and reaches the output fails it.
        const std::vector<float> firstL = rig.outL, firstR = rig.outR;
        rig.glitch.restart();
        rig.outL.clear();
        rig.outR.clear();
        rig.run(8 * GlitchRig::kStep);
        EXPECT_EQ(rig.outL, firstL);
        EXPECT_EQ(rig.outR, firstR);
    }
}

TEST(GlitchClock, FreeClockRestartsOnTheFirstLoudSampleAfterSilence)
{
    // Sample 39634 is about 6.6 steps in, so a step starting exactly there can only come from the
    // restart and not from the regular grid.
    const long loud = 9600 + 28800 + 1234; // 0.2 s sound, 0.6 s silence
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "Sync" : "Free");
        GlitchRig rig;
        rig.only(Gate);
        rig.at(Clock) = sync ? 1.0f : 0.0f;
        rig.at(Chance) = 0.0f;
        rig.time.playing = sync;
        rig.input(size_t(loud) + 4000, [&](size_t i) {
            return i < 9600 || long(i) >= loud ? std::pair{0.3f, 0.3f} : std::pair{0.0f, 0.0f};
        });
        rig.run(int(loud));
        const int steps = rig.glitch.stepCount;
        rig.run(1, 1);
        if (sync) {
            EXPECT_EQ(rig.glitch.stepCount, steps); // mid-step on the host grid
        } else {
            EXPECT_EQ(rig.glitch.stepCount, steps + 1);
            EXPECT_EQ(rig.glitch.loopStep, 0);
            // The next step comes one step length later.
            rig.run(GlitchRig::kStep - 1, 1);
            // 5999 more samples end just before the next step; the one after completes the 6000.
            // The loud input ends 4000 samples after the restart, and the clock runs on through
            // the zeros that the rig appends.
            EXPECT_EQ(rig.glitch.stepCount, steps + 1);
            rig.run(1, 1);
            EXPECT_EQ(rig.glitch.stepCount, steps + 2);
            EXPECT_EQ(rig.glitch.loopStep, 1);
        }
    }
}

TEST(GlitchClock, StoppedHostStartsNoStepAndEndsTheEvent)
{
    GlitchRig rig;
    rig.only(Gate);
    rig.at(Clock) = 1.0f;
    rig.at(Chance) = 99.0f;
    rig.at(Chaos) = 100.0f;
    // Eight steps are 48000 samples, so an event that ends within 2000 samples of the stop was
    // ended by the stop and not by its length.
    rig.at(Hold) = 5.0f; // 8 steps
    rig.input(100000, [](size_t) { return std::pair{0.3f, 0.3f}; });
    rig.run(48000);
    EXPECT_EQ(rig.glitch.stepCount, 0);
    EXPECT_EQ(rig.glitch.fireCount, 0);

    rig.time.playing = true;
    // The rig moves the position only while playing, so the host starts from where it stood, and
    // 1000 samples are too short for a second step.
    rig.run(1000);
    EXPECT_EQ(rig.glitch.fireCount, 1);
    EXPECT_EQ(rig.glitch.playingEffect, Gate);
    const int steps = rig.glitch.stepCount;
    rig.time.playing = false;
    rig.run(2000); // released: the envelope is below 1e-4 after about 28 ms
    EXPECT_EQ(rig.glitch.playingEffect, -1);
    // More than three steps long, so a clock still running would show in the count.
    rig.run(20000);
    EXPECT_EQ(rig.glitch.stepCount, steps);
    EXPECT_EQ(rig.glitch.fireCount, 1);
}

TEST(GlitchClock, FullSwingStartsOddStepsHalfAStepLate)
{
    GlitchRig rig;
    rig.at(Chance) = 0.0f;
    rig.at(Swing) = 100.0f;
    rig.input(8 * GlitchRig::kStep, [](size_t) { return std::pair{0.3f, 0.3f}; });
    const std::vector<StepLog> log = runSteps(rig, 8 * GlitchRig::kStep);
    ASSERT_EQ(log.size(), 8u);
    // Step 1 is due at 9000, step 2 at 12000 and step 3 at 21000: even steps keep their place. One
    // sample of tolerance allows for rounding.
    for (size_t k = 0; k < log.size(); ++k)
        EXPECT_NEAR(double(log[k].sample), double(k) * GlitchRig::kStep + (k % 2 ? 3000.0 : 0.0), 1.0) << k;
}

// "Trig" Free: the start waits (int)(main step x u5 / 4) samples, dry meanwhile.
TEST(GlitchClock, FreeTriggerDelaysTheStartWithDryOutput)
{
    GlitchRig rig;
    rig.only(Gate);
    rig.knob(Gate, 5) = 1.0f; // "Gate Trig" Free
    rig.at(Chance) = 99.0f;
    rig.at(Seed) = 5.0f;
    rig.at(Drop) = 100.0f;
    const StepDraws& d = fixture().seeded.at({5, 0, 0});
    // Checks the fixture itself: at a chance of 99 the first step fires only if its draw is below
    // 0.99.
    ASSERT_GT(0.99f, d.u[0]);
    // The cast drops the fraction. A draw of 0.5 would give 6000 * 0.5 / 4 = 750 samples, and the
    // delay cannot exceed a quarter step, 1500.
    const long delay = long(double(GlitchRig::kStep) * double(d.u[4]) * 0.25);
    // With a delay of 0 the loop over the dry samples would check nothing.
    ASSERT_GT(delay, 0);
    ASSERT_LE(delay, GlitchRig::kStep / 4);
    rig.input(4000, [](size_t) { return std::pair{0.5f, 0.5f}; });
    rig.run(4000);
    EXPECT_EQ(rig.glitch.fireCount, 1);
    for (long i = 0; i < delay; ++i)
        ASSERT_EQ(rig.outL[size_t(i)], 0.5f) << i;
    EXPECT_LT(rig.outL[size_t(delay)], 0.5f);
    EXPECT_EQ(rig.state().eventStart, delay - 1);
}

TEST(GlitchTime, StepsAndSmoothScale)
{
    const float steps[9] = {0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
    for (int k = 0; k <= 8; ++k)
        EXPECT_FLOAT_EQ(timeFactor(float(k) / 8.0f, false), steps[k]) << k;
    EXPECT_FLOAT_EQ(timeFactor(0.0f, false), 0.25f);
    EXPECT_FLOAT_EQ(timeFactor(0.5f, false), 1.0f);
    EXPECT_FLOAT_EQ(timeFactor(1.0f, false), 4.0f);
    EXPECT_FLOAT_EQ(timeFactor(0.0625f, false), 1.0f / 3.0f); // 0.5 rounds away from zero
    // The smooth scale is 2^(4t - 2), which meets the stepped one at 0, 0.5 and 1; at 0.73 it
    // gives 2^0.92, about 1.89.
    for (const float t : {0.0f, 0.1f, 0.5f, 0.73f, 1.0f})
        EXPECT_NEAR(timeFactor(t, true), std::pow(2.0, (double(t) - 0.5) * 4.0), 1e-6) << t;
    // NaN counts as the low end of the range and a value above 1 as the top.
    EXPECT_FLOAT_EQ(timeFactor(std::nanf(""), true), 0.25f);
    EXPECT_FLOAT_EQ(timeFactor(7.0f, false), 4.0f);
}

TEST(GlitchRealtime, ProcessNeitherAllocatesNorLocks)
{
    for (int e = 0; e < Glitch::kEffects; ++e) {
        GlitchRig rig;
        rig.only(e);
        rig.at(Chance) = 99.0f;
        rig.at(Chaos) = 100.0f;
        rig.at(Clock) = e % 2 ? 1.0f : 0.0f;
        rig.time.playing = true;
        rig.data.chain = {0, 1};
        rig.data.slots[1].knobs = rig.values;
        rig.input(48000, seededNoise);
        // These buffers and the rig are built before the scope opens, so their allocations are not
        // counted. The loop calls process() directly because the rig's run() grows its vectors.
        std::vector<float> l(rig.inL), r(rig.inR);
        test::AllocationScope scope;
        for (int i = 0; i + 32 <= 48000; i += 32)
            rig.glitch.process(rig.values.data(), rig.data, l.data() + i, r.data() + i, 32, rig.time);
        EXPECT_EQ(scope.count(), 0u) << e;
        EXPECT_EQ(scope.locks(), 0u) << e;
        // Without a fire the counts above would say nothing about the code that plays the effect.
        EXPECT_GT(rig.glitch.fireCount, 0) << e;
    }
}

} // namespace
} // namespace vtl::flow
