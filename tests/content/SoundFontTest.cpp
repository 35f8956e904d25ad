#include "Sf2Writer.h"

#include "content/SoundFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace vtl::sf2 {
namespace {

using namespace test;

TEST(SoundFontTest, ErrorTexts)
{
    const Header plain{"s", 0, 200, 10, 150};
    std::string err;
    auto refused = [&](const std::vector<uint8_t>& data, int preset) {
        err.clear();
        EXPECT_EQ(importPreset(data, preset, &err), nullptr);
        return err;
    };

    std::vector<uint8_t> good = simple({plain}, {{{53, 0}}}).bytes();
    ASSERT_TRUE(importPreset(good, 0, &err)) << err;

    std::vector<uint8_t> notRiff = good;
    notRiff[3] = 'X';
    EXPECT_EQ(refused(notRiff, 0), "not a SoundFont 2 file (no RIFF sfbk header)");
    std::vector<uint8_t> notSfbk = good;
    notSfbk[11] = 'X';
    EXPECT_EQ(refused(notSfbk, 0), "not a SoundFont 2 file (no RIFF sfbk header)");

    Writer noSmpl = simple({plain}, {{{53, 0}}});
    noSmpl.withSmpl = false;
    EXPECT_EQ(refused(noSmpl.bytes(), 0), "no sample data (sdta/smpl) in the SoundFont");

    Writer noPmod = simple({plain}, {{{53, 0}}});
    noPmod.omit = {"imod"};
    EXPECT_EQ(refused(noPmod.bytes(), 0), "incomplete preset data (pdta) in the SoundFont");

    std::vector<uint8_t> longChunk = good;
    longChunk[16] = 0xFF; // the INFO list's size
    longChunk[17] = 0xFF;
    EXPECT_EQ(refused(longChunk, 0), "truncated SoundFont chunk");

    std::vector<uint8_t> longSub = good;
    const size_t smpl = size_t(std::search(longSub.begin(), longSub.end(), "smpl", "smpl" + 4) - longSub.begin());
    longSub[smpl + 6] = 0x7F; // the smpl size, far past its list
    EXPECT_EQ(refused(longSub, 0), "truncated SoundFont sub-chunk");

    Writer none = simple({plain}, {{{53, 0}}});
    none.presets.clear();
    EXPECT_EQ(refused(none.bytes(), 0), "the SoundFont has no presets");
    EXPECT_TRUE(listPresets(none.bytes(), &err).empty());
    EXPECT_EQ(err, "the SoundFont has no presets");

    EXPECT_EQ(refused(good, 1), "no such preset in the SoundFont");
    EXPECT_EQ(refused(good, -1), "no such preset in the SoundFont");

    Header rom = plain;
    rom.type = 0x8001;
    EXPECT_EQ(refused(simple({rom}, {{{53, 0}}}).bytes(), 0), "the preset has no playable samples");
    Header packed = plain;
    packed.type = 0x11;
    EXPECT_EQ(refused(simple({packed}, {{{53, 0}}}).bytes(), 0), "compressed (SF3) samples are not supported yet");

    // A success leaves the text alone.
    err = "kept";
    EXPECT_TRUE(importPreset(good, 0, &err));
    EXPECT_EQ(err, "kept");
}

TEST(SoundFontTest, StereoPairInBothOrdersRootAndLoops)
{
    const Header left{"L", 0, 100, 10, 90, 22050, 60, 0, 1, 4};
    const Header right{"R", 200, 300, 210, 290, 22050, 60, 0, 0, 2};
    for (bool rightFirst : {false, true}) {
        std::vector<std::vector<Gen>> zones = {{range(0, 60, 43), {53, 0}}, {range(0, 60, 43), {53, 1}}};
        if (rightFirst)
            std::swap(zones[0], zones[1]);
        Writer w = simple({left, right}, zones);
        std::string err;
        auto inst = importPreset(w.bytes(), 0, &err);
        ASSERT_TRUE(inst) << err;
        EXPECT_EQ(inst->model, 14);
        EXPECT_EQ(inst->category, "User");
        ASSERT_EQ(inst->zoneSamples.size(), 1u);
        const SampleData& s = *inst->zoneSamples[0];
        ASSERT_EQ(s.numChannels, 2);
        ASSERT_EQ(s.numFrames, 100);
        EXPECT_EQ(s.sampleRate, 22050.0);
        for (int i : {0, 50, 99}) {
            EXPECT_EQ(s.left[size_t(i)], float(w.words[size_t(i)]) / 32768.0f);
            EXPECT_EQ(s.right[size_t(i)], float(w.words[size_t(200 + i)]) / 32768.0f);
        }
        EXPECT_EQ(inst->params, (std::vector<float>{0, 60, 0, 127}));
        EXPECT_EQ(inst->zoneTopVelocities, std::vector<int32_t>{127});
        EXPECT_EQ(s.loopStart, -1); // no loop mode
    }

    // Root key 72, coarse +2 (preset 1, instrument 1), fine -50 and correction
    // +10: 70.4. Looping on.
    Header h{"s", 0, 300, 20, 250, 44100, 65, 10};
    Writer w = simple({h}, {{{58, 72}, {51, 1}, {52, uint16_t(int16_t(-50))}, {54, 1}, {53, 0}}});
    w.presets[0].second = {{{51, 1}, {41, 0}}};
    auto inst = importPreset(w.bytes(), 0);
    ASSERT_TRUE(inst);
    const SampleData& s = *inst->zoneSamples[0];
    EXPECT_NEAR(s.rootNote, 70.4f, 1e-5f);
    EXPECT_EQ(inst->zoneRootKeys, std::vector<int32_t>{72});
    EXPECT_EQ(s.loopStart, 20);
    EXPECT_EQ(s.loopEnd, 250);

    // Loops past the end, or of 2 frames, are dropped.
    for (auto [ls, le] : {std::pair{20u, 301u}, std::pair{20u, 22u}}) {
        Header d{"s", 0, 300, ls, le};
        auto dropped = importPreset(simple({d}, {{{54, 1}, {53, 0}}}).bytes(), 0);
        ASSERT_TRUE(dropped);
        EXPECT_EQ(dropped->zoneSamples[0]->loopStart, -1) << le;
        EXPECT_EQ(dropped->zoneSamples[0]->loopEnd, -1) << le;
    }

    // Twenty blanks name the preset by default.
    auto blank = importPreset(simple({h}, {{{53, 0}}}, std::string(20, ' ')).bytes(), 0);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->name, "SoundFont preset");
    const auto listed = listPresets(simple({h}, {{{53, 0}}}, "Organ  ").bytes());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Organ");
    EXPECT_EQ(listed[0].zoneCount, 1);
}

TEST(SoundFontTest, ReadFileReadsWholeFilesOnly)
{
    EXPECT_TRUE(readFile("/nonexistent/file.sf2").empty());
    const std::string path = testing::TempDir() + "vtl_sf2_read.sf2";
    const Header h{"s", 0, 300, 20, 250};
    const std::vector<uint8_t> data = simple({h}, {{{53, 0}}}).bytes();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    EXPECT_EQ(readFile(path), data);
    std::remove(path.c_str());
}

} // namespace
} // namespace vtl::sf2
