#pragma once

// Audio files written byte by byte for the tests and benchmarks of the user
// file loader: RIFF/WAVE and FORM/AIFF containers, FLAC streams of constant
// frames, and damaged headers that once held a reader in a loop.

#include "common/LittleEndian.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vtl::test {

inline void putBe16(std::string& s, uint32_t v)
{
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}

inline void putBe32(std::string& s, uint32_t v)
{
    putBe16(s, v >> 16);
    putBe16(s, v & 0xFFFF);
}

// A chunk as written: its id, the size its header claims and its body.
struct Chunk {
    std::string id;
    uint32_t size;
    std::string body;
};

// A RIFF/WAVE (little-endian) or FORM (big-endian) file of chunks, each of
// odd length followed by its pad byte.
inline std::string container(const char* outer, const char* form, const std::vector<Chunk>& chunks, bool bigEndian)
{
    std::string body = form;
    for (const Chunk& c : chunks) {
        body += c.id;
        bigEndian ? putBe32(body, c.size) : put32(body, c.size);
        body += c.body;
        if (c.body.size() % 2 != 0)
            body += '\0';
    }
    std::string s = outer;
    bigEndian ? putBe32(s, uint32_t(body.size())) : put32(s, uint32_t(body.size()));
    return s + body;
}

// A WAV "fmt " body: format tag 1 (integers) or 3 (floats).
inline std::string wavFmt(int tag, int channels, uint32_t rate, int bits)
{
    std::string f;
    put16(f, uint32_t(tag));
    put16(f, uint32_t(channels));
    put32(f, rate);
    put32(f, rate * uint32_t(channels * bits / 8));
    put16(f, uint32_t(channels * bits / 8));
    put16(f, uint32_t(bits));
    return f;
}

// AIFF's sample rate: an 80-bit extended float.
inline std::string extended(double rate)
{
    int e = 0;
    const double m = std::frexp(rate, &e); // rate = m 2^e, 0.5 <= m < 1
    std::string s;
    putBe16(s, uint32_t(16382 + e));
    const auto mantissa = uint64_t(std::ldexp(m, 64));
    putBe32(s, uint32_t(mantissa >> 32));
    putBe32(s, uint32_t(mantissa));
    return s;
}

// An AIFF "COMM" body; with `compression` (AIFC) its type and an empty name.
inline std::string aiffComm(int channels, uint32_t frames, int bits, double rate, const char* compression)
{
    std::string c;
    putBe16(c, uint32_t(channels));
    putBe32(c, frames);
    putBe16(c, uint32_t(bits));
    c += extended(rate);
    if (compression != nullptr) {
        c += compression;
        c.append(2, '\0'); // an empty name
    }
    return c;
}

// An AIFF "SSND" body: offset and block size 0, then the data.
inline std::string ssnd(const std::string& data)
{
    return std::string(8, '\0') + data;
}

inline uint8_t flacCrc8(const std::string& s, size_t from)
{
    uint8_t crc = 0;
    for (size_t i = from; i < s.size(); ++i) {
        crc ^= uint8_t(s[i]);
        for (int b = 0; b < 8; ++b)
            crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

inline uint16_t flacCrc16(const std::string& s, size_t from)
{
    uint16_t crc = 0;
    for (size_t i = from; i < s.size(); ++i) {
        crc ^= uint16_t(uint8_t(s[i]) << 8);
        for (int b = 0; b < 8; ++b)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// A FLAC stream of `count` frames of 65535 samples, 16-bit at `rate` in
// `channels` (1 or 2) independent channels, each one constant subframe of
// `value`: about 4700 samples per byte. Its stream info claims `claimed`
// samples (0: as many as there are), and a padding block of `padding` bytes
// may follow it.
inline std::string flacOfConstants(uint32_t rate, int count, int16_t value, uint64_t claimed = 0, uint32_t padding = 0,
                                   int channels = 1)
{
    const uint64_t total = claimed > 0 ? claimed : uint64_t(count) * 65535u;
    std::string s = "fLaC";
    s += char(padding > 0 ? 0x00 : 0x80); // stream info, 34 bytes; the last metadata block without padding
    s += char(0);
    s += char(0);
    s += char(34);
    putBe16(s, 65535);
    putBe16(s, 65535);
    s.append(6, '\0'); // frame sizes unknown
    s += char(rate >> 12);
    s += char((rate >> 4) & 0xFF);
    s += char(((rate & 0xF) << 4) | ((channels - 1) << 1) | (15 >> 4)); // channels, 16 bits
    s += char(((15 & 0xF) << 4) | int((total >> 32) & 0xF));
    putBe32(s, uint32_t(total));
    s.append(16, '\0'); // no checksum
    if (padding > 0) {
        s += char(0x81); // the last metadata block: padding
        s += char((padding >> 16) & 0xFF);
        s += char((padding >> 8) & 0xFF);
        s += char(padding & 0xFF);
        s.append(padding, '\0');
    }
    for (int f = 0; f < count; ++f) {
        const size_t start = s.size();
        s += char(0xFF);
        s += char(0xF8);                      // fixed block size
        s += char(0x70);                      // block size in 16 bits at the end; rate from the stream info
        s += char(((channels - 1) << 4) | 8); // independent channels, 16 bits
        if (f < 0x80) {                       // the frame number, UTF-8 coded
            s += char(f);
        } else if (f < 0x800) {
            s += char(0xC0 | (f >> 6));
            s += char(0x80 | (f & 0x3F));
        } else {
            s += char(0xE0 | (f >> 12));
            s += char(0x80 | ((f >> 6) & 0x3F));
            s += char(0x80 | (f & 0x3F));
        }
        putBe16(s, 65534);
        s += char(flacCrc8(s, start));
        for (int c = 0; c < channels; ++c) {
            s += char(0); // constant subframe
            putBe16(s, uint16_t(value));
        }
        putBe16(s, flacCrc16(s, start));
    }
    return s;
}

// The padded FLAC bomb: 1.8 MB of stereo that declares ten minutes at
// 192 kHz, 922 MB of decoded floats, every one of them within the loader's
// bounds (64 frames per byte of file allow the whole of it).
inline std::string paddedFlacBomb()
{
    const uint64_t frames = 600ull * 192000;
    const int count = int((frames + 65534) / 65535);
    return flacOfConstants(192000, count, 1000, frames, uint32_t(frames / 64) + 1, 2);
}

// A WAV of `frames` frames in `channels` channels of `bits`-bit samples
// (format tag 1 or 3), every byte 0x11.
inline std::string wideWav(int channels, int bits, int tag, int frames)
{
    const uint32_t bytes = uint32_t(frames) * uint32_t(channels) * uint32_t(bits / 8);
    return container("RIFF", "WAVE",
                     {{"fmt ", 16, wavFmt(tag, channels, 48000, bits)}, {"data", bytes, std::string(bytes, '\x11')}},
                     false);
}

// An AIFF (or, with `compression`, AIFC) file of `frames` frames in
// `channels` channels of `bits`-bit samples, every byte 0x11.
inline std::string wideAiff(int channels, int bits, const char* compression, int frames)
{
    const uint32_t bytes = uint32_t(frames) * uint32_t(channels) * uint32_t(bits / 8);
    const std::string comm = aiffComm(channels, uint32_t(frames), bits, 44100, compression);
    return container("FORM", compression != nullptr ? "AIFC" : "AIFF",
                     {{"COMM", uint32_t(comm.size()), comm}, {"SSND", bytes + 8, ssnd(std::string(bytes, '\x11'))}},
                     true);
}

// A WAV whose chunk chain forks after a missing pad byte. The odd-length
// chunk "odd " has no pad and "junk" follows it at once; an even-length
// chunk then ends on an odd position. Taking the pad after it from its odd
// end position leads to "junk" at 60, which covers up to a "data" chunk that
// runs to the end of the file; taking it, as the format does, from the
// chunk's even length leads to "Zjun" at 59, whose odd length reaches a
// "LIST" chunk of cue entries ("adtl") that claims 2 GB, hidden inside that
// data. 65,788 bytes.
inline std::string missingPadChain()
{
    std::string s = "RIFF";
    put32(s, 0);
    s += "WAVE";
    s += "fmt ";
    put32(s, 16);
    s += wavFmt(1, 1, 48000, 16);
    s += "odd "; // at 36
    put32(s, 3);
    s += "abc";  // no pad byte
    s += "junk"; // at 47
    put32(s, 4);
    s.append(4, '\0');
    // At 59: "Zjun" of 0x1006B bytes, or at 60 "junk" of 0x100 bytes.
    s += "Zjunk";
    s += std::string("\x00\x01\x00\x00", 4);
    s.append(324 - s.size(), '\0');
    const size_t total = 65788;
    s += "data"; // at 324, to the end
    put32(s, uint32_t(total - 332));
    s.append(65711 - s.size(), '\0');
    s += "LIST"; // at 65711, inside the data
    put32(s, 0x7FFFFFF0u);
    s += "adtl";
    s.append(total - s.size(), '\0');
    const uint32_t riff = uint32_t(total - 8);
    s.replace(4, 4,
              std::string{char(riff & 0xFF), char((riff >> 8) & 0xFF), char((riff >> 16) & 0xFF), char(riff >> 24)});
    return s;
}

// A file of the damaged set: its name and bytes.
struct NamedFile {
    std::string name;
    std::string bytes;
};

// Eight damaged headers of WAV and AIFF files, tens of kilobytes each:
// frames wider than 5,760 bytes (more channels than any sample has) in every
// sample layout, and the forked chunk chain.
inline std::vector<NamedFile> damagedHeaders()
{
    // RF64 sizes in its "ds64" chunk: the file's after 8 bytes, the data's
    // and the frame count, 64 bits each.
    const uint32_t rf64Data = 1441 * 4 * 10;
    std::string ds64;
    for (const uint32_t v : {12u + 36u + 24u + 8u + rf64Data - 8u, rf64Data, 10u}) {
        put32(ds64, v);
        put32(ds64, 0);
    }
    put32(ds64, 0); // no table
    const std::string rf64 = container("RF64", "WAVE",
                                       {{"ds64", 28, ds64},
                                        {"fmt ", 16, wavFmt(3, 1441, 48000, 32)},
                                        {"data", 0xFFFFFFFFu, std::string(rf64Data, '\x11')}},
                                       false);
    std::string ext = "";
    put16(ext, 0xFFFE);
    put16(ext, 1500);
    put32(ext, 48000);
    put32(ext, 48000u * 1500u * 4u);
    put16(ext, 1500 * 4);
    put16(ext, 32);
    put16(ext, 22);
    put16(ext, 32);
    put32(ext, 0);
    put32(ext, 3); // floats
    ext += std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    return {
        {"wide-float.wav", wideWav(1441, 32, 3, 10)},
        {"wide.aiff", wideAiff(3000, 16, nullptr, 13)},
        {"missing-pad.wav", missingPadChain()},
        {"wide-24.wav", wideWav(2000, 24, 1, 10)},
        {"wide-extensible.wav",
         container("RIFF", "WAVE", {{"fmt ", 40, ext}, {"data", 1500 * 4 * 10, std::string(1500 * 4 * 10, '\x11')}},
                   false)},
        {"wide-rf64.wav", rf64},
        {"wide-sowt.aif", wideAiff(3000, 16, "sowt", 13)},
        {"wide-fl32.aif", wideAiff(1441, 32, "fl32", 10)},
    };
}

} // namespace vtl::test
