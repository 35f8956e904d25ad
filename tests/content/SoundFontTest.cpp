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

// Writes SoundFont 2.01 files: presets of zones of generators, instruments
// likewise, sample headers and 16-bit sample words.
struct Gen {
    uint16_t number;
    uint16_t amount;
};
inline Gen range(int lo, int hi, int n)
{
    return {uint16_t(n), uint16_t(lo | (hi << 8))};
}

struct Header {
    std::string name;
    uint32_t start, end, loopStart, loopEnd, rate = 44100;
    uint8_t pitch = 60;
    int8_t correction = 0;
    uint16_t link = 0, type = 1;
};

struct Writer {
    std::vector<std::pair<std::string, std::vector<std::vector<Gen>>>> presets; // name, zones
    std::vector<std::vector<std::vector<Gen>>> instruments;
    std::vector<Header> headers;
    std::vector<int16_t> words;
    std::set<std::string> omit; // pdta sub-chunks to leave out
    bool withSmpl = true;

    static void put16(std::vector<uint8_t>& b, uint32_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    static void put32(std::vector<uint8_t>& b, uint32_t v)
    {
        put16(b, v & 0xFFFF);
        put16(b, v >> 16);
    }
    static void name20(std::vector<uint8_t>& b, const std::string& s)
    {
        for (size_t i = 0; i < 20; ++i)
            b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
    }
    static void chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body)
    {
        out.insert(out.end(), id, id + 4);
        put32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() & 1)
            out.push_back(0);
    }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> phdr, pbag, pgen, inst, ibag, igen, shdr, mod(10, 0);
        auto zones = [](const std::vector<std::vector<Gen>>& zs, std::vector<uint8_t>& bag, std::vector<uint8_t>& gen,
                        uint32_t& bagCount, uint32_t& genCount) {
            for (const auto& z : zs) {
                put16(bag, genCount);
                put16(bag, 0);
                ++bagCount;
                for (const Gen& g : z) {
                    put16(gen, g.number);
                    put16(gen, g.amount);
                    ++genCount;
                }
            }
        };
        uint32_t bags = 0, gens = 0;
        uint16_t program = 0;
        for (const auto& p : presets) {
            name20(phdr, p.first);
            put16(phdr, program++);
            put16(phdr, 0);
            put16(phdr, bags);
            phdr.insert(phdr.end(), 12, 0);
            zones(p.second, pbag, pgen, bags, gens);
        }
        name20(phdr, "EOP");
        put16(phdr, 0);
        put16(phdr, 0);
        put16(phdr, bags);
        phdr.insert(phdr.end(), 12, 0);
        put16(pbag, gens);
        put16(pbag, 0);
        pgen.insert(pgen.end(), 4, 0);

        uint32_t ibags = 0, igens = 0;
        for (const auto& i : instruments) {
            name20(inst, "inst");
            put16(inst, ibags);
            zones(i, ibag, igen, ibags, igens);
        }
        name20(inst, "EOI");
        put16(inst, ibags);
        put16(ibag, igens);
        put16(ibag, 0);
        igen.insert(igen.end(), 4, 0);

        for (const Header& h : headers) {
            name20(shdr, h.name);
            for (uint32_t v : {h.start, h.end, h.loopStart, h.loopEnd, h.rate})
                put32(shdr, v);
            shdr.push_back(h.pitch);
            shdr.push_back(uint8_t(h.correction));
            put16(shdr, h.link);
            put16(shdr, h.type);
        }
        name20(shdr, "EOS");
        shdr.insert(shdr.end(), 26, 0);

        std::vector<uint8_t> pdta{'p', 'd', 't', 'a'};
        const std::pair<const char*, const std::vector<uint8_t>*> subs[] = {
            {"phdr", &phdr}, {"pbag", &pbag}, {"pmod", &mod},  {"pgen", &pgen}, {"inst", &inst},
            {"ibag", &ibag}, {"imod", &mod},  {"igen", &igen}, {"shdr", &shdr}};
        for (const auto& s : subs)
            if (!omit.count(s.first))
                chunk(pdta, s.first, *s.second);
        std::vector<uint8_t> sdta{'s', 'd', 't', 'a'};
        if (withSmpl) {
            std::vector<uint8_t> smpl;
            for (int16_t w : words)
                put16(smpl, uint16_t(w));
            chunk(sdta, "smpl", smpl);
        }
        std::vector<uint8_t> body{'s', 'f', 'b', 'k'};
        chunk(body, "LIST", {'I', 'N', 'F', 'O'});
        chunk(body, "LIST", sdta);
        chunk(body, "LIST", pdta);
        std::vector<uint8_t> out;
        chunk(out, "RIFF", body);
        return out;
    }
};

// One preset of one instrument zone per given header index.
Writer simple(std::vector<Header> headers, std::vector<std::vector<Gen>> instZones, std::string name = "Piano")
{
    Writer w;
    for (int i = 0; i < 400; ++i)
        w.words.push_back(int16_t(i * 50 - 10000));
    w.headers = std::move(headers);
    w.instruments.push_back(std::move(instZones));
    w.presets.push_back({std::move(name), {{{41, 0}}}});
    return w;
}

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

TEST(SoundFontTest, EveryTruncationIsRefusedCleanly)
{
    const std::set<std::string> texts = {"not a SoundFont 2 file (no RIFF sfbk header)",
                                         "no sample data (sdta/smpl) in the SoundFont",
                                         "incomplete preset data (pdta) in the SoundFont",
                                         "truncated SoundFont chunk",
                                         "truncated SoundFont sub-chunk",
                                         "the SoundFont has no presets",
                                         "no such preset in the SoundFont",
                                         "the preset has no playable samples",
                                         "compressed (SF3) samples are not supported yet"};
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

TEST(SoundFontTest, MultipliedZonesStayBounded)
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
