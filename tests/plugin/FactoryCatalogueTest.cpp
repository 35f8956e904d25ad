#include "ProcessorFixture.h"

#include "plugin/OfflineRender.h"
#include "presets/FactoryPresets.h"

#include <set>

namespace vtl::test {
namespace {

class FactoryCatalogueTest : public ProcessorFixture {};

// Both builds list their own factory presets as rows and as host programs.
TEST_F(FactoryCatalogueTest, LibraryAndHostProgramsListTheBuildsPresets)
{
    const std::vector<FactoryPreset> all = factoryPresets();
    for (const bool fx : {false, true}) {
        SCOPED_TRACE(fx ? "effect build" : "instrument build");
        plugin::VantileProcessor& p = make(fx);
        const auto index = p.library().snapshot();
        const int expected = fx ? 8 : 717;
        ASSERT_EQ(index->factoryCount, expected);
        EXPECT_EQ(p.getNumPrograms(), expected);
        std::set<std::string> packs;
        for (int i = 0; i < expected; ++i) {
            const auto& row = index->entries[size_t(i)];
            const FactoryPreset& preset = all[size_t(fx ? 717 + i : i)];
            EXPECT_TRUE(row.factory);
            EXPECT_EQ(row.name.toStdString(), preset.name);
            EXPECT_EQ(row.pack.toStdString(), preset.pack);
            EXPECT_EQ(row.artist, preset.packIndex > 0);
            for (const std::string& style : preset.styles)
                EXPECT_TRUE(row.tags.contains(juce::String(style))) << style;
            EXPECT_EQ(p.getProgramName(i).toStdString(), preset.name);
            packs.insert(preset.pack);
        }
        EXPECT_EQ(packs.size(), fx ? 1u : 25u);
        if (fx) {
            EXPECT_EQ(*packs.begin(), "Vantile FX Factory");
        }
        for (const int program : {expected - 1, 1}) {
            p.setCurrentProgram(program);
            EXPECT_EQ(p.currentProgram.load(), program);
            EXPECT_EQ(p.model().name().toStdString(), all[size_t(fx ? 717 + program : program)].name);
        }
    }
}

// Restored as state, the effect build's presets process audio: Init FX
// passes its input, every other preset changes it, and nothing blows up.
TEST_F(FactoryCatalogueTest, EffectBuildPresetsProcessTheirInput)
{
    plugin::VantileProcessor& p = make(true);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(p.loadPreset(i));
        SCOPED_TRACE(p.model().name().toStdString());
        plugin::RenderRequest request;
        request.seconds = 1.0;
        request.input = plugin::whiteNoise(48000);
        request.offline = true;
        const plugin::RenderResult r = plugin::renderOffline(p, request);
        ASSERT_TRUE(r.contentReady);
        double diff = 0.0, energy = 0.0;
        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 48000; ++n) {
                const float y = r.audio.getSample(ch, n), x = request.input.getSample(ch, n);
                finite = finite && std::isfinite(y);
                diff += double(y - x) * (y - x);
                energy += double(x) * x;
            }
        EXPECT_TRUE(finite);
        if (i == 0) {
            EXPECT_LT(diff, 1e-8 * energy);
        } else {
            EXPECT_GT(diff, 1e-3 * energy);
        }
    }
}

} // namespace
} // namespace vtl::test
