#include "LoudnessMeter.h"

#include "platform/Vdsp.h"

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

// The oversampled peak works on segments of 2^kLog2 frames: kContext frames
// of the neighbouring audio (or silence) on each side of a core whose
// points are read. The periodic wrap at the segment's ends rings into the
// core by less than 2e-4 of the jump.
constexpr int kLog2 = 16;
constexpr int kLog2Factor = 3; // 8 points per sample
constexpr int kContext = 2048;

} // namespace

double oversampledPeakDb(const float* const* channels, int numChannels, int frames)
{
    if (numChannels < 1 || frames <= 0)
        return kSilent;
    constexpr int n = 1 << kLog2, factor = 1 << kLog2Factor, up = n * factor;
    constexpr int core = n - 2 * kContext;
    static const vdsp::FftSetup setup = vdsp::createFftSetup(kLog2 + kLog2Factor);
    if (setup == nullptr)
        return kSilent;
    constexpr size_t bins = up / 2 + 1;
    std::vector<float> x(static_cast<size_t>(n)), re(bins), im(bins), y(static_cast<size_t>(up));
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch) {
        // Cores from kContext frames before the audio to kContext frames after
        // it, where a cut-off end still rings.
        for (int first = -kContext; first < frames + kContext; first += core) {
            const int from = first - kContext; // the segment's first frame
            for (int i = 0; i < n; ++i)
                x[size_t(i)] = from + i >= 0 && from + i < frames ? channels[ch][from + i] : 0.0f;
            std::fill(re.begin(), re.end(), 0.0f);
            std::fill(im.begin(), im.end(), 0.0f);
            // Bins 0..n/2 of the segment, the rest zero: the same band at
            // `factor` times the rate; the old Nyquist bin is shared between
            // the positive and negative halves.
            vdsp::fftRealForward(setup, x.data(), re.data(), im.data(), kLog2);
            re[size_t(n / 2)] *= 0.5f;
            im[size_t(n / 2)] = 0.0f;
            vdsp::fftRealInverse(setup, re.data(), im.data(), y.data(), kLog2 + kLog2Factor);
            for (int m = kContext * factor; m < (kContext + core) * factor; ++m)
                peak = std::max(peak, std::fabs(y[size_t(m)]));
        }
    }
    // The forward transform doubles, the inverse sums without scaling: 2n times the signal.
    const double linear = double(peak) / (2.0 * n);
    return std::isfinite(linear) ? toDb(linear) : kSilent;
}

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
