#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::test {

// x through `sections` second-order Butterworth high-passes at hz in series.
template <typename T>
inline std::vector<double> highPassed(const std::vector<T>& x, double hz, double rate, int sections = 1)
{
    if (sections > 1)
        return highPassed(highPassed(x, hz, rate, sections - 1), hz, rate);
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w);
    const double a0 = 1.0 + alpha;
    const double b0 = 0.5 * (1.0 + c) / a0, b1 = -(1.0 + c) / a0, b2 = b0;
    const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    std::vector<double> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double s = double(x[i]);
        const double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        out[i] = y;
        x2 = x1;
        x1 = s;
        y2 = y1;
        y1 = y;
    }
    return out;
}

// The largest sample-to-sample step of x after the high-pass at hz: a click
// stands out of it, a note's own low partials do not.
inline double largestHighPassStep(const std::vector<float>& x, double hz, double rate, size_t from = 0)
{
    const std::vector<double> y = highPassed(x, hz, rate);
    double largest = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < y.size(); ++i)
        largest = std::max(largest, std::abs(y[i] - y[i - 1]));
    if (from == 0 && !y.empty())
        largest = std::max(largest, std::abs(y[0]));
    return largest;
}

} // namespace vtl::test
