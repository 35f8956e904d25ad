#include "platform/PcmFrames.h"

#include <cstring>

namespace vtl::platform {

namespace {

// The sample of `bytes` bytes at `p` as a left-justified 32-bit pattern.
uint32_t samplePattern(const uint8_t* p, int bytes, bool bigEndian)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(p[bigEndian ? i : bytes - 1 - i]) << (24 - 8 * i);
    return v;
}

float sampleValue(const uint8_t* p, const PcmLayout& layout)
{
    const uint32_t bits = samplePattern(p, layout.bytesPerSample, layout.bigEndian);
    if (layout.isFloat) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Unsigned bytes are offset by half their range.
    const uint32_t sign = layout.unsignedBytes ? 0x80000000u : 0u;
    return float(double(int32_t(bits ^ sign)) * (1.0 / 2147483648.0));
}

} // namespace

void pcmFramesToFloat(const uint8_t* in, int64_t frames, const PcmLayout& layout, int outChannels, float* out)
{
    const int frameBytes = layout.frameBytes();
    for (int64_t f = 0; f < frames; ++f) {
        const uint8_t* frame = in + f * frameBytes;
        for (int c = 0; c < outChannels; ++c)
            *out++ = sampleValue(frame + c * layout.bytesPerSample, layout);
    }
}

} // namespace vtl::platform
