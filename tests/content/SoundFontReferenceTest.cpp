#include "Sf2Writer.h"

#include "content/SoundFont.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// Debian's General MIDI SoundFont read by this reader and by FluidSynth.
namespace vtl::sf2 {
namespace {

using test::errorTexts;

using Listed = std::tuple<int, int, std::string>; // bank, program, name

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

std::vector<Listed> fluidPresets(const std::string& path)
{
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        fluid_set_log_function(level, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    std::vector<Listed> out;
    const int id = fluid_synth_sfload(synth, path.c_str(), 0);
    if (fluid_sfont_t* font = id >= 0 ? fluid_synth_get_sfont_by_id(synth, id) : nullptr) {
        fluid_sfont_iteration_start(font);
        while (fluid_preset_t* p = fluid_sfont_iteration_next(font))
            out.emplace_back(fluid_preset_get_banknum(p), fluid_preset_get_num(p), trimmed(fluid_preset_get_name(p)));
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SoundFontReference, GeneralMidiBankListsAndImportsAsFluidSynthReadsIt)
{
    const std::string path = VTL_GM_SOUNDFONT;
    const std::vector<Listed> expected = fluidPresets(path);
    ASSERT_GT(expected.size(), 100u); // a General MIDI bank

    const std::vector<uint8_t> data = readFile(path);
    std::string error;
    const std::vector<PresetInfo> presets = listPresets(data, &error);
    ASSERT_FALSE(presets.empty()) << error;
    std::vector<Listed> listed;
    for (const PresetInfo& p : presets)
        listed.emplace_back(p.bank, p.program, p.name);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    const std::set<std::string>& texts = errorTexts();
    int imported = 0;
    for (int i = 0; i < int(presets.size()); ++i) {
        SCOPED_TRACE(presets[size_t(i)].name);
        error.clear();
        const auto inst = importPreset(data, i, &error);
        if (!inst) {
            EXPECT_TRUE(texts.count(error)) << error;
            continue;
        }
        ++imported;
        EXPECT_EQ(inst->model, 14);
        ASSERT_FALSE(inst->zoneSamples.empty());
        for (const auto& s : inst->zoneSamples) {
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(s->left.size(), size_t(s->numFrames));
            float peak = 0.0f;
            for (const std::vector<float>* ch : {&s->left, &s->right})
                for (float x : *ch)
                    peak = std::max(peak, std::isfinite(x) ? std::fabs(x) : 2.0f);
            EXPECT_LE(peak, 1.0f);
            if (s->hasLoop()) {
                EXPECT_LE(s->loopEnd, s->numFrames);
            }
        }
    }
    EXPECT_EQ(imported, int(presets.size()));
}

} // namespace
} // namespace vtl::sf2
