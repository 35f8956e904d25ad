/*
 * Turns harmonic lists into frames and filters frames through the shared FFT setup. additive() and
 * lowpass() both overwrite specRe and specIm, so a spectrum left there by forward() does not
 * survive either call. One Gen must therefore serve one thread at a time.
 */
#include "factory/WavetableGen.h"

#include "content/WtFft.h"

#include <algorithm>

namespace vtl::content {

Gen::Gen()
    : fft(osc::wt::fftSetup()),
      specRe(kWtBins, 0.0f),
      specIm(kWtBins, 0.0f),
      amp(kWtBins, 0.0f),
      phase(kWtBins, 0.0f),
      work(8192, 0.0f)
{
}

void Gen::clearHarmonics()
{
    std::fill(amp.begin(), amp.end(), 0.0f);
    std::fill(phase.begin(), phase.end(), 0.0f);
}

void Gen::forward(const float* frame)
{
    osc::wt::frameForward(frame, specRe.data(), specIm.data());
}

void Gen::inverse(float* frame)
{
    osc::wt::frameInverse(specRe.data(), specIm.data(), frame);
}

void Gen::additive(float* out)
{
    // amp * sin(w n + phase) has the DFT bin (N / 2) * amp * (sin phase - i cos phase).
    constexpr float half = 0.5f * float(kWtFrameSize);
    for (int k = 1; k < kWtBins - 1; ++k) {
        specRe[size_t(k)] = half * amp[size_t(k)] * std::sin(phase[size_t(k)]);
        specIm[size_t(k)] = -half * amp[size_t(k)] * std::cos(phase[size_t(k)]);
    }
    specRe[0] = specIm[0] = 0.0f;
    specRe[kWtBins - 1] = specIm[kWtBins - 1] = 0.0f;
    inverse(out);
}

void Gen::lowpass(float* frame, int limit)
{
    forward(frame);
    specRe[0] = specIm[0] = 0.0f;
    // With limit 1023 this still clears bin 1024; a negative limit starts at bin 1 and silences
    // the frame.
    if (limit <= 1023) {
        for (int k = std::max(limit + 1, 1); k < kWtBins; ++k)
            specRe[size_t(k)] = specIm[size_t(k)] = 0.0f;
    }
    inverse(frame);
}

void endMatch(float* frame)
{
    // The last sample drops by the whole of d and so lands on frame[0], which stays unchanged.
    const float d = frame[kWtFrameSize - 1] - frame[0];
    for (int n = 0; n < kWtFrameSize; ++n)
        frame[n] -= float(n) * d / float(kWtFrameSize - 1);
}

} // namespace vtl::content
