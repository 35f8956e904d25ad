#include "platform/AudioFileCheck.h"

#include <algorithm>
#include <cstring>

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

// One chunk walk over a RIFF or IFF body from offset 12 to `end`, with the
// file's byte order; `dataId` names its sample data chunk.
class ChunkWalk {
public:
    ChunkWalk(Bytes& bytes, bool bigEndian, const char* dataId, const std::atomic<bool>* stop)
        : bytes_(bytes), bigEndian_(bigEndian), dataId_(dataId), stop_(stop)
    {
    }

    AudioContainer run(int64_t end)
    {
        const int64_t size = bytes_.size();
        for (int64_t pos = 12; pos < end && size - pos >= 8;) {
            if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
                out_.error = "loading was cancelled";
                return out_;
            }
            uint8_t h[8];
            if (!bytes_.read(pos, h, 8)) {
                out_.error = "the file cannot be read";
                return out_;
            }
            const uint32_t len = bigEndian_ ? be32(h + 4) : le32(h + 4);
            const int64_t body = pos + 8;
            if (is(h, dataId_))
                noteData(body, len);
            if (int64_t(len) > size - body) {
                // A cut-off recording keeps what is there, and so does a
                // cut-off metadata chunk that claims no more than the whole
                // file; a WAV cue list must be whole (read past the end, it
                // never ends).
                const bool list = !bigEndian_ && is(h, "LIST");
                if (is(h, dataId_) || (int64_t(len) <= size && !list))
                    break;
                out_.error = overrun(h, len);
                return out_;
            }
            if (!bigEndian_ && is(h, "LIST") && len >= 4)
                if (std::string why = checkWavList(bytes_, body, body + len); !why.empty()) {
                    out_.error = why;
                    return out_;
                }
            pos = next(body + int64_t(len));
        }
        return out_;
    }

private:
    // Where the chunk after one whose body ends at `bodyEnd` starts: after
    // the pad byte of an odd-length chunk, or right there when the writer
    // left the pad out (no chunk id after the pad, one without it).
    int64_t next(int64_t bodyEnd)
    {
        if ((bodyEnd & 1) == 0)
            return bodyEnd;
        if (!looksLikeId(bytes_, bodyEnd + 1) && looksLikeId(bytes_, bodyEnd)) {
            out_.missingPads.push_back(bodyEnd);
            return bodyEnd;
        }
        return bodyEnd + 1;
    }

    // The sample data of a chunk whose body starts at `body`: the decoder
    // reads it at positions shifted by the pads inserted before it. An AIFF
    // sound chunk starts with an offset and a block size.
    void noteData(int64_t body, uint32_t len)
    {
        const int64_t size = bytes_.size();
        int64_t start = body;
        if (bigEndian_) {
            uint8_t offset[4];
            if (!bytes_.read(body, offset, 4))
                return;
            start = body + 8 + int64_t(be32(offset));
        }
        const int64_t end = std::min(body + int64_t(len), size);
        out_.dataStart = start + int64_t(out_.missingPads.size());
        out_.dataBytes = std::max<int64_t>(0, end - start);
    }

    Bytes& bytes_;
    const bool bigEndian_;
    const char* dataId_;
    const std::atomic<bool>* stop_;
    AudioContainer out_;
};

} // namespace

AudioContainer checkAudioContainer(juce::InputStream& in, const std::atomic<bool>* stop)
{
    Bytes bytes(in);
    uint8_t head[12];
    if (!bytes.read(0, head, 12))
        return {};
    if (is(head + 8, "WAVE")) {
        if (is(head, "RIFF"))
            return ChunkWalk(bytes, false, "data", stop).run(8 + int64_t(le32(head + 4)));
        if (is(head, "RF64") || is(head, "BW64"))
            return ChunkWalk(bytes, false, "data", stop).run(bytes.size());
    }
    if (is(head, "FORM") && (is(head + 8, "AIFF") || is(head + 8, "AIFC")))
        return ChunkWalk(bytes, true, "SSND", stop).run(8 + int64_t(int32_t(be32(head + 4))));
    return {};
}

} // namespace vtl::platform
