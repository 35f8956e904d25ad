#include "plugin/AudioFileCheck.h"

#include <cstring>

namespace vtl::plugin {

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

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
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

// The entries of a WAV "LIST" chunk whose body spans body .. end. Cue labels
// and notes hold a 4-byte identifier, region texts 20 bytes of fields; a
// shorter entry makes the reader take the rest of the file as its text.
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

std::string checkWav(Bytes& bytes, int64_t end)
{
    const int64_t size = bytes.size();
    for (int64_t pos = 12; pos < end && size - pos >= 8;) {
        uint8_t h[8];
        if (!bytes.read(pos, h, 8))
            return "the file cannot be read";
        const uint32_t len = le32(h + 4);
        const int64_t body = pos + 8;
        if (int64_t(len) > size - body) {
            // A cut-off recording keeps what is there, and so does a cut-off
            // metadata chunk that claims no more than the whole file; a cue
            // list must be whole (read past the end, it never ends).
            if (is(h, "data") || (int64_t(len) <= size && !is(h, "LIST")))
                break;
            return overrun(h, len);
        }
        if (is(h, "LIST") && len >= 4)
            if (std::string why = checkWavList(bytes, body, body + len); !why.empty())
                return why;
        pos = body + int64_t(len) + (len & 1);
    }
    return {};
}

std::string checkAiff(Bytes& bytes, int64_t end)
{
    const int64_t size = bytes.size();
    for (int64_t pos = 12; pos < end && size - pos >= 8;) {
        uint8_t h[8];
        if (!bytes.read(pos, h, 8))
            return "the file cannot be read";
        const uint32_t len = be32(h + 4);
        const int64_t body = pos + 8;
        if (int64_t(len) > size - body) {
            if (is(h, "SSND") || int64_t(len) <= size)
                break;
            return overrun(h, len);
        }
        pos = body + int64_t(len);
        pos += pos & 1;
    }
    return {};
}

} // namespace

std::string checkAudioContainer(juce::InputStream& in)
{
    Bytes bytes(in);
    uint8_t head[12];
    if (!bytes.read(0, head, 12))
        return {};
    if (is(head + 8, "WAVE")) {
        if (is(head, "RIFF"))
            return checkWav(bytes, 8 + int64_t(le32(head + 4)));
        if (is(head, "RF64") || is(head, "BW64"))
            return checkWav(bytes, bytes.size());
    }
    if (is(head, "FORM") && (is(head + 8, "AIFF") || is(head + 8, "AIFC")))
        return checkAiff(bytes, 8 + int64_t(int32_t(be32(head + 4))));
    return {};
}

} // namespace vtl::plugin
