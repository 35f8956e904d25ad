/*
 * Stress tests for the FM and Harmonic engines, run through the same player and the same checks.
 * The first test sweeps rates, knob settings and copy counts with modulation inputs attached and
 * asks only for finite, limited output, not for a particular sound. The second feeds one bad
 * modulation value into a running note and checks that the note recovers.
 */
#include "EnginePlayer.h"
#include "WtTestTables.h"
#include "core/Rng.h"
#include "osc/FmEngine.h"
#include "osc/HarmonicEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace vtl::osc;

namespace {

struct Kind {
    const char* name;
    std::unique_ptr<Engine> (*make)();
};

// A further engine joins both tests by getting a row here.
const Kind kKinds[] = {{"FM", makeFmEngine}, {"Harmonic", makeHarmonicEngine}};

} // namespace

// Both engines at every rate, with knobs at 0, 1, random and NaN, 1 to 16
// copies, the built-in sine or a saw, and modulation inputs: finite, bounded
// output. A NaN frequency plays silence.
TEST(FmHarmonicBoundsTest, FiniteAtEveryRateAndKnobSetting)
{
    const auto saw = vtl::osc::test::tableOf({vtl::osc::test::sawFrame(), vtl::osc::test::sawFrame()});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // Seeded anew for each kind, so both engines meet the same sequence of random settings.
        vtl::Rng rng(5);
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            for (int knobSet = 0; knobSet < 4; ++knobSet) {
                for (int copies : {1, 7, 16}) {
                    // A fresh player per combination keeps state left by one setting, NaN above
                    // all, out of the next. Odd knob sets (all 1 and all NaN) play the saw, even
                    // ones the built-in sine.
                    vtl::osc::test::EnginePlayer p(kind.make(), rate, knobSet % 2 ? saw : nullptr);
                    for (float& k : p.knobs)
                        k = knobSet == 0 ? 0.0f : knobSet == 1 ? 1.0f : knobSet == 2 ? rng.uniform() : nan;
                    for (int c = 0; c < copies; ++c)
                        p.copies.push_back(UnisonCopy{0.5f + 2.0f * rng.uniform(), 0.25f, 0.25f, rng.uniform()});
                    p.velocity = 1.0f;
                    // Spreads the pitch evenly in octaves, from 30 Hz up to 30 * 400 = 12000 Hz.
                    p.args.frequency = float(30.0 * std::pow(400.0, rng.uniform()));
                    // 32 values are enough for any length, because the player passes the same
                    // pointers to each 32-sample call.
                    std::vector<float> fm(32, 1.5f), pm(32, -2.3f), warp(32, 0.2f);
                    p.args.fmRatio = fm.data();
                    p.args.pmOffset = pm.data();
                    p.args.warpOffset = warp.data();
                    p.args.lowCut = 1.0f;
                    p.args.highCut = 30.0f;
                    p.start(uint32_t(knobSet));
                    std::vector<float> right;
                    const std::vector<float> left = p.render(3200, &right);
                    for (size_t i = 0; i < left.size(); ++i) {
                        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << rate << " " << knobSet;
                        ASSERT_LT(std::abs(left[i]), 50.0f) << rate << " " << knobSet;
                    }
                }
            }
        }
        vtl::osc::test::EnginePlayer silent(kind.make(), 48000.0, nullptr);
        silent.args.frequency = nan;
        silent.start();
        for (float v : silent.render(2000))
            ASSERT_NEAR(v, 0.0f, 1e-6f);
    }
}

// A NaN in the frequency multiplier costs at most that sample: the note
// plays on afterwards.
TEST(FmHarmonicBoundsTest, NanFrequencyMultiplierDoesNotStopTheNote)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        vtl::osc::test::EnginePlayer p(kind.make(), 48000.0, nullptr);
        const EngineDesc& desc = engineDesc(kind.make()->type());
        // Knobs hold positions, not plain values, so the defaults go through toNorm.
        for (int i = 0; i < kNumEngineKnobs; ++i)
            p.knobs[i] = desc.knobs[size_t(i)].toNorm(desc.knobs[size_t(i)].def);
        p.knobs[2] = 0.5f; // FM 1 (Lean on Harmonic)
        p.start();
        p.render(640);
        std::vector<float> fm(32, 1.0f);
        fm[5] = std::numeric_limits<float>::quiet_NaN();
        p.args.fmRatio = fm.data();
        // Exactly one engine call, so the NaN at index 5 is read in a single block.
        p.render(32);
        p.args.fmRatio = nullptr;
        double peak = 0.0;
        for (float v : p.render(4800)) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, double(std::abs(v)));
        }
        // Finite output alone would also pass for a note that had gone silent; the peak shows it
        // still sounds.
        EXPECT_GT(peak, 0.2);
    }
}
