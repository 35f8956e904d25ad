/*
 * Renders one note per oscillator engine through the rig, then finds its pitch by scanning a plain
 * Fourier sum over the later part of the left output.
 */
#include "EngineRig.h"
#include "engine/InstancePool.h"
#include "osc/Engine.h"
#include "osc/OscParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace vtl;
using vtl::test::EngineRig;

namespace {

// The sum is not divided by n, so results compare only between calls of equal n; from + n must not
// exceed x.size().
double dftMagnitude(const std::vector<float>& x, size_t from, size_t n, double f, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2.0 * std::numbers::pi * f * double(i) / rate;
        re += x[from + i] * std::cos(w);
        im -= x[from + i] * std::sin(w);
    }
    return std::hypot(re, im);
}

} // namespace

// Oscillator A of the "Init" patch plays the FM and then the Harmonic
// engine (the real engines, the built-in sine) through the synth engine: A4
// sounds, and its spectrum peaks at 440 Hz.
TEST(FmHarmonicNoteTest, EachEngineSoundsAtTheNotesPitch)
{
    for (osc::EngineType type : {osc::EngineType::Fm, osc::EngineType::Harmonic}) {
        SCOPED_TRACE(osc::engineName(type));
        EngineRig rig(false, InstancePool::Factories{});
        rig.set(oscPrefix(0) + "engine", float(type));
        rig.build();
        // Fatal on null, since the next check dereferences the pointer.
        ASSERT_NE(rig.snapshot->engineSets[0], nullptr);
        ASSERT_EQ(rig.snapshot->engineSets[0]->type, type);
        rig.note(69, 1.0f, 0);
        rig.runBlocks(12288);
        ASSERT_GE(rig.firstSound(), 0);

        double best = 0.0, bestF = 0.0;
        // Steps of 0.25 are exact in binary, so step 160 lands on 440 itself.
        for (double f = 400.0; f <= 480.0; f += 0.25) {
            // Skips the note's onset; 4096 + 8192 ends exactly at the 12288 frames requested.
            const double m = dftMagnitude(rig.outL, 4096, 8192, f, EngineRig::kRate);
            if (m > best) {
                best = m;
                bestF = f;
            }
        }
        RecordProperty(std::string("measured_hz_") + osc::engineName(type), std::to_string(bestF));
        EXPECT_NEAR(bestF, 440.0, 0.5);
        // One semitone up is about 4.5 bins away at 48 kHz, where an unwindowed steady sine leaks
        // roughly 1/14 of its peak.
        EXPECT_GT(best, 10.0 * dftMagnitude(rig.outL, 4096, 8192, 466.16, EngineRig::kRate));
    }
}
