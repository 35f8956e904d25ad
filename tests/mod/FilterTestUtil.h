#pragma once

#include "mod/FilterTypes.h"
#include "mod/FilterUnit.h"

#include "common/TestConstants.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

// Shared helpers of the filter tests: rendering through a unit, measuring a
// tone's amplitude, and the analytic responses of bilinear-transformed
// prototypes.
namespace vtl::filter::test {

using cplx = std::complex<double>;
using vtl::test::kPi;

inline Params paramsFor(const char* typeName, float cutoff, float res = 0.0f)
{
    Params p;
    p.type = findType(typeName);
    p.cutoffHz = cutoff;
    p.res = res;
    p.oversample = 1;
    return p;
}

// Runs a stereo signal through a freshly prepared unit in blocks of `block`.
inline void render(FilterUnit& unit, const Params& p, std::vector<float>& l, std::vector<float>& r, int block = 256)
{
    for (size_t i = 0; i < l.size(); i += size_t(block)) {
        const int n = int(std::min(l.size() - i, size_t(block)));
        unit.process(p, l.data() + i, r.data() + i, n);
    }
}

inline std::vector<float> sine(double hz, double rate, int n, double amp)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = float(amp * std::sin(2.0 * kPi * hz * i / rate));
    return x;
}

// Amplitude of the component at hz in x[from..), Hann-windowed.
inline double toneAmplitude(const std::vector<float>& x, size_t from, double hz, double rate)
{
    const size_t n = x.size() - from;
    cplx sum = 0.0;
    double wsum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(n));
        sum += w * double(x[from + i]) * std::polar(1.0, -2.0 * kPi * hz * double(from + i) / rate);
        wsum += w;
    }
    return 2.0 * std::abs(sum) / wsum;
}

// Gain of a unit at hz, measured from a rendered sine (left channel) after
// the filter settled. Amplitude small enough to keep shapers linear.
inline double measuredGain(const Params& p, double hz, double rate, double amp = 0.01)
{
    const int settle = int(rate * 0.5);
    const int len = 16384;
    FilterUnit unit;
    unit.prepare(rate, 512);
    std::vector<float> l = sine(hz, rate, settle + len, amp);
    std::vector<float> r = l;
    render(unit, p, l, r);
    return toneAmplitude(l, size_t(settle), hz, rate) / amp;
}

// Left output of a fresh unit fed a unit impulse followed by n - 1 zeros.
inline std::vector<float> impulseOut(const Params& p, double rate, int n)
{
    FilterUnit unit;
    unit.prepare(rate, 512);
    std::vector<float> l(size_t(n), 0.0f), r(size_t(n), 0.0f);
    l[0] = r[0] = 1.0f;
    render(unit, p, l, r);
    return l;
}

// Cutoff in Hz at a normalised position on the log scale 20 Hz..20 kHz.
inline float cutoffAtNorm(double n)
{
    return float(20.0 * std::pow(1000.0, n));
}

// Frequency of the largest Hann-windowed component of x[from..) within lo..hi,
// by golden-section search (the band must hold a single peak).
inline double peakFrequency(const std::vector<float>& x, size_t from, double lo, double hi, double rate)
{
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = lo, b = hi;
    for (int i = 0; i < 60 && b - a > 1e-4 * lo; ++i) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (toneAmplitude(x, from, c, rate) > toneAmplitude(x, from, d, rate))
            b = d;
        else
            a = c;
    }
    return 0.5 * (a + b);
}

inline double cents(double hz, double ref)
{
    return 1200.0 * std::log2(hz / ref);
}

inline double dB(double g)
{
    return 20.0 * std::log10(std::max(g, 1e-12));
}

// Bilinear Laplace variable on the unit circle, normalised to the cutoff.
inline cplx sNorm(double hz, double fc, double rate)
{
    return cplx(0.0, std::tan(kPi * hz / rate) / std::tan(kPi * std::min(fc, 0.497 * rate) / rate));
}

} // namespace vtl::filter::test
