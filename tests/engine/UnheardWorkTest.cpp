// Work whose result nobody hears is skipped; these cases check that skipping
// it leaves the engine's output exactly as it was. A noise layer switched on
// at level 0 runs its whole render path and adds exact zeros, so a patch with
// its layers off must render bit for bit what the same patch renders with
// them on at level 0.
#include "EngineRig.h"

#include "core/ModSrc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace vtl::test {
namespace {

struct PatchCase {
    const char* name;
    std::function<void(EngineRig&)> setup;
};

void addRoute(EngineRig& r, ModSrc src, const std::string& dst, float amount)
{
    ModRoute route;
    route.src = src;
    route.dst = dst;
    route.amount = amount;
    r.patch.routes.push_back(route);
}

const std::vector<PatchCase>& patchCases()
{
    static const std::vector<PatchCase> rows = {
        {"Init", [](EngineRig&) {}},
        {"Unison16",
         [](EngineRig& r) {
             r.set("oscA_uniVoices", 16.0f);
             r.set("voice_ceiling", 128.0f);
         }},
        {"Filters",
         [](EngineRig& r) {
             r.set("oscA_f1", 1.0f);
             r.set("f1_cut", 600.0f);
             r.set("f1_res", 0.5f);
             r.set("oscA_f2", 0.5f);
             r.set("f2_cut", 2000.0f);
         }},
        {"Routes",
         [](EngineRig& r) {
             r.set("oscA_f1", 1.0f);
             r.set("f1_cut", 800.0f);
             r.set("lfo1_rate", 4.0f);
             addRoute(r, ModSrc::Lfo1, "f1_cut", 0.4f);
             addRoute(r, ModSrc(int(ModSrc::Env1) + 1), "oscA_level", 0.5f);
             addRoute(r, ModSrc::Velocity, "oscA_k1", 0.3f);
         }},
    };
    return rows;
}

// Plays a chord, releases it and lets it ring out; returns both channels.
std::vector<float> render(const PatchCase& c, bool layersOnAtZero)
{
    EngineRig r(false, InstancePool::Factories{});
    c.setup(r);
    if (layersOnAtZero)
        for (int layer = 1; layer <= 2; ++layer) {
            r.set("noise" + std::to_string(layer) + "_on", 1.0f);
            r.set("noise" + std::to_string(layer) + "_level", 0.0f);
        }
    r.build();
    for (int n : {48, 60, 64, 67})
        r.note(n, 0.8f, 100);
    r.run(512);
    for (int b = 0; b < 60; ++b)
        r.run(512);
    for (int n : {48, 60, 64, 67})
        r.note(n, 0.0f, 7, false);
    for (int b = 0; b < 30; ++b)
        r.run(512);
    std::vector<float> out = r.outL;
    out.insert(out.end(), r.outR.begin(), r.outR.end());
    return out;
}

class UnheardWorkTest : public ::testing::TestWithParam<size_t> {};

TEST_P(UnheardWorkTest, LayersOffRenderWhatLayersAtLevelZeroRender)
{
    const PatchCase& c = patchCases()[GetParam()];
    const std::vector<float> off = render(c, false);
    const std::vector<float> zero = render(c, true);
    ASSERT_EQ(off.size(), zero.size());
    double energy = 0.0;
    size_t firstDiff = off.size();
    for (size_t i = 0; i < off.size(); ++i) {
        energy += double(off[i]) * off[i];
        if (firstDiff == off.size() && std::memcmp(&off[i], &zero[i], sizeof(float)) != 0)
            firstDiff = i;
    }
    EXPECT_GT(energy, 1.0) << "the case renders near silence and proves nothing";
    EXPECT_EQ(firstDiff, off.size()) << "first differing sample " << firstDiff << ": " << off[firstDiff] << " vs "
                                     << zero[firstDiff];
}

INSTANTIATE_TEST_SUITE_P(Patches, UnheardWorkTest, ::testing::Range(size_t(0), patchCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return patchCases()[info.param].name; });

} // namespace
} // namespace vtl::test
