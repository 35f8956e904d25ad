/*
 * Runs each of the eight glitch effects on a known input through GlitchRig and compares the
 * recorded output with values worked out here. cases() pairs an input and a knob setup with a
 * check; the Renderers test primes the history, lets the effect fire once and passes the check the
 * index of the fire sample. Cases marked stepByStep go to the function of that name instead, which
 * advances one sample at a time and reads the module's state in between. Many expected values pass
 * through mixed(), because the envelope still lets dry signal through early in an event.
 */
#include "common/TestConstants.h"
#include "core/Rng.h"
#include "flow/Glitch.h"
#include "flow/GlitchImpl.h"
#include "flow/GlitchRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <vector>

namespace vtl::flow {
namespace {

using namespace glitch;
using test::GlitchRig;

// Also the index at which the effect has to fire: with steps of 6000 samples, sample 12000.
constexpr long kPrime = 2 * GlitchRig::kStep; // history recorded before the fire
using vtl::test::kPi;

// Seeds a fresh generator from the index and the channel, so a sample can be computed alone, in
// any order, with the same result: sample 3 uses seed 107 on the left and 108 on the right. A
// channel beyond 1 would repeat the seeds of the next sample.
float noiseAt(size_t i, int channel)
{
    Rng r(i * 2 + size_t(channel) + 101);
    return r.bipolar() * 0.5f;
}

// The event envelope n samples after the fire sample (3 ms rise), in double.
double envAt(long n)
{
    // Each sample closes a fixed share c of the distance left to 1, so (1 - c)^(n + 1) remains.
    // The exponent is n + 1 because the fire sample, n = 0, already takes the first step.
    return 1.0 - std::pow(1.0 - test::glitchCoef(0.003), double(n + 1));
}

// What the module outputs for `wet` n samples into an event: dry + (wet - dry) x envelope.
double mixed(double dry, double wet, long n)
{
    return dry + (wet - dry) * envAt(n);
}

// |X(f)| of x[from, from + n) by a direct DFT.
double dftMagnitude(const std::vector<float>& x, size_t from, size_t n, double hz, double rate)
{
    // Needs from + n samples in x. No window is applied, so a tone should fit a whole number of
    // cycles into n; a sine of amplitude A then gives A x n / 2.
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += double(x[from + i]) * std::polar(1.0, -2.0 * kPi * hz * double(i) / rate);
    return std::abs(sum);
}

// One row of the Renderers test. input is called with an index counted from the start of the run,
// not from the fire, and setup may be null. When stepByStep is set, check is null and is not
// called; the function stepByStep then chooses its branch by how name begins, so renaming such a
// case changes what is tested.
struct Case {
    const char* name;
    int effect;
    std::function<std::pair<float, float>(size_t)> input;
    std::function<void(GlitchRig&)> setup;
    int samples; // after the fire
    bool stepByStep;
    std::function<void(GlitchRig&, long fire)> check;
};

// Records for `samples` frames, one at a time, what `watch` returns.
template <typename T, typename F>
std::vector<T> watch(GlitchRig& rig, int samples, F f)
{
    // Entry i holds the state after i + 1 samples of this call.
    std::vector<T> out;
    for (int i = 0; i < samples; ++i) {
        rig.run(1, 1);
        out.push_back(f(rig));
    }
    return out;
}

std::pair<float, float> dc(size_t)
{
    return {0.5f, 0.5f};
}

std::pair<float, float> noise(size_t i)
{
    return {noiseAt(i, 0), noiseAt(i, 1)};
}

// On a straight line a value reveals the position it was read from, even between two samples. The
// slopes differ in size and sign, so swapped channels would show as well.
std::pair<float, float> ramp(size_t i)
{
    return {0.01f + float(i) * 2e-5f, -0.01f - float(i) * 1e-5f};
}

// Each case: the effect fires alone at the third step (seed 5), after two
// steps with every effect off that fill the history.
std::vector<Case> cases()
{
    std::vector<Case> c;

    // The segment is recorded during the first 1500 samples, so comparison starts with the pass
    // after it: in pass 2, j = 50, output f + 3050 must carry input f + 50. The 50 samples at
    // either end of a pass, next to the seams, are left out.
    c.push_back({"Repeat replays one captured segment unchanged", Repeat, noise, nullptr, 6000, false,
                 [](GlitchRig& rig, long f) {
                     ASSERT_EQ(rig.state().repeatLength, 1500); // 2^-2 of a 6000-sample step
                     for (int pass = 1; pass <= 2; ++pass)
                         for (long j = 50; j < 1450; ++j)
                             ASSERT_NEAR(
                                 rig.outL[size_t(f + 1500 * pass + j)],
                                 mixed(rig.inL[size_t(f + 1500 * pass + j)], rig.inL[size_t(f + j)], 1500 * pass + j),
                                 1e-5)
                                 << pass << " " << j;
                 }});

    c.push_back({"Repeat at full speed halves each pass down to 16 samples", Repeat, noise,
                 [](GlitchRig& rig) { rig.knob(Repeat, 1) = 100.0f; }, 6000, true, nullptr});

    for (const bool snap : {true, false})
        c.push_back({snap ? "Reverse with full snap replays one pass" : "Reverse without snap steps back a pass",
                     Reverse, noise,
                     [snap](GlitchRig& rig) {
                         rig.knob(Reverse, 0) = 5.0f; // passes of 600 samples
                         rig.knob(Reverse, 3) = snap ? 100.0f : 0.0f;
                         rig.at(Hold) = 1.0f; // 2 steps, so 9 passes stay in the recording
                     },
                     12000, false,
                     [snap](GlitchRig& rig, long f) {
                         for (long pass = 0; pass < 9; ++pass)
                             for (long j = 100; j < 500; ++j) {
                                 // Distance from the fire sample back to the one expected. With
                                 // snap each pass starts again at the fire; without it the reading
                                 // goes on into the past, so pass 2 at j = 100 reads f - 100 or f
                                 // - 1300. The furthest reach, 600 x 8 + 499 = 5299, stays within
                                 // the primed history.
                                 const long back = snap ? j : 600 * pass + j;
                                 const long n = 600 * pass + j;
                                 ASSERT_NEAR(rig.outL[size_t(f + n)],
                                             mixed(rig.inL[size_t(f + n)], rig.inL[size_t(f - back)], n), 1e-5)
                                     << pass << " " << j;
                             }
                     }});

    c.push_back(
        {"Tape Stop at depth 0 plays at the speed factor", TapeStop, ramp,
         [](GlitchRig& rig) {
             rig.knob(TapeStop, 2) = 0.0f;
             rig.at(Time) = 25.0f; // half speed
         },
         6000, false,
         [](GlitchRig& rig, long f) {
             // Held at the newest sample on the fire sample, then half a sample a sample.
             for (long n = 0; n < 5900; ++n) {
                 // The ramp turns this position straight into a value: at n = 100 it is 12000 + 50
                 // = 12050, and the left wet sample is 0.01 + 12050 x 2e-5 = 0.251.
                 const double pos = double(f) + 0.5 * double(n);
                 ASSERT_NEAR(rig.outL[size_t(f + n)], mixed(rig.inL[size_t(f + n)], 0.01 + pos * 2e-5, n), 1e-5) << n;
                 ASSERT_NEAR(rig.outR[size_t(f + n)], mixed(rig.inR[size_t(f + n)], -0.01 - pos * 1e-5, n), 1e-5) << n;
             }
         }});

    c.push_back({"Tape Stop at full depth stands still at the end", TapeStop, ramp,
                 [](GlitchRig& rig) { rig.knob(TapeStop, 1) = 0.0f; }, 6200, true, nullptr});

    c.push_back({"Gate at amount 0 is the identity", Gate, noise, [](GlitchRig& rig) { rig.knob(Gate, 3) = 0.0f; },
                 7000, false,
                 [](GlitchRig& rig, long f) {
                     for (size_t i = 0; i < rig.outL.size(); ++i) {
                         // Exact equality over the whole run, priming included: at amount 0 the
                         // samples have to pass unaltered, not merely close.
                         ASSERT_EQ(rig.outL[i], rig.inL[i]) << i;
                         ASSERT_EQ(rig.outR[i], rig.inR[i]) << i;
                     }
                 }});

    c.push_back({"Gate at rate 4 opens four times a step for half a period", Gate, dc, nullptr, 6000, false,
                 [](GlitchRig& rig, long f) {
                     // Closed (below a tenth of the input) from 750 to 1500 of every 1500 samples.
                     std::vector<long> opens, closes;
                     // The gate starts open, so a close comes first. Closes fall at 750, 2250,
                     // 3750 and 5250, opens at 1500, 3000 and 4500; a fourth open would be at
                     // 6000, just past the loop, hence 4 and 3 below.
                     bool closed = false;
                     for (long n = 0; n < 6000; ++n) {
                         const bool now = rig.outL[size_t(f + n)] < 0.05f;
                         if (now && !closed)
                             closes.push_back(n);
                         if (!now && closed)
                             opens.push_back(n);
                         closed = now;
                     }
                     ASSERT_EQ(closes.size(), 4u);
                     ASSERT_EQ(opens.size(), 3u);
                     for (size_t k = 0; k < 4; ++k)
                         EXPECT_NEAR(double(closes[k]), 750.0 + 1500.0 * double(k), 2.0) << k;
                     for (size_t k = 0; k < 3; ++k)
                         EXPECT_NEAR(double(opens[k]), 1500.0 * double(k + 1), 2.0) << k;
                 }});

    c.push_back({"Pitch 12 doubles a sine's frequency", Pitch,
                 [](size_t i) {
                     const float s = 0.5f * float(std::cos(2.0 * kPi * 500.0 * double(i) / GlitchRig::kRate));
                     return std::pair{s, s};
                 },
                 [](GlitchRig& rig) { rig.at(Hold) = 5.0f; }, 20000, false,
                 [](GlitchRig& rig, long f) {
                     // Starts long after the 3 ms rise, so next to no dry 500 Hz signal is left to
                     // disturb the comparison.
                     const size_t from = size_t(f + 4800);
                     const double at1k = dftMagnitude(rig.outL, from, 4800, 1000.0, GlitchRig::kRate);
                     const double at500 = dftMagnitude(rig.outL, from, 4800, 500.0, GlitchRig::kRate);
                     // A sine of amplitude 0.5 measures 0.5 x 4800 / 2 = 1200 here, so 40 percent
                     // of that, 480, is asked for. The second check keeps the original pitch below
                     // a thirtieth of the new one.
                     EXPECT_GT(at1k, 0.4 * 0.5 * 4800 / 2);
                     EXPECT_GT(at1k, 30.0 * at500);
                 }});

    c.push_back({"Crush at 16 bits, no hold and tone 0 stays close", Crush, noise,
                 [](GlitchRig& rig) {
                     rig.knob(Crush, 0) = 16.0f;
                     rig.knob(Crush, 1) = 0.0f;
                     rig.knob(Crush, 2) = 0.0f;
                 },
                 6000, false,
                 [](GlitchRig& rig, long f) {
                     // The tolerance of 2^-15 is one 16-bit step over the range -1 to 1, which an
                     // untouched signal would meet too. At least one changed sample shows that the
                     // effect really ran.
                     bool changed = false;
                     for (long n = 0; n < 6000; ++n) {
                         const float in = rig.inL[size_t(f + n)];
                         ASSERT_NEAR(rig.outL[size_t(f + n)], in, std::ldexp(1.0, -15)) << n;
                         changed = changed || rig.outL[size_t(f + n)] != in;
                     }
                     EXPECT_TRUE(changed);
                 }});

    c.push_back({"Crush at amount 0 passes", Crush, noise, [](GlitchRig& rig) { rig.knob(Crush, 3) = 0.0f; }, 7000,
                 false,
                 [](GlitchRig& rig, long) {
                     for (size_t i = 0; i < rig.outL.size(); ++i)
                         ASSERT_EQ(rig.outL[i], rig.inL[i]) << i;
                 }});

    c.push_back({"Freeze without spray repeats one grain of the past", Freeze,
                 [](size_t i) {
                     // Loud after the fire: a grain reading past the newest sample would show it.
                     const float s = i <= size_t(kPrime) ? 0.5f * float(std::cos(0.04 * double(i))) : 4.0f;
                     return std::pair{s, s};
                 },
                 [](GlitchRig& rig) { rig.at(Hold) = 5.0f; }, 40000, false,
                 [](GlitchRig& rig, long f) {
                     ASSERT_EQ(rig.state().grainLength, 2880); // 60 ms
                     // By sample 3000 more than one whole grain of 2880 has gone by, so from there
                     // the output must repeat at that distance. The furthest sample read, 35999 +
                     // 2880 = 38879, lies within the 40000 rendered.
                     for (long n = 3000; n < 36000; ++n) {
                         ASSERT_LE(std::abs(rig.outL[size_t(f + n)]), 0.51f) << n;
                         ASSERT_NEAR(rig.outL[size_t(f + n + 2880)], rig.outL[size_t(f + n)], 1e-4) << n;
                     }
                 }});

    c.push_back({"Scatter plays at most six grains", Scatter, noise,
                 [](GlitchRig& rig) {
                     rig.knob(Scatter, 0) = 120.0f;
                     rig.knob(Scatter, 1) = 100.0f;
                     rig.at(Hold) = 5.0f;
                 },
                 20000, true, nullptr});

    c.push_back({"A new Scatter grain is silent on its first sample", Scatter, dc,
                 [](GlitchRig& rig) {
                     rig.knob(Scatter, 1) = 0.0f;
                     rig.at(Hold) = 5.0f;
                 },
                 40000, true, nullptr});
    return c;
}

// The rig has already rendered the fire sample on entry, so the first sample run here is f + 1. A
// name that matches none of the branches is not checked at all.
void stepByStep(const Case& c, GlitchRig& rig, long f)
{
    const std::string name = c.name;
    if (name.starts_with("Repeat")) {
        // The sample of every pass change against the halving lengths.
        const std::vector<int> passes = watch<int>(rig, c.samples, [](GlitchRig& r) { return r.state().passes; });
        std::vector<long> ends;
        for (size_t n = 1; n < passes.size(); ++n)
            if (passes[n] != passes[n - 1])
                ends.push_back(long(n));
        ASSERT_GE(ends.size(), 10u);
        // Entry 0 belongs to sample f + 1, so a change on f + 1499, the 1500th sample of the
        // event, appears at index 1498.
        EXPECT_EQ(ends[0], 1499 - 1); // capture pass: 1500 samples from the fire sample
        double at = double(ends[0]);
        for (size_t p = 1; p < 10; ++p) {
            // Pass p lasts 1500 / 2^(p - 1) samples but at least 16: 1500, 750, 375 and so on down
            // to 23.4, while p = 8 would give 11.7 and is held at 16. Fractions are added up
            // unrounded, hence the tolerance of one sample.
            at += std::max(1500.0 * std::pow(0.5, double(p - 1)), 16.0);
            EXPECT_NEAR(double(ends[p]), at, 1.0) << p;
        }
        return;
    }
    if (name.starts_with("Tape")) {
        const std::vector<double> pos = watch<double>(rig, c.samples, [](GlitchRig& r) { return r.state().tapePos; });
        // The tape begins at about full speed, has almost stopped by the end of the 6000-sample
        // step and then no longer moves. The last check rules out a tape that stopped too early:
        // it must have travelled more than 1000 samples beyond the fire.
        EXPECT_NEAR(pos[1] - pos[0], 1.0, 0.05);
        EXPECT_LT(pos[5998] - pos[5997], 0.005);
        EXPECT_EQ(pos[6100], pos[6000]);
        EXPECT_GT(pos[6000], double(f) + 1000.0);
        return;
    }
    if (name.starts_with("Scatter") || name.starts_with("A new Scatter")) {
        const bool firstSample = name.starts_with("A new");
        int most = 0;
        int silentStarts = 0;
        for (int i = 0; i < c.samples; ++i) {
            rig.run(1, 1);
            const auto& voices = rig.state().voices;
            int on = 0, fresh = -1;
            for (size_t v = 0; v < voices.size(); ++v) {
                on += voices[v].on ? 1 : 0;
                // The age has already moved on when run returns, so 1 marks a grain that has just
                // played its first sample, at age 0. That is also why the window below uses age -
                // 1.
                if (voices[v].on && voices[v].age == 1)
                    fresh = int(v);
            }
            most = std::max(most, on);
            // Only a lone grain can be compared with a single window, as overlapping ones add up.
            // The envelope has to be near 1 because the mix is divided by it.
            if (firstSample && on == 1 && rig.state().envelope > 0.99f) {
                // One grain over a constant 0.5: wet x gain from the mix,
                // out = dry + (wet * g - dry) * envelope, against the window
                // sin(pi age / length) of the age this sample played.
                const auto& v = *std::find_if(voices.begin(), voices.end(), [](const auto& x) { return x.on; });
                const size_t n = rig.outL.size() - 1;
                const double dry = rig.inL[n];
                const double wet = dry + (double(rig.outL[n]) - dry) / double(rig.state().envelope);
                // The left gain is 1 - pan, capped at 1. Halfway through a grain with pan 0.25
                // this gives 0.8 x 1 x 0.75 x 0.5 = 0.3.
                const double expect = 0.8 * std::sin(kPi * double(v.age - 1) / double(v.length))
                    * std::min(1.0 - double(v.pan), 1.0) * 0.5;
                ASSERT_NEAR(wet, expect, 2e-5) << n;
                if (fresh >= 0)
                    ++silentStarts; // its first sample: sin(0), silent
            }
        }
        // Without this minimum the window check could pass without having met a grain's first
        // sample. The other case must actually reach the voice limit, since staying below it would
        // prove nothing.
        if (firstSample)
            EXPECT_GE(silentStarts, 3);
        else
            EXPECT_EQ(most, kScatterVoices);
        EXPECT_LE(most, kScatterVoices);
    }
}

// The order of calls matters: the knobs are set before anything runs, the history is recorded with
// every effect off, and only then is the chosen one enabled. The fixed seed makes the fire
// repeatable.
TEST(GlitchEffects, Renderers)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so no knob, history or playing event carries over.
        GlitchRig rig;
        rig.at(Chance) = 99.0f;
        rig.at(Seed) = 5.0f;
        if (c.setup)
            c.setup(rig);
        rig.input(size_t(kPrime + c.samples + 8000), c.input);
        rig.only(-1);
        rig.run(int(kPrime));
        rig.only(c.effect);
        const long f = rig.runUntilFire(GlitchRig::kStep);
        ASSERT_EQ(f, kPrime);
        ASSERT_EQ(rig.glitch.playingEffect, c.effect);
        rig.only(-1); // no further fires
        if (c.stepByStep) {
            stepByStep(c, rig, f);
            continue;
        }
        // The fire sample is already rendered, so samples - 1 more complete the count and the
        // recording ends at f + samples - 1.
        rig.run(c.samples - 1);
        // A failed assert inside the check leaves just that lambda, and the next case still runs;
        // the asserts in this loop end the whole test.
        c.check(rig, f);
    }
}

} // namespace
} // namespace vtl::flow
