#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// Levels of rendered signals.
namespace vtl::test {

// The RMS of x[from, to).
inline double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

// The RMS of the n samples of x from `from` on.
inline double rmsFrom(const std::vector<float>& x, size_t from, size_t n)
{
    return rms(x, from, from + n);
}

// A gain in decibels.
inline double db(double gain)
{
    return 20.0 * std::log10(gain);
}

} // namespace vtl::test
