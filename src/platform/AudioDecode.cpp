#include "platform/AudioDecode.h"

#include "platform/AudioFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vtl::platform {

namespace {

// A regular file read through its descriptor, with a read-ahead buffer (the
// chunk walks and readers ask for a few bytes at a time) and a zero byte
// inserted before each of `pads` (file positions, ascending). Counts the
// reads that found nothing left to give, and the questions for more data
// that were answered "none".
class FdStream final : public juce::InputStream {
public:
    FdStream(int fd, std::vector<int64_t> pads) : fd_(fd), pads_(std::move(pads))
    {
        struct stat st {};
        fileSize_ = fstat(fd, &st) == 0 && st.st_size > 0 ? int64_t(st.st_size) : 0;
        size_ = fileSize_ + int64_t(pads_.size());
    }

    juce::int64 getTotalLength() override { return size_; }
    bool isExhausted() override
    {
        if (pos_ < size_)
            return false;
        ++emptyReads_; // a decoder asking whether data is left
        return true;
    }
    juce::int64 getPosition() override { return pos_; }
    bool setPosition(juce::int64 pos) override
    {
        pos_ = std::max<int64_t>(pos, 0); // past the end, reads give nothing
        return true;
    }

    int read(void* dest, int bytes) override
    {
        auto* out = static_cast<char*>(dest);
        int done = 0;
        while (done < bytes && pos_ < size_) {
            const int got = readAt(pos_, out + done, bytes - done);
            if (got <= 0)
                break;
            done += got;
            pos_ += got;
        }
        if (done == 0 && bytes > 0)
            ++emptyReads_;
        return done;
    }

    int emptyReads() const { return emptyReads_; }

private:
    // Up to `n` bytes at position `pos` of the stream (file bytes and pads).
    int readAt(int64_t pos, char* out, int n)
    {
        for (size_t i = 0; i < pads_.size(); ++i) {
            const int64_t pad = pads_[i] + int64_t(i);
            if (pos == pad) {
                *out = 0;
                return 1;
            }
            if (pos < pad)
                return readFile(pos - int64_t(i), out, int(std::min<int64_t>(n, pad - pos)));
        }
        return readFile(pos - int64_t(pads_.size()), out, n);
    }

    int readFile(int64_t at, char* out, int n)
    {
        if (at < bufStart_ || at >= bufStart_ + bufLen_) {
            if (n >= int(sizeof buf_))
                return preadAll(at, out, n);
            bufStart_ = at;
            bufLen_ = std::max(0, preadAll(at, buf_, int(sizeof buf_)));
            if (bufLen_ == 0)
                return 0;
        }
        const int take = int(std::min<int64_t>(n, bufStart_ + bufLen_ - at));
        std::memcpy(out, buf_ + (at - bufStart_), size_t(take));
        return take;
    }

    [[gnu::noinline]] int preadAll(int64_t at, char* out, int n)
    {
        for (;;) {
            const ssize_t got = pread(fd_, out, size_t(n), off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            return got < 0 ? 0 : int(got);
        }
    }

    const int fd_;
    const std::vector<int64_t> pads_;
    int64_t fileSize_ = 0;
    int64_t size_ = 0;
    int64_t pos_ = 0;
    int emptyReads_ = 0;
    int64_t bufStart_ = 0;
    int bufLen_ = 0;
    char buf_[1 << 16];
};

// The first format, in a fixed order, that names the extension and gives a
// reader for the stream; `stream` is set to the stream that reader owns.
std::unique_ptr<juce::AudioFormatReader> openReader(int fd, const std::string& extension,
                                                    const std::vector<int64_t>& pads, FdStream*& stream)
{
    juce::OwnedArray<juce::AudioFormat> formats;
    formats.add(new juce::WavAudioFormat());
    formats.add(new juce::AiffAudioFormat());
#if JUCE_USE_FLAC
    formats.add(new juce::FlacAudioFormat());
#endif
#if JUCE_USE_OGGVORBIS
    formats.add(new juce::OggVorbisAudioFormat());
#endif
#if JUCE_USE_MP3AUDIOFORMAT
    formats.add(new juce::MP3AudioFormat());
#endif
    const juce::String dotted = "." + juce::String(extension);
    for (juce::AudioFormat* format : formats) {
        if (!format->getFileExtensions().contains(dotted, true))
            continue;
        auto* s = new FdStream(fd, pads);
        if (auto* reader = format->createReaderFor(s, true)) {
            stream = s;
            return std::unique_ptr<juce::AudioFormatReader>(reader);
        }
    }
    return nullptr;
}

// Records for a sink.
class Writer {
public:
    explicit Writer(const RecordSink& sink) : sink_(sink) {}

    bool put(decoded::Kind kind, const void* body, size_t bytes, const void* more = nullptr, size_t moreBytes = 0)
    {
        const decoded::RecordHead head{kind, uint32_t(bytes + moreBytes)};
        return sink_(&head, sizeof head) && (bytes == 0 || sink_(body, bytes))
            && (moreBytes == 0 || sink_(more, moreBytes));
    }

    bool end(decoded::Code code, double rate = 0.0, int64_t frames = 0, const std::string& message = {})
    {
        const decoded::End e{code, 0, rate, frames};
        const size_t length = std::min<size_t>(message.size(), decoded::kMaxBody - sizeof e);
        return put(decoded::Kind::End, &e, sizeof e, message.data(), length);
    }

private:
    const RecordSink& sink_;
};

// Frames before the trailing run of silence in `n` interleaved frames.
int soundingFrames(const float* interleaved, int n, int channels)
{
    while (n > 0) {
        const float* f = interleaved + size_t(n - 1) * size_t(channels);
        if (f[0] != 0.0f || f[channels - 1] != 0.0f)
            break;
        --n;
    }
    return n;
}

} // namespace

int64_t decodedFrameLimit(const DecodeLimits& limits, double rate, int channels, int64_t fileBytes)
{
    const int64_t bySeconds = int64_t(std::floor(rate * limits.maxSeconds));
    const int64_t byFile = limits.maxFramesPerByte * std::max<int64_t>(fileBytes, 0);
    const int64_t byBytes = int64_t(limits.maxBytes / (uint64_t(std::max(channels, 1)) * sizeof(float)));
    return std::min({bySeconds, byFile, byBytes});
}

bool decodesSafelyInProcess(const std::string& extension)
{
    for (const char* safe : {"wav", "bwf", "aif", "aiff"})
        if (extension == safe)
            return true;
    return false;
}

bool decodeAudioFile(int fd, const std::string& extension, const DecodeLimits& limits, const std::atomic<bool>* stop,
                     const RecordSink& sink)
{
    Writer out(sink);
    auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    AudioContainer container;
    int64_t fileBytes = 0;
    {
        FdStream whole(fd, {});
        fileBytes = whole.getTotalLength();
        container = checkAudioContainer(whole, stop);
    }
    if (stopped())
        return out.end(decoded::Code::Cancelled);
    if (!container.error.empty())
        return out.end(decoded::Code::Refused, 0.0, 0, container.error);

    FdStream* stream = nullptr;
    const std::unique_ptr<juce::AudioFormatReader> reader = openReader(fd, extension, container.missingPads, stream);
    if (reader == nullptr || reader->numChannels < 1)
        return out.end(decoded::Code::NoDecoder);
    const double rate = reader->sampleRate;
    if (!(rate >= limits.minRate && rate <= limits.maxRate))
        return out.end(decoded::Code::BadRate, rate);
    if (reader->lengthInSamples <= 0)
        return out.end(decoded::Code::Empty);

    const int channels = reader->numChannels == 1 ? 1 : 2;
    int64_t maxFrames =
        std::min<int64_t>(reader->lengthInSamples, decodedFrameLimit(limits, rate, channels, fileBytes));
    // A WAV or AIFF reader pads a data chunk cut short with silence: only
    // the frames the chunk holds are read.
    const int64_t bytesPerFrame = int64_t(reader->numChannels) * int64_t(reader->bitsPerSample) / 8;
    if (container.dataStart >= 0 && bytesPerFrame > 0)
        maxFrames = std::min(maxFrames, container.dataBytes / bytesPerFrame);
    // A FLAC reader pads with silence when its decoder runs out of data
    // before the length its header claims.
    const bool padsPastData = extension == "flac";

    const decoded::Format format{channels, 0, rate, maxFrames};
    if (!out.put(decoded::Kind::Format, &format, sizeof format))
        return false;
    juce::AudioBuffer<float> block(channels, decoded::kBlockFrames);
    std::vector<float> interleaved(size_t(decoded::kBlockFrames) * size_t(channels));
    int64_t frames = 0;
    while (frames < maxFrames) {
        if (stopped())
            return out.end(decoded::Code::Cancelled);
        const int n = int(std::min<int64_t>(decoded::kBlockFrames, maxFrames - frames));
        const int emptyBefore = stream->emptyReads();
        if (!reader->read(block.getArrayOfWritePointers(), channels, frames, n))
            break;
        for (int c = 0; c < channels; ++c) {
            const float* src = block.getReadPointer(c);
            for (int i = 0; i < n; ++i)
                interleaved[size_t(i * channels + c)] = src[i];
        }
        const bool ranOut = padsPastData && stream->emptyReads() > emptyBefore;
        const int keep = ranOut ? soundingFrames(interleaved.data(), n, channels) : n;
        if (keep > 0
            && !out.put(decoded::Kind::Frames, interleaved.data(), size_t(keep) * size_t(channels) * sizeof(float)))
            return false;
        frames += keep;
        if (ranOut)
            break;
    }
    return out.end(frames > 0 ? decoded::Code::Decoded : decoded::Code::Empty, rate, frames);
}

} // namespace vtl::platform
