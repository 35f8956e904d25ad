#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace vtl::bench {

// The header of a 16-bit stereo WAV at `rate` of `frames` frames.
inline std::string wavHeader(uint64_t frames, uint32_t rate)
{
    const uint64_t dataBytes = frames * 4;
    std::string head = "RIFF";
    auto put32 = [&head](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            head += char((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&head](uint32_t v) {
        head += char(v & 0xFF);
        head += char((v >> 8) & 0xFF);
    };
    put32(uint32_t(36 + dataBytes));
    head += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(2);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(16);
    head += "data";
    put32(uint32_t(dataBytes));
    return head;
}

// A 16-bit stereo WAV at `rate` of `megabytes` MB decoded (32-bit floats),
// its data a hole in the file (zeros, no disk space).
inline bool writeSparseWav(const juce::File& f, double megabytes, uint32_t rate)
{
    const uint64_t frames = uint64_t(megabytes * 1e6 / 8.0);
    const std::string head = wavHeader(frames, rate);
    const int fd = open(f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = fd >= 0 && write(fd, head.data(), head.size()) == ssize_t(head.size())
        && ftruncate(fd, off_t(head.size() + frames * 4)) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", f.getFullPathName().toRawUTF8());
    return ok;
}

} // namespace vtl::bench
