#include "plugin/UserSample.h"

#include "content/SampleData.h"
#include "plugin/SafeFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace vtl::plugin {

namespace {

constexpr double kMaxSeconds = 600.0;
constexpr double kMaxRate = 1000000.0;
constexpr int kBlockFrames = 65536;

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

std::shared_ptr<const SampleData> decode(const std::string& path, const std::atomic<bool>* stop)
{
    if (path.empty() || !juce::File::isAbsolutePath(path))
        return nullptr;
    const juce::File file(juce::String(juce::CharPointer_UTF8(path.c_str())));
    if (!isRegularFile(file))
        return nullptr;
    const std::unique_ptr<juce::AudioFormatReader> reader = openReader(file);
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
        return nullptr;
    const double rate = reader->sampleRate;
    if (!std::isfinite(rate) || rate <= 0.0 || rate > kMaxRate)
        return nullptr;

    const int channels = reader->numChannels == 1 ? 1 : 2;
    const int64_t maxFrames = std::min<int64_t>(reader->lengthInSamples, int64_t(std::floor(rate * kMaxSeconds)));
    juce::AudioBuffer<float> block(channels, kBlockFrames);
    std::vector<float> data[2];
    int64_t frames = 0;    // kept
    int64_t heldZeros = 0; // made up after the data ran out; kept only when sound follows
    for (int64_t start = 0; start < maxFrames;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return nullptr;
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
        for (int c = 0; c < channels; ++c) {
            data[c].resize(size_t(frames + heldZeros), 0.0f);
            data[c].insert(data[c].end(), block.getReadPointer(c), block.getReadPointer(c) + n);
        }
        frames += heldZeros + n;
        heldZeros = 0;
    }
    if (frames <= 0)
        return nullptr;

    auto sample = std::make_shared<SampleData>();
    sample->name = file.getFileNameWithoutExtension().toStdString();
    sample->category = "User";
    sample->path = path;
    sample->sampleRate = rate;
    sample->numChannels = channels;
    sample->numFrames = int32_t(frames);
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (float v : data[c])
            peak = std::max(peak, std::abs(v));
    sample->peak = peak;
    sample->left = std::move(data[0]);
    if (channels == 2)
        sample->right = std::move(data[1]);
    return sample;
}

} // namespace

std::shared_ptr<const SampleData> loadUserSample(const std::string& path, const std::atomic<bool>* stop)
{
    // The decoders and this function allocate; a file that exhausts memory
    // gives no sample instead of ending the process.
    try {
        return decode(path, stop);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vtl::plugin
