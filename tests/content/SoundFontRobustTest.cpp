#include "Sf2Writer.h"

#include "content/SoundFont.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <string>
#include <vector>

// Malformed files: also run under AddressSanitizer.
namespace vtl::sf2 {
namespace {

using namespace test;

TEST(SoundFontRobust, EveryTruncationIsRefusedCleanly)
{
    const std::set<std::string>& texts = errorTexts();
    const Header h{"s", 0, 300, 20, 250};
    const std::vector<uint8_t> full = simple({h}, {{{54, 1}, {53, 0}}}).bytes();
    for (size_t n = 0; n < full.size(); ++n) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(n));
        std::string err;
        auto inst = importPreset(cut, 0, &err);
        if (!inst) {
            EXPECT_TRUE(texts.count(err)) << n << ": " << err;
        }
        err.clear();
        if (listPresets(cut, &err).empty()) {
            EXPECT_TRUE(texts.count(err)) << n << ": " << err;
        }
    }
}

TEST(SoundFontRobust, MultipliedZonesStayBounded)
{
    Writer w;
    w.words.assign(64, 1000);
    w.headers = {{"s", 0, 32, 0, 0}};
    std::vector<std::vector<Gen>> instZones(400, std::vector<Gen>{{53, 0}});
    w.instruments.push_back(instZones);
    w.presets.push_back({"Many", std::vector<std::vector<Gen>>(400, std::vector<Gen>{{41, 0}})});
    const std::vector<uint8_t> data = w.bytes();
    EXPECT_LT(data.size(), 8000u);
    const auto listed = listPresets(data);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].zoneCount, 16384);
    auto inst = importPreset(data, 0);
    ASSERT_TRUE(inst);
    // Copies stop at 4 W + 2^20 frames.
    EXPECT_LE(inst->zoneSamples.size() * 32, 4u * 64u + (1u << 20));
}

// Presets whose bag ranges all cover one long zone list, each zone naming one
// long instrument: a few dozen kilobytes whose 16-bit indices ask for hundreds
// of millions of zone steps.
std::vector<uint8_t> overlappingPresets(int presets)
{
    Writer w;
    w.words.assign(64, 1000);
    w.headers = {{"s", 0, 32, 0, 0}};
    w.instruments.push_back(std::vector<std::vector<Gen>>(400, std::vector<Gen>{{53, 0}}));
    w.presets.push_back({"Zones", std::vector<std::vector<Gen>>(400, std::vector<Gen>{{41, 0}})});
    for (int p = 1; p < presets; ++p)
        w.presets.push_back({std::to_string(p), {}});
    std::vector<uint8_t> data = w.bytes();
    // Preset p starts at bag 0 when p is even and at bag 400 when odd, so
    // every even preset spans all 400 zones again.
    const uint8_t id[4] = {'p', 'h', 'd', 'r'};
    const auto at = std::search(data.begin(), data.end(), id, id + 4);
    EXPECT_NE(at, data.end());
    const size_t first = size_t(at - data.begin()) + 8;
    for (int p = 0; p < presets; ++p) {
        const uint16_t bag = p % 2 == 0 ? 0 : 400;
        data[first + size_t(p) * 38 + 24] = uint8_t(bag & 0xFF);
        data[first + size_t(p) * 38 + 25] = uint8_t(bag >> 8);
    }
    return data;
}

TEST(SoundFontRobust, WorkIsBoundedByTheFileSize)
{
    const std::vector<uint8_t> data = overlappingPresets(1000);
    EXPECT_LT(data.size(), 50000u);
    std::string err;
    EXPECT_TRUE(listPresets(data, &err).empty());
    EXPECT_EQ(err, "the SoundFont's zones are too many for its size");
    EXPECT_TRUE(errorTexts().count(err));

    // One preset's import stays within the budget and is capped as before.
    err.clear();
    const auto inst = importPreset(data, 0, &err);
    ASSERT_TRUE(inst) << err;
    EXPECT_EQ(inst->zoneSamples.size(), 16384u);

    // One such preset is still listed in full.
    const auto one = listPresets(overlappingPresets(2), &err);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].zoneCount, 16384);
    EXPECT_EQ(one[1].zoneCount, 0);
}

// Preset zones that name instruments again, in runs and in turns, within a
// preset and from one preset to the next, each with its own key range: every
// preset lists and imports the zones counted from the writer's own zone
// lists, in order.
TEST(SoundFontRobust, InstrumentsNamedAgainResolveAsWritten)
{
    struct KeyZone {
        int lo, hi, target; // key range, and instrument or sample
    };
    const std::vector<std::vector<KeyZone>> instruments = {
        {{0, 63, 0}, {64, 127, 1}},
        {{0, 31, 2}, {32, 95, 0}, {96, 127, 1}},
        {{60, 72, 1}},
    };
    const std::vector<std::vector<KeyZone>> presets = {
        {{0, 127, 0}},
        {{0, 40, 0}, {50, 127, 0}, {0, 127, 1}, {60, 70, 0}},
        {{0, 127, 2}, {30, 100, 1}, {0, 59, 2}, {0, 127, 1}},
        {{0, 127, 1}},
        {{64, 127, 1}, {0, 127, 0}, {0, 63, 1}},
    };
    Writer w;
    w.words.assign(400, 1000);
    w.headers = {{"a", 0, 100, 10, 90}, {"b", 100, 200, 110, 190}, {"c", 200, 300, 210, 290}};
    auto zonesOf = [](const std::vector<KeyZone>& zones, uint16_t terminal) {
        std::vector<std::vector<Gen>> out;
        for (const KeyZone& z : zones)
            out.push_back({range(z.lo, z.hi, 43), {terminal, uint16_t(z.target)}});
        return out;
    };
    for (const auto& i : instruments)
        w.instruments.push_back(zonesOf(i, 53));
    for (size_t p = 0; p < presets.size(); ++p)
        w.presets.push_back({"P" + std::to_string(p), zonesOf(presets[p], 41)});
    const std::vector<uint8_t> data = w.bytes();

    std::string error;
    const std::vector<PresetInfo> listed = listPresets(data, &error);
    ASSERT_EQ(listed.size(), presets.size()) << error;
    for (size_t p = 0; p < presets.size(); ++p) {
        SCOPED_TRACE(p);
        std::vector<float> want; // key ranges, velocity ranges of each zone
        for (const KeyZone& pz : presets[p])
            for (const KeyZone& iz : instruments[size_t(pz.target)])
                if (std::max(pz.lo, iz.lo) <= std::min(pz.hi, iz.hi))
                    want.insert(want.end(), {float(std::max(pz.lo, iz.lo)), float(std::min(pz.hi, iz.hi)), 0, 127});
        EXPECT_EQ(listed[p].zoneCount, int(want.size() / 4));
        const auto inst = importPreset(data, int(p), &error);
        ASSERT_TRUE(inst) << error;
        EXPECT_EQ(inst->params, want);
    }
}

} // namespace
} // namespace vtl::sf2
