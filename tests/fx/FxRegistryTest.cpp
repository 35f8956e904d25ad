#include "fx/FxRegistry.h"
#include "core/HostTime.h"

#include <gtest/gtest.h>

#include <vector>

namespace vtl::fx {
namespace {

// Until a kind has its own effect, and for any number outside 0..15, the
// registry hands out a pass-through that reports the requested kind.
TEST(FxRegistryTest, PassThroughReportsKindAndLeavesAudio)
{
    for (int k : {-1, 0, 7, 15, 16, 1000}) {
        auto fx = makeEffect(Kind(k));
        ASSERT_TRUE(fx);
        EXPECT_EQ(int(fx->kind()), k);
        fx->prepare(48000.0, 4096);
        fx->reset();
        fx->setInstanceData(nullptr, nullptr);
        EXPECT_EQ(fx->latencySamples(), 0);
        std::vector<float> l = {0.5f, -1.0f, 2.0f};
        std::vector<float> r = {0.25f, 0.0f, -3.0f};
        const auto wantL = l;
        const auto wantR = r;
        const float knobs[12] = {};
        Params p;
        p.knobs = knobs;
        fx->process(p, l.data(), r.data(), 3, HostTime{});
        EXPECT_EQ(l, wantL);
        EXPECT_EQ(r, wantR);
    }
}

} // namespace
} // namespace vtl::fx
