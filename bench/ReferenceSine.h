#pragma once

#include <cmath>

namespace vtl::bench {

// The reference workload of the benchmarks, for comparing runs on a shared
// machine: a 440 Hz sine through a one-pole low-pass, n samples at `rate`.
struct ReferenceSine {
    double phase = 0.0;
    float lp = 0.0f;

    void run(float* out, int n, double rate)
    {
        for (int i = 0; i < n; ++i) {
            phase += 440.0 / rate;
            phase -= std::floor(phase);
            lp += 0.1f * (float(std::sin(6.283185307179586 * phase)) - lp);
            out[i] = lp;
        }
    }
};

} // namespace vtl::bench
