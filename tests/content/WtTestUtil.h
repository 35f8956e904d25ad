#pragma once

// Independent references for wavetable tests: a direct DFT in double precision
// and a bitwise fingerprint of a table.

#include "content/WavetableData.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vtl::test {

inline constexpr int N = 2048; // samples in a wavetable frame

// X[k] = sum_j x[j] e^(-2 pi i j k / n) for k = 0..n/2.
inline std::vector<std::complex<double>> directDft(const float* x, int n = 2048)
{
    constexpr double twoPi = 6.283185307179586476925;
    std::vector<double> c(static_cast<size_t>(n)), s(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        c[size_t(j)] = std::cos(twoPi * j / n);
        s[size_t(j)] = std::sin(twoPi * j / n);
    }
    std::vector<std::complex<double>> out(size_t(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (int j = 0; j < n; ++j) {
            const size_t idx = size_t((int64_t(j) * k) % n);
            re += x[j] * c[idx];
            im -= x[j] * s[idx];
        }
        out[size_t(k)] = {re, im};
    }
    return out;
}

// FNV-1a over the bytes of every level and both harmonic vectors.
inline uint64_t fingerprint(const WavetableData& t)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const std::vector<float>& v) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(v.data());
        for (size_t i = 0; i < v.size() * sizeof(float); ++i) {
            h ^= bytes[i];
            h *= 1099511628211ull;
        }
    };
    for (const auto& level : t.levels)
        mix(level);
    mix(t.harmonicAmp);
    mix(t.harmonicPhase);
    return h ^ uint64_t(t.frameCount);
}

inline float peakAbs(const float* x, int n = 2048)
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

} // namespace vtl::test
