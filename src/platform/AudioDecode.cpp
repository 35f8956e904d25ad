/*
 * Turns an open audio file into Format, Frames and End records handed to a sink. decodeAudioFile()
 * first runs the container check over an FdStream, then sends WAV and AIFF extensions to
 * decodePcm(), which converts raw bytes itself, and others to a JUCE reader from openReader().
 * Both paths cap their length with decodedFrameLimit() and frame their output with Writer. The
 * JUCE path also watches its FdStream's count of empty reads to tell where FLAC data ended. A
 * failing sink ends the decode at once with false, while other outcomes are reported in the End
 * record.
 */
#include "platform/AudioDecode.h"

#include "platform/AudioFileCheck.h"
#include "platform/PcmFrames.h"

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

// Up to `n` bytes of `fd` at `at`, fewer only at the file's end or on an
// error.
size_t readFully(int fd, void* out, size_t n, int64_t at)
{
    size_t done = 0;
    while (done < n) {
        // pread takes an explicit offset and leaves the descriptor's own position alone, so
        // several streams can use one `fd`. Short reads continue from where they stopped, and an
        // interrupted call is retried.
        const ssize_t got = pread(fd, static_cast<char*>(out) + done, n - done, off_t(at + int64_t(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

// A regular file read through its descriptor, with a read-ahead buffer (the
// framework's readers ask for a few bytes at a time). Counts the reads that
// found nothing left to give, and the questions for more data that were
// answered "none".
class FdStream final : public juce::InputStream {
public:
    explicit FdStream(int fd) : fd_(fd)
    {
        struct stat st {};
        // The size is taken once. If fstat fails it is 0, and the stream then behaves as an empty
        // file.
        size_ = fstat(fd, &st) == 0 && st.st_size > 0 ? int64_t(st.st_size) : 0;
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
            const int got = readFile(pos_, out + done, bytes - done);
            if (got <= 0)
                break;
            done += got;
            pos_ += got;
        }
        // Only a read that gave nothing at all counts. A partial read at the end of the file does
        // not, though the next one will.
        if (done == 0 && bytes > 0)
            ++emptyReads_;
        return done;
    }

    int emptyReads() const { return emptyReads_; }

private:
    int readFile(int64_t at, char* out, int n)
    {
        // On a miss, a request at least as large as the buffer goes straight to the caller's
        // memory and leaves the buffered range valid; a smaller one refills the buffer from `at`.
        if (at < bufStart_ || at >= bufStart_ + bufLen_) {
            if (n >= int(sizeof buf_))
                return int(readFully(fd_, out, size_t(n), at));
            bufStart_ = at;
            bufLen_ = int(readFully(fd_, buf_, sizeof buf_, at));
            if (bufLen_ == 0)
                return 0;
        }
        // This may give less than `n`, and read() loops for the rest. With bytes 0 to 65535
        // buffered, 100 bytes at 65500 come as 36, then 64 after a refill.
        const int take = int(std::min<int64_t>(n, bufStart_ + bufLen_ - at));
        std::memcpy(out, buf_ + (at - bufStart_), size_t(take));
        return take;
    }

    const int fd_;
    int64_t size_ = 0;
    int64_t pos_ = 0;
    int emptyReads_ = 0;
    int64_t bufStart_ = 0;
    int bufLen_ = 0;
    char buf_[1 << 16];
};

// The first format, in a fixed order, that names the extension and gives a
// reader for the stream; `stream` is set to the stream that reader owns.
std::unique_ptr<juce::AudioFormatReader> openReader(int fd, const std::string& extension, FdStream*& stream)
{
    juce::OwnedArray<juce::AudioFormat> formats;
#if JUCE_USE_FLAC
    formats.add(new juce::FlacAudioFormat());
#endif
#if JUCE_USE_OGGVORBIS
    formats.add(new juce::OggVorbisAudioFormat());
#endif
#if JUCE_USE_MP3AUDIOFORMAT
    formats.add(new juce::MP3AudioFormat());
#endif
    // JUCE lists extensions with their leading dot, so "flac" has to become ".flac" to match.
    const juce::String dotted = "." + juce::String(extension);
    for (juce::AudioFormat* format : formats) {
        if (!format->getFileExtensions().contains(dotted, true))
            continue;
        // Each attempt needs its own stream: with `true`, JUCE deletes the stream when opening
        // fails, and on success the reader owns it.
        auto* s = new FdStream(fd);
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
        // The head carries the joined size of both parts, so a 24-byte End with a 5-byte message
        // announces 29. Empty parts are not passed to the sink.
        const decoded::RecordHead head{kind, uint32_t(bytes + moreBytes)};
        return sink_(&head, sizeof head) && (bytes == 0 || sink_(body, bytes))
            && (moreBytes == 0 || sink_(more, moreBytes));
    }

    bool end(decoded::Code code, double rate = 0.0, int64_t frames = 0, const std::string& message = {})
    {
        const decoded::End e{code, 0, rate, frames};
        // A long message is cut so that End and text together stay within kMaxBody.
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
        // Checking the first and last channel covers the whole frame, as callers pass one or two
        // channels. Frames 0.5, 0, 0 in mono give 1.
        const float* f = interleaved + size_t(n - 1) * size_t(channels);
        if (f[0] != 0.0f || f[channels - 1] != 0.0f)
            break;
        --n;
    }
    return n;
}

// Bytes of sample data read at a time at most (whole frames, at least one).
constexpr int64_t kPcmReadBytes = 1 << 20;

// The sample data of a WAV or AIFF file, read where the container check
// found it and no further than its bytes and declared frames: every step
// reads at least one whole frame or ends the decode.
template <typename Stopped>
bool decodePcm(int fd, const AudioContainer& container, int64_t fileBytes, const DecodeLimits& limits,
               const Stopped& stopped, Writer& out)
{
    if (container.kind == AudioContainer::Kind::Other)
        return out.end(decoded::Code::NoDecoder);
    if (!container.hasLayout)
        return out.end(decoded::Code::Refused, 0.0, 0, "the file has no format chunk");
    const PcmLayout& layout = container.layout;
    // Written as a negated range so that a NaN rate, which an AIFF header can yield, is refused
    // too.
    if (!(layout.rate >= limits.minRate && layout.rate <= limits.maxRate))
        return out.end(decoded::Code::BadRate, layout.rate);
    const int64_t frameBytes = layout.frameBytes();
    // Division drops a trailing partial frame: 1003 bytes at 4 per frame give 250. A negative
    // dataStart gives no frames, and a WAV layout's declaredFrames of -1 means no further cap.
    int64_t frames = container.dataStart >= 0 ? container.dataBytes / frameBytes : 0;
    if (layout.declaredFrames >= 0)
        frames = std::min(frames, layout.declaredFrames);
    const int channels = std::min(layout.channels, 2);
    const int64_t maxFrames = std::min(frames, decodedFrameLimit(limits, layout.rate, channels, fileBytes));
    if (maxFrames <= 0)
        return out.end(decoded::Code::Empty);

    const decoded::Format format{channels, 0, layout.rate, maxFrames};
    // Once the sink has failed no End record is tried, since it would go to the same sink.
    if (!out.put(decoded::Kind::Format, &format, sizeof format))
        return false;
    // With 4-byte frames, 262144 would fit in one read, so the clamp to 16384 applies; with
    // 128-byte frames the step is 8192. The lower bound of 1 keeps the loop moving when a single
    // frame exceeds kPcmReadBytes.
    const int64_t step = std::clamp<int64_t>(kPcmReadBytes / frameBytes, 1, decoded::kBlockFrames);
    // `raw` holds every channel of the file, `interleaved` only the one or two that are kept.
    std::vector<uint8_t> raw(size_t(step * frameBytes));
    std::vector<float> interleaved(size_t(step) * size_t(channels));
    int64_t done = 0;
    while (done < maxFrames) {
        if (stopped())
            return out.end(decoded::Code::Cancelled);
        const int64_t want = std::min(step, maxFrames - done);
        const size_t got =
            readFully(fd, raw.data(), size_t(want * frameBytes), container.dataStart + done * frameBytes);
        // Bytes of an incomplete last frame are ignored, so only whole frames are converted and
        // counted.
        const int64_t whole = int64_t(got) / frameBytes;
        if (whole <= 0)
            break;
        pcmFramesToFloat(raw.data(), whole, layout, channels, interleaved.data());
        if (!out.put(decoded::Kind::Frames, interleaved.data(), size_t(whole) * size_t(channels) * sizeof(float)))
            return false;
        done += whole;
        if (whole < want)
            break; // the file ended early
    }
    return out.end(done > 0 ? decoded::Code::Decoded : decoded::Code::Empty, layout.rate, done);
}

} // namespace

bool decoded::writeAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = write(fd, p, size);
        if (w < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as failure, otherwise the loop could spin without
        // progress.
        if (w <= 0)
            return false;
        p += w;
        size -= size_t(w);
    }
    return true;
}

int64_t decodedFrameLimit(const DecodeLimits& limits, double rate, int channels, int64_t fileBytes)
{
    // The smallest bound wins. With the default limits, a 100000-byte stereo file at 44100 Hz gets
    // 26460000 by time, 6400000 by file size and 134217728 by memory, so 6400000. Callers check
    // the rate first, because converting a NaN or huge product to an integer is undefined.
    const int64_t bySeconds = int64_t(std::floor(rate * limits.maxSeconds));
    const int64_t byFile = limits.maxFramesPerByte * std::max<int64_t>(fileBytes, 0);
    const int64_t byBytes = int64_t(limits.maxBytes / (uint64_t(std::max(channels, 1)) * sizeof(float)));
    return std::min({bySeconds, byFile, byBytes});
}

bool decodesSafelyInProcess(const std::string& extension)
{
    // The comparison is exact, so the extension must already be lower-case and without its dot.
    for (const char* safe : {"wav", "bwf", "aif", "aiff"})
        if (extension == safe)
            return true;
    return false;
}

bool decodeAudioFile(int fd, const std::string& extension, const DecodeLimits& limits, const std::atomic<bool>* stop,
                     const RecordSink& sink)
{
    Writer out(sink);
    // Relaxed order is enough because the flag stands alone and no other data is read on the
    // strength of it.
    auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    AudioContainer container;
    int64_t fileBytes = 0;
    {
        FdStream whole(fd);
        fileBytes = whole.getTotalLength();
        container = checkAudioContainer(whole, stop);
    }
    // This must come before the error test: a cancelled container check also fills in `error`, and
    // would otherwise be reported as Refused.
    if (stopped())
        return out.end(decoded::Code::Cancelled);
    if (!container.error.empty())
        return out.end(decoded::Code::Refused, 0.0, 0, container.error);
    if (decodesSafelyInProcess(extension))
        return decodePcm(fd, container, fileBytes, limits, stopped, out);

    // The reader owns this stream, so the pointer is valid only as long as `reader` lives.
    FdStream* stream = nullptr;
    const std::unique_ptr<juce::AudioFormatReader> reader = openReader(fd, extension, stream);
    if (reader == nullptr || reader->numChannels < 1)
        return out.end(decoded::Code::NoDecoder);
    const double rate = reader->sampleRate;
    if (!(rate >= limits.minRate && rate <= limits.maxRate))
        return out.end(decoded::Code::BadRate, rate);
    if (reader->lengthInSamples <= 0)
        return out.end(decoded::Code::Empty);

    const int channels = reader->numChannels == 1 ? 1 : 2;
    // The reader's length can be a mere claim of the header, so it is capped before anything
    // relies on it.
    const int64_t maxFrames =
        std::min<int64_t>(reader->lengthInSamples, decodedFrameLimit(limits, rate, channels, fileBytes));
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
        // Opening the file may already have caused empty reads, so only the change during this
        // block counts.
        const int emptyBefore = stream->emptyReads();
        if (!reader->read(block.getArrayOfWritePointers(), channels, frames, n))
            break;
        for (int c = 0; c < channels; ++c) {
            const float* src = block.getReadPointer(c);
            // JUCE gives one array per channel, records want them interleaved: in stereo, frame 3
            // of channel 1 lands at index 7.
            for (int i = 0; i < n; ++i)
                interleaved[size_t(i * channels + c)] = src[i];
        }
        const bool ranOut = padsPastData && stream->emptyReads() > emptyBefore;
        // Once the data has run out, the block's trailing zeros are taken as padding and cut. If
        // 1000 of 16384 frames sound, 1000 are sent and the loop ends.
        const int keep = ranOut ? soundingFrames(interleaved.data(), n, channels) : n;
        if (keep > 0
            && !out.put(decoded::Kind::Frames, interleaved.data(), size_t(keep) * size_t(channels) * sizeof(float)))
            return false;
        // Only frames that were sent are counted, so the total in End matches the Frames records.
        frames += keep;
        if (ranOut)
            break;
    }
    return out.end(frames > 0 ? decoded::Code::Decoded : decoded::Code::Empty, rate, frames);
}

} // namespace vtl::platform
