// libFuzzer target for the readers of user audio files: the container check
// and the decoding of WAV and AIFF files in process (what runs here when the
// decoder program cannot be started), then the whole loader (its decoder
// runs in the decoder program, copied beside this target) on the bytes saved
// under the extension their first bytes suggest, and what a loaded sample
// feeds: wavetable import and impulse-response scaling. Nothing may crash or
// hang the process; a refusal carries a message; a sample keeps the loader's
// bounds (1 or 2 channels, a sane rate, at most 64 frames per byte of file,
// peak within +12 dBFS) and yields finite tables.
#include "content/SampleData.h"
#include "content/WavetableImport.h"
#include "fx/ReverbIrs.h"
#include "platform/AudioDecode.h"
#include "platform/AudioFileCheck.h"
#include "plugin/UserSample.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

juce::File folder;

const char* extensionFor(const uint8_t* data, size_t size)
{
    auto starts = [&](const char* magic) { return size >= 4 && std::memcmp(data, magic, 4) == 0; };
    if (starts("RIFF") || starts("RF64") || starts("BW64"))
        return ".wav";
    if (starts("FORM"))
        return ".aif";
    if (starts("OggS"))
        return ".ogg";
    if (starts("fLaC") || (size >= 3 && std::memcmp(data, "ID3", 3) == 0))
        return ".flac";
    return ".mp3";
}

void checkFinite(const std::vector<float>& values)
{
    for (float v : values)
        require(std::isfinite(v));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getChildFile("vtl-audiofuzz-" + juce::String(juce::Time::currentTimeMillis()) + "-"
                               + juce::String(juce::Random::getSystemRandom().nextInt64()));
    require(folder.createDirectory().wasOk());
    std::atexit([] { folder.deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in(data, size, false);
    vtl::platform::checkAudioContainer(in);

    const char* extension = extensionFor(data, size);
    const juce::File file = folder.getChildFile(juce::String("input") + extension);
    require(file.replaceWithData(data, size));
    if (vtl::platform::decodesSafelyInProcess(extension + 1)) {
        const int fd = open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        require(fd >= 0);
        size_t records = 0;
        vtl::platform::decodeAudioFile(fd, extension + 1, vtl::platform::DecodeLimits(), nullptr,
                                       [&](const void*, size_t n) {
                                           records += n;
                                           return true;
                                       });
        close(fd);
        require(records > 0);
    }
    const vtl::plugin::UserSampleLoad r = vtl::plugin::tryLoadUserSample(file.getFullPathName().toStdString());
    require(file.deleteFile());
    if (r.sample == nullptr) {
        require(!r.error.empty());
        return 0;
    }
    const vtl::SampleData& s = *r.sample;
    require(s.numChannels == 1 || s.numChannels == 2);
    require(s.sampleRate >= 1000.0 && s.sampleRate <= 768000.0);
    require(s.numFrames >= 1 && int64_t(s.numFrames) <= 64 * int64_t(size));
    require(s.left.size() == size_t(s.numFrames));
    require(s.right.size() == (s.numChannels == 2 ? s.left.size() : 0));
    for (const auto* list : {&s.left, &s.right})
        for (float v : *list)
            require(std::abs(v) <= vtl::plugin::kUserSamplePeak);

    const auto table = vtl::wavetableFromAudio("fuzz", s, 256);
    require(table != nullptr && table->frameCount >= 1);
    for (const auto& level : table->levels)
        checkFinite(level);
    checkFinite(table->harmonicAmp);
    const auto ir = vtl::fx::normalisedIr(s);
    checkFinite(ir->left);
    checkFinite(ir->right);
    return 0;
}
