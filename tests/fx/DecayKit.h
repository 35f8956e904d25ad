#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::fx::test {

// Cookbook band-pass in double between two corners (one section, constant
// skirt gain at the geometric centre).
inline std::vector<double> bandPass(const std::vector<float>& x, double lo, double hi, double rate)
{
    const double f0 = std::sqrt(lo * hi), q = f0 / (hi - lo), w = 2 * std::numbers::pi * f0 / rate;
    const double alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    std::vector<double> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = v;
    }
    return y;
}

// Decay time to -60 dB from the -5 .. -25 dB span of the Schroeder integral.
inline double schroederRt60(const std::vector<double>& y, double rate)
{
    std::vector<double> e(y.size());
    double acc = 0.0;
    for (size_t i = y.size(); i-- > 0;) {
        acc += y[i] * y[i];
        e[i] = acc;
    }
    size_t i5 = 0;
    while (i5 < y.size() && 10 * std::log10(e[i5] / e[0]) > -5)
        ++i5;
    size_t i25 = i5;
    while (i25 < y.size() && 10 * std::log10(e[i25] / e[0]) > -25)
        ++i25;
    return 3.0 * double(i25 - i5) / rate;
}

} // namespace vtl::fx::test
