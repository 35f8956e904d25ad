/*
 * Turns a list of harmonic amplitudes into one cycle of a wave: it fills a packed spectrum, runs
 * an inverse real FFT and scales the result to a fixed RMS. allocate has to run first, because
 * build only checks the vector sizes and returns when they are too small.
 */
#include "osc/SourceTable.h"

#include "content/WtFft.h"
#include "osc/SampleTables.h"

#include <algorithm>
#include <cmath>

namespace vtl::osc {

void SourceTable::allocate()
{
    table.assign(kSize + 1, 0.0f);
    fftRe.assign(kSize / 2, 0.0f);
    fftIm.assign(kSize / 2, 0.0f);
    (void)wt::fftSetup();
    (void)sineTable();
}

void SourceTable::build(const float* amps, int count, double sampleRate, float freq)
{
    if (table.size() < size_t(kSize + 1) || fftRe.size() < size_t(kSize / 2) || fftIm.size() < size_t(kSize / 2))
        return;
    std::fill(fftRe.begin(), fftRe.end(), 0.0f);
    std::fill(fftIm.begin(), fftIm.end(), 0.0f);
    // max() first: a NaN frequency acts as 1 Hz; a NaN rate keeps no harmonic.
    const double top = sampleRate * 0.45 / std::max(double(freq), 1.0);
    // At 48 kHz and 440 Hz, top is 21600 / 440 = 49.09, so 49 harmonics fit; 1023 is the last bin
    // below Nyquist.
    const int h = top >= 1.0 ? int(std::min(std::floor(top), 1023.0)) : 0;
    const int harmonics = amps != nullptr ? std::min(h, std::clamp(count, 0, 1023)) : 0;
    for (int k = 1; k <= harmonics; ++k)
        fftIm[size_t(k)] = -amps[k - 1]; // sine phase; DC and Nyquist stay 0

    const vdsp::SplitComplex split{fftRe.data(), fftIm.data()};
    vdsp::fftZrip(wt::fftSetup(), split, wt::kFrameLog2, vdsp::FftDirection::Inverse);
    vdsp::ztoc(split, 1, reinterpret_cast<vdsp::Complex*>(table.data()), 2, kSize / 2);

    float sumSq = 0.0f;
    vdsp::svesq(table.data(), 1, &sumSq, kSize);
    const float rms = std::sqrt(sumSq / float(kSize));
    if (rms > 1e-9f && std::isfinite(rms)) {
        const float scale = 0.35f / rms;
        vdsp::vsmul(table.data(), 1, &scale, table.data(), 1, kSize);
    } else {
        vdsp::vclr(table.data(), 1, kSize); // silent, also when an amplitude was not finite
    }
    // The guard is copied after scaling, so interpolating past the last sample meets the scaled
    // first one.
    table[kSize] = table[0];
    builtFor = freq;
}

} // namespace vtl::osc
