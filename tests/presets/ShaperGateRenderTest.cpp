#include "engine/EngineRig.h"
#include "presets/Designer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vtl::presets {
namespace {

// Loudest and quietest 500-sample window of one held note, 0.25 s to 1.25 s
// in, of a patch with an FM oscillator, gated or not.
std::pair<double, double> windowLevels(bool gate)
{
    Designer d(false);
    d.osc(0, osc::EngineType::Fm, 0, 1.0f);
    if (gate)
        d.shaperGate("Square", 0, 100.0f);
    const PatchFile file = d.finish(Meta{});

    vtl::test::EngineRig rig(false, InstancePool::Factories{});
    rig.patch = file.patch;
    rig.values = file.values;
    rig.build();
    rig.note(60, 1.0f, 0);
    rig.runBlocks(60000, 480);

    double loudest = 0.0, quietest = 1e9;
    for (size_t at = 12000; at + 500 <= 60000; at += 500) {
        double s = 0.0;
        for (size_t i = at; i < at + 500; ++i)
            s += double(rig.outL[i]) * rig.outL[i];
        const double rms = std::sqrt(s / 500.0);
        loudest = std::max(loudest, rms);
        quietest = std::min(quietest, rms);
    }
    return {loudest, quietest};
}

TEST(ShaperGateRender, HeldNoteIsAudiblyGated)
{
    const auto [openLoud, openQuiet] = windowLevels(false);
    const auto [gatedLoud, gatedQuiet] = windowLevels(true);
    ASSERT_GT(openLoud, 1e-3);
    EXPECT_LT(openLoud, 2.0 * openQuiet); // steady without the gate
    EXPECT_GT(gatedLoud, 0.5 * openLoud);
    EXPECT_LT(gatedQuiet, 0.05 * gatedLoud); // silent between the steps
}

} // namespace
} // namespace vtl::presets
