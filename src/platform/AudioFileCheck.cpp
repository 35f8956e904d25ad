#include "platform/AudioFileCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vtl::platform {

namespace {

class Bytes {
public:
    explicit Bytes(juce::InputStream& in) : in_(in), size_(in.getTotalLength()) {}

    int64_t size() const { return size_; }

    // `n` bytes at `pos`, all inside the stream.
    bool read(int64_t pos, uint8_t* out, int n)
    {
        return pos >= 0 && n >= 0 && pos <= size_ - n && in_.setPosition(pos) && in_.read(out, n) == n;
    }

private:
    juce::InputStream& in_;
    const int64_t size_;
};

uint32_t le16(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

uint32_t le32(const uint8_t* p)
{
    return le16(p) | (le16(p + 2) << 16);
}

uint64_t le64(const uint8_t* p)
{
    return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
}

uint32_t be16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | uint32_t(p[1]);
}

uint32_t be32(const uint8_t* p)
{
    return (be16(p) << 16) | be16(p + 2);
}

uint64_t be64(const uint8_t* p)
{
    return (uint64_t(be32(p)) << 32) | uint64_t(be32(p + 4));
}

bool is(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// The chunk id for a message, with anything unprintable as '?'.
std::string idText(const uint8_t* p)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : '?';
    return s;
}

std::string overrun(const uint8_t* id, uint64_t claimed)
{
    return "the file's \"" + idText(id) + "\" chunk claims " + std::to_string(claimed)
        + " bytes, more than the file holds";
}

// AIFF's sample rate: an 80-bit extended float (sign, 15-bit exponent, 64-bit
// mantissa with its integer bit).
double extendedRate(const uint8_t* p)
{
    const int exponent = int(((p[0] & 0x7Fu) << 8) | p[1]);
    if (exponent == 0x7FFF)
        return std::numeric_limits<double>::quiet_NaN();
    const double magnitude = std::ldexp(double(be64(p + 2)), exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -magnitude : magnitude;
}

// The entries of a WAV "LIST" chunk whose body spans body .. end. Cue labels
// and notes hold a 4-byte identifier, region texts 20 bytes of fields; a
// shorter entry would make a metadata reader take the rest of the file as
// its text.
std::string checkWavList(Bytes& bytes, int64_t body, int64_t end)
{
    uint8_t type[4];
    if (!bytes.read(body, type, 4) || !is(type, "adtl"))
        return {};
    for (int64_t pos = body + 4; pos < end;) {
        uint8_t h[8];
        if (end - pos < 8 || !bytes.read(pos, h, 8))
            return "the file's cue list is cut off";
        const uint32_t len = le32(h + 4);
        const uint32_t least = is(h, "ltxt") ? 20 : is(h, "labl") || is(h, "note") ? 4 : 0;
        if (len < least || int64_t(len) > end - pos - 8)
            return "the file's cue list holds a damaged \"" + idText(h) + "\" entry";
        pos += 8 + int64_t(len) + (len & 1);
    }
    return {};
}

// Four printable characters: what a chunk id is made of.
bool looksLikeId(Bytes& bytes, int64_t pos)
{
    uint8_t id[4];
    if (!bytes.read(pos, id, 4))
        return false;
    for (uint8_t c : id)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}

// The sub-format of a WAVE_FORMAT_EXTENSIBLE header: integer or float
// samples, with the usual GUID tail or the ambisonic one.
bool extensibleSubFormat(const uint8_t* guid, bool& isFloat)
{
    static const uint8_t usual[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    static const uint8_t ambisonic[12] = {0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
    const uint32_t code = le32(guid);
    if ((code != 1 && code != 3)
        || (std::memcmp(guid + 4, usual, 12) != 0 && std::memcmp(guid + 4, ambisonic, 12) != 0))
        return false;
    isFloat = code == 3;
    return true;
}

// One chunk walk over a RIFF or IFF body from offset 12 to `end`.
class ChunkWalk {
public:
    ChunkWalk(Bytes& bytes, AudioContainer::Kind kind, bool aifc, const std::atomic<bool>* stop)
        : bytes_(bytes), wav_(kind == AudioContainer::Kind::Wav), aifc_(aifc), stop_(stop)
    {
        out_.kind = kind;
    }

    AudioContainer run(int64_t end)
    {
        const int64_t size = bytes_.size();
        const char* dataId = wav_ ? "data" : "SSND";
        for (int64_t pos = 12; pos < end && size - pos >= 8;) {
            if (stop_ != nullptr && stop_->load(std::memory_order_relaxed))
                return fail("loading was cancelled");
            uint8_t h[8];
            if (!bytes_.read(pos, h, 8))
                return fail("the file cannot be read");
            uint64_t len = wav_ ? le32(h + 4) : be32(h + 4);
            const int64_t body = pos + 8;
            // An RF64 data chunk too large for its 32-bit size has its size
            // in the "ds64" chunk.
            if (wav_ && is(h, "data") && len == 0xFFFFFFFFu && ds64Data_ >= 0)
                len = uint64_t(ds64Data_);
            if (is(h, dataId))
                noteData(body, len);
            if (len > uint64_t(size - body)) {
                // A cut-off recording keeps what is there, and so does a
                // cut-off metadata chunk that claims no more than the whole
                // file; a WAV cue list must be whole (read past the end, it
                // never ends).
                const bool list = wav_ && is(h, "LIST");
                if (is(h, dataId) || (len <= uint64_t(size) && !list))
                    break;
                return fail(overrun(h, len));
            }
            if (wav_ && is(h, "LIST") && len >= 4)
                if (std::string why = checkWavList(bytes_, body, body + int64_t(len)); !why.empty())
                    return fail(why);
            if (wav_ && is(h, "ds64") && len >= 16) {
                uint8_t d[16];
                if (bytes_.read(body, d, 16))
                    ds64Data_ = int64_t(std::min<uint64_t>(le64(d + 8), uint64_t(size)));
            }
            if (wav_ && is(h, "fmt ") && !wavFormat(body, len))
                return out_;
            if (!wav_ && is(h, "COMM") && !aiffFormat(body, len))
                return out_;
            pos = next(body + int64_t(len), len);
        }
        return out_;
    }

private:
    AudioContainer& fail(std::string why)
    {
        out_.error = std::move(why);
        return out_;
    }

    // Where the chunk after one of `len` bytes whose body ends at `bodyEnd`
    // starts: after the pad byte of an odd-length chunk, or right there when
    // the writer left the pad out (no chunk id after the pad, one without
    // it). Decided by the chunk's length, as the formats define the pad.
    int64_t next(int64_t bodyEnd, uint64_t len)
    {
        if ((len & 1) == 0)
            return bodyEnd;
        if (!looksLikeId(bytes_, bodyEnd + 1) && looksLikeId(bytes_, bodyEnd))
            return bodyEnd;
        return bodyEnd + 1;
    }

    // The sample data of a chunk whose body starts at `body`. An AIFF sound
    // chunk starts with an offset and a block size.
    void noteData(int64_t body, uint64_t len)
    {
        const int64_t size = bytes_.size();
        int64_t start = body;
        if (!wav_) {
            uint8_t offset[4];
            if (!bytes_.read(body, offset, 4))
                return;
            start = body + 8 + int64_t(be32(offset));
        }
        const int64_t end = int64_t(std::min<uint64_t>(uint64_t(body) + len, uint64_t(size)));
        out_.dataStart = start;
        out_.dataBytes = std::max<int64_t>(0, end - start);
    }

    // Sets the layout, or the error of one no reader here takes.
    bool layout(uint32_t channels, double rate, uint32_t bits, bool isFloat, bool bigEndian, int64_t declaredFrames)
    {
        if (channels == 0) {
            fail("the file has no channels");
            return false;
        }
        if (channels > uint32_t(kMaxFileChannels)) {
            fail("the file has " + std::to_string(channels) + " channels, more than the "
                 + std::to_string(kMaxFileChannels) + " a sample may have");
            return false;
        }
        if (isFloat ? bits != 32 : bits < 1 || bits > 32) {
            fail("the file's " + std::to_string(bits) + "-bit " + (isFloat ? "floating-point " : "")
                 + "samples are not a size this system reads");
            return false;
        }
        PcmLayout& l = out_.layout;
        l.channels = int(channels);
        l.rate = rate;
        l.bytesPerSample = int((bits + 7) / 8);
        l.isFloat = isFloat;
        l.bigEndian = bigEndian;
        l.unsignedBytes = wav_ && bits <= 8;
        l.declaredFrames = declaredFrames;
        out_.hasLayout = true;
        return true;
    }

    bool wavFormat(int64_t body, uint64_t len)
    {
        uint8_t f[40] = {};
        if (len < 16 || !bytes_.read(body, f, int(std::min<uint64_t>(len, sizeof f)))) {
            fail("the file's format chunk is cut short");
            return false;
        }
        const uint32_t tag = le16(f);
        bool isFloat = tag == 3;
        if (tag == 0xFFFE ? len < 40 || !extensibleSubFormat(f + 24, isFloat) : tag != 1 && tag != 3) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%04X", unsigned(tag));
            fail(std::string("the file's sample format (WAV format ") + code + ") is not one this system reads");
            return false;
        }
        return layout(le16(f + 2), double(le32(f + 4)), le16(f + 14), isFloat, false, -1);
    }

    bool aiffFormat(int64_t body, uint64_t len)
    {
        uint8_t c[22] = {};
        if (len < 18 || !bytes_.read(body, c, int(std::min<uint64_t>(len, sizeof c)))) {
            fail("the file's format chunk is cut short");
            return false;
        }
        bool isFloat = false, bigEndian = true;
        if (aifc_ && len >= 22) {
            const uint8_t* type = c + 18;
            if (is(type, "sowt"))
                bigEndian = false;
            else if (is(type, "fl32") || is(type, "FL32"))
                isFloat = true;
            else if (!is(type, "NONE") && !is(type, "twos")) {
                fail("the file's compression \"" + idText(type) + "\" is not one this system reads");
                return false;
            }
        }
        return layout(be16(c), extendedRate(c + 8), be16(c + 6), isFloat, bigEndian, int64_t(be32(c + 2)));
    }

    Bytes& bytes_;
    const bool wav_;
    const bool aifc_;
    const std::atomic<bool>* stop_;
    int64_t ds64Data_ = -1;
    AudioContainer out_;
};

} // namespace

AudioContainer checkAudioContainer(juce::InputStream& in, const std::atomic<bool>* stop)
{
    using Kind = AudioContainer::Kind;
    Bytes bytes(in);
    uint8_t head[12];
    if (!bytes.read(0, head, 12))
        return {};
    if (is(head + 8, "WAVE")) {
        if (is(head, "RIFF"))
            return ChunkWalk(bytes, Kind::Wav, false, stop).run(8 + int64_t(le32(head + 4)));
        if (is(head, "RF64") || is(head, "BW64"))
            return ChunkWalk(bytes, Kind::Wav, false, stop).run(bytes.size());
    }
    if (is(head, "FORM") && (is(head + 8, "AIFF") || is(head + 8, "AIFC")))
        return ChunkWalk(bytes, Kind::Aiff, is(head + 8, "AIFC"), stop).run(8 + int64_t(be32(head + 4)));
    return {};
}

} // namespace vtl::platform
