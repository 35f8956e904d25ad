#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vtl::loudness {

namespace {

double toDb(double linear)
{
    return linear > 0.0 && std::isfinite(linear) ? std::max(kSilent, 20.0 * std::log10(linear)) : kSilent;
}

} // namespace

Levels measure(const float* const* channels, int numChannels, int frames, double sampleRate)
{
    Levels out;
    if (numChannels < 1 || numChannels > 2 || frames <= 0 || !(sampleRate > 0.0))
        return out;
    ebur128_state* state = ebur128_init(unsigned(numChannels), static_cast<unsigned long>(sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr)
        return out;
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
    if (ebur128_loudness_global(state, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs))
        out.lufs = lufs;
    double sample = 0.0, truePeak = 0.0;
    for (int ch = 0; ch < numChannels; ++ch) {
        double s = 0.0, t = 0.0;
        if (ebur128_sample_peak(state, unsigned(ch), &s) == EBUR128_SUCCESS)
            sample = std::max(sample, s);
        if (ebur128_true_peak(state, unsigned(ch), &t) == EBUR128_SUCCESS)
            truePeak = std::max(truePeak, t);
    }
    out.samplePeakDb = toDb(sample);
    // The true peak is never below the samples themselves.
    out.truePeakDb = toDb(std::max(truePeak, sample));
    ebur128_destroy(&state);
    return out;
}

double integrated(const float* const* channels, int numChannels, int frames, double sampleRate)
{
    return measure(channels, numChannels, frames, sampleRate).lufs;
}

} // namespace vtl::loudness
