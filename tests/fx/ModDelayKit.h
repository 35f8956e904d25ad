#pragma once

#include "FxTestKit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <vector>

// Measuring helpers for the modulated-delay kinds.
namespace vtl::fx::test {

constexpr double kModRate = 48000.0;

inline HostTime timeAt(double bpm, int numerator)
{
    HostTime t;
    t.tempo = bpm;
    t.numerator = numerator;
    t.sampleRate = kModRate;
    return t;
}

// Plays the buffers through `fx` (prepared here) in blocks of `block` frames, in place.
inline void playThrough(Effect& fx, const SlotParams& s, std::vector<float>& l, std::vector<float>& r,
                        const HostTime& time = timeAt(120, 4), size_t block = 512)
{
    fx.prepare(kModRate, 4096);
    for (size_t at = 0; at < l.size(); at += block) {
        const int n = int(std::min(block, l.size() - at));
        fx.process(s.params, l.data() + at, r.data() + at, n, time);
    }
}

// A ramp x(n) = slope * n read back at a delay of d(n) samples (0 before the
// ramp starts) through `poles` one-pole low-passes of coefficient a, in double.
inline std::vector<double> rampThroughDelay(size_t frames, double slope, const std::function<double(size_t)>& d,
                                            double a, int poles)
{
    std::vector<double> out(frames);
    double y[2] = {0.0, 0.0};
    for (size_t n = 0; n < frames; ++n) {
        double x = std::max(double(n) - d(n), 0.0) * slope;
        for (int p = 0; p < poles; ++p)
            x = y[p] += a * (x - y[p]);
        out[n] = x;
    }
    return out;
}

// Two cascaded Butterworth low-pass sections at f (cookbook, Q = 1/sqrt 2), in double.
inline std::vector<double> lowPass24(const std::vector<float>& x, double f)
{
    const double w = 2.0 * std::numbers::pi * f / kModRate;
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - std::cos(w)) / 2.0 / a0, b1 = (1.0 - std::cos(w)) / a0;
    const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y(x.begin(), x.end());
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double out = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return y;
}

// Magnitude of a Hann-windowed direct DFT of x at f Hz.
inline double toneLevel(const std::vector<float>& x, double f)
{
    std::complex<double> acc;
    const double n = double(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / n);
        acc += w * double(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * f * double(i) / kModRate);
    }
    return std::abs(acc);
}

// The strongest frequency of x between lo and hi, to within 0.01 Hz.
inline double peakFrequency(const std::vector<float>& x, double lo, double hi)
{
    double best = lo;
    double level = -1.0;
    for (double step : {0.5, 0.01}) {
        const double from = step == 0.5 ? lo : best - 0.5, to = step == 0.5 ? hi : best + 0.5;
        for (double f = from; f <= to; f += step) {
            const double v = toneLevel(x, f);
            if (v > level) {
                level = v;
                best = f;
            }
        }
    }
    return best;
}

} // namespace vtl::fx::test
