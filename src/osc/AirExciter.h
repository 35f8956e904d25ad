#pragma once

#include <cmath>
#include <numbers>

namespace vtl::osc {

// The "Air" exciter of the sample engines: the part of the signal above a
// 2.5 kHz one-pole low-pass, shaped and added back. Below an amount of
// 0.0001 the low-pass only follows the signal, which passes unchanged.
struct AirExciter {
    float low[2] = {};
    float coef = 0.7f;

    void prepare(double sampleRate) { coef = float(std::exp(-2.0 * std::numbers::pi * 2500.0 / sampleRate)); }
    void reset() { low[0] = low[1] = 0.0f; }

    // Channel ch (0 or 1) of count samples in place.
    void process(float* x, int ch, int count, float air)
    {
        float lp = low[ch];
        const float a = 1.0f - coef;
        for (int i = 0; i < count; ++i) {
            lp += a * (x[i] - lp);
            if (std::abs(lp) < 1e-20f)
                lp = 0.0f;
            if (air > 0.0001f) {
                const float h = x[i] - lp;
                x[i] += air * (0.7f * std::tanh(4.0f * h) + 0.9f * h);
            }
        }
        low[ch] = std::isfinite(lp) ? lp : 0.0f;
    }
};

} // namespace vtl::osc
