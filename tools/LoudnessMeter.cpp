#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vtl::loudness {

double integrated(const float* const* channels, int numChannels, int frames, double sampleRate)
{
    if (numChannels < 1 || numChannels > 2 || frames <= 0 || !(sampleRate > 0.0))
        return kSilent;
    ebur128_state* state = ebur128_init(unsigned(numChannels), static_cast<unsigned long>(sampleRate), EBUR128_MODE_I);
    if (state == nullptr)
        return kSilent;
    constexpr int chunk = 4096;
    std::vector<float> interleaved(size_t(chunk * numChannels));
    for (int at = 0; at < frames; at += chunk) {
        const int n = std::min(chunk, frames - at);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                interleaved[size_t(i * numChannels + ch)] = channels[ch][at + i];
        ebur128_add_frames_float(state, interleaved.data(), size_t(n));
    }
    double lufs = kSilent;
    if (ebur128_loudness_global(state, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
        lufs = kSilent;
    ebur128_destroy(&state);
    return lufs;
}

} // namespace vtl::loudness
