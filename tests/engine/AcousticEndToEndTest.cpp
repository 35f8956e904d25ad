#include "engine/EngineRig.h"

#include "content/OrganicsData.h"
#include "osc/AcousticTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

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

    using osc::test::amplitudeAt;
    const double hz = osc::test::peakHz(rig.outL, 4800, 16384, 210.0, 230.0, 0.05, EngineRig::kRate);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 3.0) << hz;
    EXPECT_GT(amplitudeAt(rig.outL, 4800, 16384, hz, EngineRig::kRate),
              20.0 * amplitudeAt(rig.outL, 4800, 16384, 233.08, EngineRig::kRate));
    for (float v : rig.outL)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace vtl
