/*
 * Builds a table of Kaiser-windowed sinc kernels on the first sincKernels call, from which
 * readSinc blends eight taps for a position and weights the samples around it.
 */
#include "osc/WtSinc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc::wt {

namespace {

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double z)
{
    double sum = 1.0;
    double term = 1.0; // (z/2)^m / m!
    for (int m = 1; m <= 39; ++m) {
        term *= (0.5 * z) / m;
        sum += term * term;
    }
    return sum;
}

SincKernelTable buildKernels()
{
    constexpr double beta = 7.5;
    const double i0Beta = besselI0(beta);
    SincKernelTable table{};
    // Row 512 gives p = 511 a neighbour to interpolate towards; it is row 0 moved by one tap, so
    // reads stay continuous across a sample.
    for (int p = 0; p <= 512; ++p) {
        const double r = p / 512.0;
        double taps[8];
        double sum = 0.0;
        for (int j = 0; j < 8; ++j) {
            const double u = j - 3 - r;
            // At u = 0 the quotient is 0/0; its limit is 1.
            const double s = std::abs(u) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
            const double v = u / 4.0;
            const double w = std::abs(v) >= 1.0 ? 0.0 : besselI0(beta * std::sqrt(1.0 - v * v)) / i0Beta;
            taps[j] = s * w;
            sum += taps[j];
        }
        // Dividing by the sum makes a constant table read back at its own value for every
        // fraction.
        for (int j = 0; j < 8; ++j)
            table[size_t(p)][size_t(j)] = float(taps[j] / sum);
    }
    return table;
}

} // namespace

const SincKernelTable& sincKernels()
{
    static const SincKernelTable table = buildKernels();
    return table;
}

float readSinc(const float* table, float x)
{
    return sincTaps(sincKernels(), x).read(table);
}

} // namespace vtl::osc::wt
