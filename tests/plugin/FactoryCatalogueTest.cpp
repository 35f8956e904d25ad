#include "ProcessorFixture.h"

#include "plugin/OfflineRender.h"
#include "presets/FactoryPresets.h"

#include <cmath>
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

// The factory leads promise vibrato from Macro 2 "Vibrato" without the mod
// wheel, and the wheel brings it too: each alone must change a held note
// (nothing else of those leads listens to either), while two renders with
// both at rest are equal to the sample.
TEST_F(FactoryCatalogueTest, LeadVibratoComesFromMacroTwoOrTheWheelAlone)
{
    const auto all = factoryPresets();
    auto render = [&](int row, float macro2, int wheel) {
        plugin::VantileProcessor& p = make(false);
        EXPECT_TRUE(p.loadPreset(row));
        p.model().applyValue(index("macro2"), macro2);
        plugin::RenderRequest request;
        request.seconds = 1.5;
        request.offline = true;
        request.midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, wheel), 0.0);
        request.midi.addEvent(juce::MidiMessage::noteOn(1, 62, juce::uint8(100)), 0.0);
        return plugin::renderOffline(p, request).audio;
    };
    // The root-mean-square difference of two renders over the second half
    // second on, after the vibrato's delay and rise, relative to the first.
    auto difference = [](const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
        double diff = 0.0, energy = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 36000; n < a.getNumSamples(); ++n) {
                const double x = a.getSample(ch, n), y = b.getSample(ch, n);
                diff += (x - y) * (x - y);
                energy += x * x;
            }
        return energy > 0.0 ? std::sqrt(diff / energy) : 0.0;
    };
    int checked = 0;
    for (int row = 0; row < 717 && checked < 3; ++row) {
        const FactoryPreset& preset = all[size_t(row)];
        // The console lead's wheel also trills its pitch.
        if (preset.type != "Lead" || preset.description.find("mod wheel adds") != std::string::npos)
            continue;
        SCOPED_TRACE(preset.name);
        ++checked;
        const auto rest = render(row, 0.0f, 0);
        EXPECT_EQ(difference(rest, render(row, 0.0f, 0)), 0.0);
        EXPECT_GT(difference(rest, render(row, 1.0f, 0)), 0.02);
        EXPECT_GT(difference(rest, render(row, 0.0f, 127)), 0.02);
    }
    EXPECT_EQ(checked, 3);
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
