#include "engine/EngineRig.h"

#include "content/OrganicsData.h"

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

// Oscillator A on the Acoustic engine with a plucked-string instrument in the
// content set: A3 sounds at 220 Hz through the synth engine.
TEST(AcousticEndToEndTest, AcousticOscillatorPlaysTheInstrumentThroughTheSynthEngine)
{
    auto inst = std::make_shared<OrganicsData>();
    inst->model = 4; // a plucked string
    inst->params = {1.0f, 0.0f, 0.6f, 0.0f, 3.0f};
    EngineRig rig(false, InstancePool::Factories{});
    rig.set("oscA_engine", 7.0f);
    rig.content.osc[0].organics = inst;
    rig.build();
    ASSERT_EQ(rig.snapshot->engineSets[0]->engines[0]->type(), osc::EngineType::Acoustic);
    rig.note(57, 1.0f, 0);
    rig.runBlocks(24000);

    double best = 0.0, bestHz = 0.0;
    for (double hz = 210.0; hz <= 230.0; hz += 0.05) {
        const double a = amplitudeAt(rig.outL, 4800, 16384, hz);
        if (a > best)
            best = a, bestHz = hz;
    }
    EXPECT_NEAR(1200.0 * std::log2(bestHz / 220.0), 0.0, 3.0) << bestHz;
    EXPECT_GT(best, 20.0 * amplitudeAt(rig.outL, 4800, 16384, 233.08));
    for (float v : rig.outL)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace vtl
