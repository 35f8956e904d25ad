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
    for (int p = 0; p <= 512; ++p) {
        const double r = p / 512.0;
        double taps[8];
        double sum = 0.0;
        for (int j = 0; j < 8; ++j) {
            const double u = j - 3 - r;
            const double s = std::abs(u) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
            const double v = u / 4.0;
            const double w = std::abs(v) >= 1.0 ? 0.0 : besselI0(beta * std::sqrt(1.0 - v * v)) / i0Beta;
            taps[j] = s * w;
            sum += taps[j];
        }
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

namespace {

// The read's base sample b and its kernel, interpolated between the two
// tabulated phases around x.
struct SincTaps {
    int b;
    float w[8];
};

SincTaps sincTaps(float x)
{
    const SincKernelTable& k = sincKernels();
    // Wrap in double: exact for any float x, and never leaves [0, 2048).
    double pos = 2048.0 * double(x);
    pos -= 2048.0 * std::floor(pos / 2048.0);
    if (!(pos >= 0.0 && pos < 2048.0)) // non-finite x
        pos = 0.0;
    SincTaps t;
    t.b = int(pos);
    const float q = float(pos - t.b) * 512.0f;
    const int p = std::min(int(q), 511);
    const float e = q - float(p);
    const auto& k0 = k[size_t(p)];
    const auto& k1 = k[size_t(p + 1)];
    for (int j = 0; j < 8; ++j)
        t.w[j] = k0[size_t(j)] + e * (k1[size_t(j)] - k0[size_t(j)]);
    return t;
}

} // namespace

float readSinc(const float* table, float x)
{
    const SincTaps t = sincTaps(x);
    float y = 0.0f;
    for (int j = 0; j < 8; ++j)
        y += table[(t.b - 3 + j) & 2047] * t.w[j];
    return y;
}

void readSinc2(const float* tableA, const float* tableB, float x, float& a, float& b)
{
    const SincTaps t = sincTaps(x);
    float ya = 0.0f, yb = 0.0f;
    for (int j = 0; j < 8; ++j) {
        const int i = (t.b - 3 + j) & 2047;
        ya += tableA[i] * t.w[j];
        yb += tableB[i] * t.w[j];
    }
    a = ya;
    b = yb;
}

} // namespace vtl::osc::wt
