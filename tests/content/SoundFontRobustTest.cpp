#include "Sf2Writer.h"

#include "content/SoundFont.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vtl::sf2
