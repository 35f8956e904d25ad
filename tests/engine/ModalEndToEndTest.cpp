#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

double amplitudeAt(const std::vector<float>& x, size_t from, size_t n, double hz)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        sum += w * double(x[from + i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / EngineRig::kRate);
    }
    return std::abs(sum);
}

// Oscillator A on the Modal engine, through the synth engine with the real
// engines: A3 rings at 220 Hz as a decaying strike.
TEST(ModalEndToEndTest, ModalOscillatorPlaysTheNoteThroughTheSynthEngine)
{
    EngineRig rig(false, InstancePool::Factories{});
    rig.set("oscA_engine", 6.0f);
    rig.set("oscA_k1", 0.5f);  // Hard
    rig.set("oscA_k2", 0.3f);  // Pos
    rig.set("oscA_k3", 0.5f);  // Decay
    rig.set("oscA_k4", 0.5f);  // Material
    rig.set("oscA_k11", 0.3f); // Body
    rig.build();
    ASSERT_EQ(rig.snapshot->engineSets[0]->engines[0]->type(), osc::EngineType::Modal);
    rig.note(57, 1.0f, 0);
    rig.runBlocks(24000);

    double best = 0.0, bestHz = 0.0;
    for (double hz = 200.0; hz <= 240.0; hz += 0.25) {
        const double a = amplitudeAt(rig.outL, 4800, 16384, hz);
        if (a > best)
            best = a, bestHz = hz;
    }
    EXPECT_NEAR(bestHz, 220.0, 0.5);
    EXPECT_GT(best, 20.0 * amplitudeAt(rig.outL, 4800, 16384, 233.08)); // a semitone up is far below
    // A struck string: louder at first than later.
    EXPECT_GT(amplitudeAt(rig.outL, 0, 4096, 220.0), 2.0 * amplitudeAt(rig.outL, 19000, 4096, 220.0));
    for (float v : rig.outL)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace vtl
