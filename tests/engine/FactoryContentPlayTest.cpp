#include "content/NoiseData.h"
#include "engine/ContentCache.h"
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

double magnitudeAt(const std::vector<float>& x, size_t from, size_t n, double hz)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double ph = 2.0 * std::numbers::pi * hz * double(i) / EngineRig::kRate;
        re += x[from + i] * std::cos(ph);
        im -= x[from + i] * std::sin(ph);
    }
    return std::hypot(re, im) / double(n);
}

// A noise layer set to a library noise plays the loop the cache resolved for
// it: "Fridge Hum" sounds its 50 Hz hum; without the content it is silent.
TEST(FactoryContentPlayTest, NoiseLayerPlaysTheResolvedFactoryNoise)
{
    auto play = [](bool withContent) {
        EngineRig rig(false, InstancePool::Factories{});
        rig.set("oscA_on", 0.0f);
        rig.set("noise1_on", 1.0f);
        rig.set("noise1_type", 39.0f);
        if (withContent) {
            ContentCache cache;
            rig.content = cache.resolve(rig.values, rig.patch, EngineRig::kRate);
        }
        rig.build();
        rig.note(48, 1.0f, 0);
        rig.runBlocks(24000);
        return rig.outL;
    };
    const std::vector<float> with = play(true);
    const std::vector<float> without = play(false);
    ASSERT_GE(with.size(), 24000u);
    const double hum = magnitudeAt(with, 4800, 19200, 50.0);
    EXPECT_GT(hum, 1e-3);
    EXPECT_LT(magnitudeAt(without, 4800, 19200, 50.0), 1e-3 * hum);
}

} // namespace
} // namespace vtl
