#pragma once

#include "platform/AudioFileCheck.h"

#include <cstdint>

namespace vtl::platform {

// Converts `frames` frames of `layout` at `in` into `outChannels` (1 or 2,
// at most layout.channels) interleaved floats at `out`: the first channels
// of each frame, integers scaled so that full scale is 1 (a sample of n bytes
// divided by 2^(8n-1)), floats as they are.
void pcmFramesToFloat(const uint8_t* in, int64_t frames, const PcmLayout& layout, int outChannels, float* out);

} // namespace vtl::platform
