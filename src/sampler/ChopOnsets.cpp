/*
 * Supplies the signal processing behind slicing and tempo detection: a cleaned mono mix, an onset
 * function that measures how much the spectrum grows from one hop to the next, and the time limits
 * of the analyses converted to frames. The mix feeds the onset function, whose values the callers
 * search for peaks or correlate with themselves. The rate given to the small functions at the end
 * should come from analysisRate(), since maximumLag() divides by it.
 */
#include "sampler/ChopOnsets.h"

#include "content/SampleData.h"
#include "core/Numeric.h"
#include "osc/SampleEngine.h"
#include "platform/Vdsp.h"

#include <algorithm>
#include <cmath>

namespace vtl::chop::onsets {

namespace {

constexpr int kLog2 = 10;
constexpr int kSize = 1 << kLog2;
constexpr int kHalf = kSize / 2;
// Repeated as kAnalysisHop in ChopAnalysis.cpp; the two have to change together.
constexpr int kHop = 256;

// FFT workspace of one onset-function call.
struct MagFft {
    MagFft()
        : setup(vdsp::createFftSetup(kLog2)),
          re(size_t(kHalf)),
          im(size_t(kHalf)),
          window(size_t(kSize)),
          frame(size_t(kSize))
    {
        vdsp::hannWindow(window.data(), kSize, vdsp::HannDenorm);
    }
    ~MagFft() { vdsp::destroyFftSetup(setup); }
    // The destructor frees the setup, so a copy would free it a second time.
    MagFft(const MagFft&) = delete;
    MagFft& operator=(const MagFft&) = delete;

    vdsp::FftSetup setup;
    std::vector<float> re, im, window, frame;
};

} // namespace

double analysisRate(const SampleData& sample)
{
    return osc::sample::safeRate(sample.sampleRate);
}

std::vector<float> monoMix(const SampleData& sample)
{
    const size_t frames = size_t(std::max(sample.numFrames, 0));
    std::vector<float> mono(frames, 0.0f);
    // The result has numFrames values even if a channel holds fewer: missing left frames stay 0,
    // and where only the right one is missing the left is kept at full level.
    const size_t left = std::min(frames, sample.left.size());
    std::copy_n(sample.left.begin(), left, mono.begin());
    if (sample.numChannels >= 2) {
        const size_t both = std::min(left, sample.right.size());
        for (size_t i = 0; i < both; ++i)
            mono[i] = (sample.left[i] + sample.right[i]) * 0.5f;
    }
    // A single NaN or infinity would otherwise spread through the peak level and every FFT that
    // contains it.
    for (float& v : mono)
        v = finiteOr(v, 0.0f);
    return mono;
}

std::vector<float> onsetFunction(const std::vector<float>& mono)
{
    const long long n = (long long)mono.size();
    // 1000 frames give 1000 / 256 + 1 = 4 values; an empty mix still gives one, which is 0.
    const long long count = n / kHop + 1;
    std::vector<float> out(size_t(count), 0.0f);
    if (n == 0)
        return out;

    float top = 0.0f;
    for (float v : mono)
        top = std::max(top, std::abs(v));
    // Scales the peak to 100, so that the logarithm below compresses quiet and loud samples alike.
    const float gain = top > 0.0f ? 100.0f / top : 100.0f;

    MagFft fft;
    if (fft.setup == nullptr)
        return out;
    std::vector<float> prev(size_t(kHalf + 1), 0.0f);
    const vdsp::SplitComplex split{fft.re.data(), fft.im.data()};
    for (long long i = 0; i < count; ++i) {
        // Centres the window on frame i * 256. The first one starts at -512, and frames outside
        // the sample count as 0.
        const long long start = i * kHop - kHalf;
        for (int k = 0; k < kSize; ++k) {
            const long long at = start + k;
            fft.frame[size_t(k)] = at >= 0 && at < n ? mono[size_t(at)] * fft.window[size_t(k)] : 0.0f;
        }
        vdsp::ctoz(reinterpret_cast<const vdsp::Complex*>(fft.frame.data()), 2, split, 1, kHalf);
        vdsp::fftZrip(fft.setup, split, kLog2, vdsp::FftDirection::Forward);
        float flux = 0.0f;
        for (int k = 1; k <= kHalf; ++k) {
            // The packed real FFT stores the value for half the sample rate in im[0], next to the
            // one for 0 Hz in re[0]. The latter is left out by starting at k = 1.
            const float mag = k == kHalf ? std::abs(fft.im[0]) : std::hypot(fft.re[size_t(k)], fft.im[size_t(k)]);
            // log1p; above 0.5 the plain log of 1 + x is as exact in float and much cheaper.
            const float x = gain * mag;
            const float l = x > 0.5f ? std::log(1.0f + x) : std::log1p(x);
            // Only growth counts, so a decaying sound adds nothing.
            flux += std::max(0.0f, l - prev[size_t(k)]);
            prev[size_t(k)] = l;
        }
        // The first frame is compared with zeros, which would make its whole spectrum look like a
        // hit; it stays 0 and only fills prev.
        if (i > 0)
            out[size_t(i)] = flux;
    }
    return out;
}

int envelopeLength(double rate)
{
    // One millisecond, 48 frames at 48 kHz.
    return std::max(roundClamp(rate * 0.001, 0, 1 << 30), 8);
}

int minimumGap(double rate, float sensitivity)
{
    const double s = clampSafe(double(sensitivity), 0.0, 1.0);
    // From 80 ms at sensitivity 0 down to 30 ms at 1, or 3840 and 1440 frames at 48 kHz.
    return roundClamp((0.05 * (1.0 - s) + 0.03) * rate, 0, 1 << 30);
}

float thresholdOffset(float sensitivity)
{
    const double s = clampSafe(double(sensitivity), 0.0, 1.0);
    // Gives 0.42 at sensitivity 0, 0.12 at 0.5 and 0.02 at 1.
    return float(0.4 * (1.0 - s) * (1.0 - s) + 0.02);
}

int startGuard(double rate)
{
    return roundClamp(rate * 0.02, 0, 1 << 30);
}

int maximumLag(double rate, int count)
{
    const double hop = double(kHop) / rate;
    // Lags reach 1.5 seconds plus two hops, so reading between lags still has a right neighbour:
    // 281 + 2 = 283 at 48 kHz. The cap at count - 1 leaves at least one pair to average.
    return std::min(truncClamp(1.5 / hop, 0, 1 << 30) + 2, count - 1);
}

int quietWindow(double rate)
{
    // 2.5 ms, 120 frames at 48 kHz; at least 4, so that half of it is never 0.
    return std::max(roundClamp(rate * 0.0025, 0, 1 << 30), 4);
}

int cutRadius(double rate)
{
    return truncClamp(rate * 0.01, 0, 1 << 30);
}

} // namespace vtl::chop::onsets
