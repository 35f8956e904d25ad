/*
 * Builds SoundFont files in memory for tests. A caller fills a Writer, or starts from simple(),
 * and bytes() turns its tables into nested RIFF chunks. Presets and instruments are both lists of
 * zones flattened into index tables, where each record stores only where its part begins, so every
 * table needs a closing record. Values are written as given, without cross-checks, which lets a
 * test describe inconsistent files too.
 */
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vtl::sf2::test {

// Writes SoundFont 2.01 files: presets of zones of generators, instruments
// likewise, sample headers and 16-bit sample words.
struct Gen {
    uint16_t number;
    uint16_t amount;
};
// Packs a low and a high bound into one amount, low byte first: range(36, 60, n) gives 36 + 60 *
// 256 = 15396. Both bounds must fit in a byte.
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
    // When false, the sdta list is still written but holds no smpl chunk.
    bool withSmpl = true;

    // Little-endian, as RIFF requires; bits above the low 16 are dropped, so 0x1234 becomes 34 12.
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
    // Always 20 bytes: short names are filled with zeros and long ones cut, so a name of 20 or
    // more characters has no closing zero.
    static void name20(std::vector<uint8_t>& b, const std::string& s)
    {
        for (size_t i = 0; i < 20; ++i)
            b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
    }
    // The size field leaves out the padding: a body of 3 bytes is stored with size 3 and followed
    // by one zero, which keeps the next chunk at an even offset.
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
        // The single zeroed 10-byte record in mod closes both modulator tables, which are
        // otherwise empty.
        std::vector<uint8_t> phdr, pbag, pgen, inst, ibag, igen, shdr, mod(10, 0);
        auto zones = [](const std::vector<std::vector<Gen>>& zs, std::vector<uint8_t>& bag, std::vector<uint8_t>& gen,
                        uint32_t& bagCount, uint32_t& genCount) {
            for (const auto& z : zs) {
                // Written before the zone's generators, so it holds the index of the first one.
                // Zones of 2 and 1 generators give 0 and 2, and the closing record gives 3.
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
            // Must be written before zones() moves the count on, as it is this preset's first bag.
            put16(phdr, bags);
            phdr.insert(phdr.end(), 12, 0);
            zones(p.second, pbag, pgen, bags, gens);
        }
        // The closing preset carries the total bag count, which marks where the last real preset
        // ends.
        name20(phdr, "EOP");
        put16(phdr, 0);
        put16(phdr, 0);
        put16(phdr, bags);
        phdr.insert(phdr.end(), 12, 0);
        put16(pbag, gens);
        put16(pbag, 0);
        pgen.insert(pgen.end(), 4, 0);

        // Instruments have their own bag and generator tables, so their counts start again from 0.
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
        // Fills the closing header up to the 46 bytes of a sample record: 20 for the name and 26
        // more.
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
inline Writer simple(std::vector<Header> headers, std::vector<std::vector<Gen>> instZones, std::string name = "Piano")
{
    Writer w;
    // A rising ramp from -10000 to 9950 in steps of 50; every word differs, so a wrong offset can
    // be seen in the data.
    for (int i = 0; i < 400; ++i)
        w.words.push_back(int16_t(i * 50 - 10000));
    w.headers = std::move(headers);
    w.instruments.push_back(std::move(instZones));
    // Generator 41 selects an instrument by index; 0 is the one just added.
    w.presets.push_back({std::move(name), {{{41, 0}}}});
    return w;
}

// Every error text the reader gives, word for word.
inline const std::set<std::string>& errorTexts()
{
    // Built on the first call and then shared, so the returned reference stays valid. A message
    // reworded in the reader has to be changed here as well.
    static const std::set<std::string> texts = {"not a SoundFont 2 file (no RIFF sfbk header)",
                                                "no sample data (sdta/smpl) in the SoundFont",
                                                "incomplete preset data (pdta) in the SoundFont",
                                                "truncated SoundFont chunk",
                                                "truncated SoundFont sub-chunk",
                                                "the SoundFont has no presets",
                                                "no such preset in the SoundFont",
                                                "the preset has no playable samples",
                                                "compressed (SF3) samples are not supported yet",
                                                "the SoundFont's zones are too many for its size"};
    return texts;
}

} // namespace vtl::sf2::test
