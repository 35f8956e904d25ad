#include "plugin/UserSample.h"

#include "content/SampleData.h"
#include "platform/ChildRun.h"
#include "plugin/AudioFileCheck.h"
#include "plugin/SafeFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace vtl::plugin {

namespace {

constexpr double kMaxSeconds = 600.0;
constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 768000.0;
constexpr int64_t kMaxFramesPerByte = 64;
constexpr float kMaxLevel = 256.0f;
constexpr int kBlockFrames = 65536;
// Time a decode may take: far more than any real file of its size needs.
constexpr double kDecodeSecondsBase = 8.0;
constexpr double kDecodeSecondsPerMegabyte = 2.0;
constexpr uint64_t kDecodeMemory = 512ull << 20;

// What decoding hands back: this header, then `frames` x `channels` floats,
// interleaved.
struct Header {
    char magic[8];
    int32_t code;
    int32_t channels;
    double rate;
    int64_t frames;
};
constexpr char kMagic[8] = {'V', 'T', 'L', 'P', 'C', 'M', '1', '\0'};
enum Code : int32_t { kDecoded = 0, kNoDecoder = 1, kBadRate = 2, kEmpty = 3 };

using Sink = std::function<bool(const void* data, size_t size, uint64_t offset)>;

// The most frames kept from a file of `bytes` at `rate`.
int64_t frameLimit(double rate, int64_t bytes)
{
    return std::min<int64_t>(int64_t(std::floor(rate * kMaxSeconds)), kMaxFramesPerByte * bytes);
}

// The first format, in a fixed order, that accepts the file's extension and
// gives a reader for it.
std::unique_ptr<juce::AudioFormatReader> openReader(const juce::File& file)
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
    for (juce::AudioFormat* format : formats) {
        if (!format->canHandleFile(file))
            continue;
        std::unique_ptr<juce::FileInputStream> stream = file.createInputStream();
        if (stream == nullptr || stream->failedToOpen())
            continue;
        if (auto* reader = format->createReaderFor(stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader>(reader);
    }
    return nullptr;
}

bool allZero(const float* const* channels, int numChannels, int frames)
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < frames; ++i)
            if (channels[c][i] != 0.0f)
                return false;
    return true;
}

// Decodes the file into `sink`: the header at offset 0, the frames after it.
// False when writing fails or `stop` is set.
bool decodeTo(const juce::File& file, int64_t fileBytes, const std::atomic<bool>* stop, const Sink& sink)
{
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    auto finish = [&](int32_t code) {
        h.code = code;
        return sink(&h, sizeof h, 0);
    };
    const std::unique_ptr<juce::AudioFormatReader> reader = openReader(file);
    if (reader == nullptr || reader->numChannels < 1)
        return finish(kNoDecoder);
    h.rate = reader->sampleRate;
    if (!(h.rate >= kMinRate && h.rate <= kMaxRate))
        return finish(kBadRate);
    if (reader->lengthInSamples <= 0)
        return finish(kEmpty);

    const int channels = reader->numChannels == 1 ? 1 : 2;
    h.channels = channels;
    const int64_t maxFrames = std::min<int64_t>(reader->lengthInSamples, frameLimit(h.rate, fileBytes));
    juce::AudioBuffer<float> block(channels, kBlockFrames);
    std::vector<float> interleaved(size_t(kBlockFrames) * size_t(channels));
    uint64_t offset = sizeof h;
    auto put = [&](int n) {
        const size_t bytes = size_t(n) * size_t(channels) * sizeof(float);
        const bool ok = sink(interleaved.data(), bytes, offset);
        offset += bytes;
        return ok;
    };
    int64_t heldZeros = 0; // made up after the data ran out; kept only when sound follows
    for (int64_t start = 0; start < maxFrames;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return false;
        const int n = int(std::min<int64_t>(kBlockFrames, maxFrames - start));
        // A stream read to its end before this block leaves only what the
        // decoder still holds; silence from there on may be made up.
        const bool dry = reader->input != nullptr && reader->input->isExhausted();
        if (!reader->read(block.getArrayOfWritePointers(), channels, start, n))
            break;
        start += n;
        if (dry && allZero(block.getArrayOfReadPointers(), channels, n)) {
            heldZeros += n;
            continue;
        }
        if (heldZeros > 0) {
            std::fill(interleaved.begin(), interleaved.end(), 0.0f);
            for (; heldZeros > 0; heldZeros -= kBlockFrames) {
                const int m = int(std::min<int64_t>(heldZeros, kBlockFrames));
                if (!put(m))
                    return false;
                h.frames += m;
            }
            heldZeros = 0;
        }
        for (int c = 0; c < channels; ++c) {
            const float* src = block.getReadPointer(c);
            for (int i = 0; i < n; ++i)
                interleaved[size_t(i * channels + c)] = src[i];
        }
        if (!put(n))
            return false;
        h.frames += n;
    }
    return finish(h.frames > 0 ? kDecoded : kEmpty);
}

std::string rateText(double rate)
{
    return std::isfinite(rate) ? juce::String(rate, 0).toStdString() + " Hz" : "not a number";
}

// The sample from what decodeTo wrote, checked against the limits again (the
// decoder ran on hostile input), with values out of range set to 0.
UserSampleLoad fromDecoded(const unsigned char* data, size_t size, const std::string& path, const juce::File& file,
                           int64_t fileBytes)
{
    UserSampleLoad out;
    Header h{};
    if (data == nullptr || size < sizeof h) {
        out.error = "the file could not be decoded";
        return out;
    }
    std::memcpy(&h, data, sizeof h);
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) {
        out.error = "the file could not be decoded";
        return out;
    }
    switch (h.code) {
    case kDecoded: break;
    case kNoDecoder: out.error = "no audio format this system reads accepts the file"; return out;
    case kBadRate:
        out.error = "the file's sample rate (" + rateText(h.rate) + ") lies outside 1000 to 768000 Hz";
        return out;
    case kEmpty: out.error = "the file holds no audio"; return out;
    default: out.error = "the file could not be decoded"; return out;
    }
    const bool sane = (h.channels == 1 || h.channels == 2) && h.rate >= kMinRate && h.rate <= kMaxRate && h.frames > 0
        && h.frames <= frameLimit(h.rate, fileBytes)
        && uint64_t(size - sizeof h) == uint64_t(h.frames) * uint64_t(h.channels) * sizeof(float);
    if (!sane) {
        out.error = "the decoder gave damaged output for the file";
        return out;
    }

    auto sample = std::make_shared<SampleData>();
    sample->name = file.getFileNameWithoutExtension().toStdString();
    sample->category = "User";
    sample->path = path;
    sample->sampleRate = h.rate;
    sample->numChannels = h.channels;
    sample->numFrames = int32_t(h.frames);
    sample->left.resize(size_t(h.frames));
    if (h.channels == 2)
        sample->right.resize(size_t(h.frames));
    float* dest[2] = {sample->left.data(), sample->right.data()};
    const unsigned char* src = data + sizeof h;
    float peak = 0.0f;
    for (int64_t i = 0; i < h.frames; ++i)
        for (int c = 0; c < h.channels; ++c) {
            float v;
            std::memcpy(&v, src, sizeof v);
            src += sizeof v;
            if (!(std::abs(v) <= kMaxLevel)) { // NaN fails too
                v = 0.0f;
                ++out.repairedSamples;
            }
            dest[c][i] = v;
            peak = std::max(peak, std::abs(v));
        }
    sample->peak = peak;
    out.sample = std::move(sample);
    return out;
}

UserSampleLoad decodeChecked(const std::string& path, const std::atomic<bool>* stop)
{
    UserSampleLoad out;
    if (path.empty() || !juce::File::isAbsolutePath(path)) {
        out.error = "the path is not an absolute file path";
        return out;
    }
    const juce::File file(juce::String(juce::CharPointer_UTF8(path.c_str())));
    if (!isRegularFile(file)) {
        out.error = "the path is not a regular file";
        return out;
    }
    {
        juce::FileInputStream in(file);
        if (in.failedToOpen()) {
            out.error = "the file cannot be opened";
            return out;
        }
        if (std::string why = checkAudioContainer(in); !why.empty()) {
            out.error = why;
            return out;
        }
    }
    const int64_t fileBytes = file.getSize();
    if (fileBytes <= 0) {
        out.error = "the file is empty";
        return out;
    }

    platform::ChildLimits limits;
    limits.seconds = kDecodeSecondsBase + kDecodeSecondsPerMegabyte * double(fileBytes) / 1e6;
    limits.memoryBytes = kDecodeMemory + uint64_t(fileBytes);
    limits.outputBytes = sizeof(Header) + uint64_t(frameLimit(kMaxRate, fileBytes)) * 2 * sizeof(float);
    platform::ChildOutput decoded;
    int signal = 0;
    const platform::ChildStatus status = platform::runInChild(
        [&](int fd) {
            return decodeTo(file, fileBytes, nullptr, [fd](const void* data, size_t size, uint64_t offset) {
                return platform::writeChildOutput(fd, data, size, offset);
            });
        },
        limits, stop, decoded, &signal);
    switch (status) {
    case platform::ChildStatus::Done: return fromDecoded(decoded.data(), decoded.size(), path, file, fileBytes);
    case platform::ChildStatus::Crashed:
        out.error = "the decoder crashed on the file (signal " + std::to_string(signal)
            + "): it is damaged or not what its name says";
        return out;
    case platform::ChildStatus::TimedOut:
        out.error = "decoding the file took longer than " + std::to_string(int(limits.seconds)) + " seconds";
        return out;
    case platform::ChildStatus::Stopped: out.error = "loading was cancelled"; return out;
    case platform::ChildStatus::Failed: out.error = "the file could not be decoded"; return out;
    case platform::ChildStatus::Unavailable: break;
    }

    // No child process here: decode in this process, within the same limits.
    std::vector<unsigned char> bytes;
    const bool ok = decodeTo(file, fileBytes, stop, [&](const void* data, size_t size, uint64_t offset) {
        if (offset + size > limits.outputBytes)
            return false;
        if (bytes.size() < offset + size)
            bytes.resize(size_t(offset + size));
        std::memcpy(bytes.data() + offset, data, size);
        return true;
    });
    if (!ok) {
        out.error = stop != nullptr && stop->load() ? "loading was cancelled" : "the file could not be decoded";
        return out;
    }
    return fromDecoded(bytes.data(), bytes.size(), path, file, fileBytes);
}

} // namespace

UserSampleLoad tryLoadUserSample(const std::string& path, const std::atomic<bool>* stop)
{
    // Decoding allocates; a file that exhausts memory gives no sample instead
    // of ending the process.
    try {
        return decodeChecked(path, stop);
    } catch (const std::bad_alloc&) {
        UserSampleLoad out;
        out.error = "there is not enough memory for the file";
        return out;
    }
}

std::shared_ptr<const SampleData> loadUserSample(const std::string& path, const std::atomic<bool>* stop)
{
    return tryLoadUserSample(path, stop).sample;
}

} // namespace vtl::plugin
