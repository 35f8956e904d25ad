/*
 * Runs four sub-samples per channel through five second-order sections in series and keeps the
 * last output. Both channels share one design but hold separate states. These carry over between
 * process calls, so sub-samples must arrive in time order.
 */
#include "osc/WtDecimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc::wt {

namespace {

float runChannel(Decimator4::Section* s, const float* x4)
{
    float out = 0.0f;
    for (int n = 0; n < 4; ++n) {
        float v = x4[n];
        for (int k = 0; k < 5; ++k) {
            Decimator4::Section& q = s[k];
            const float y = q.z1 + q.b0 * v;
            q.z1 = q.z2 - q.a1 * y + q.b1 * v;
            q.z2 = q.b2 * v - q.a2 * y;
            // A decaying tail would otherwise sink into denormal values, which are slow to
            // compute.
            if (std::abs(q.z1) < 1e-20f)
                q.z1 = 0.0f;
            if (std::abs(q.z2) < 1e-20f)
                q.z2 = 0.0f;
            v = y;
        }
        // Only the fourth result survives, but all four must run to advance the states.
        out = v;
    }
    return out;
}

} // namespace

void Decimator4::design(double sampleRate)
{
    const double fs = 4.0 * sampleRate;
    const double fc = std::min(0.41 * sampleRate, 20000.0);
    const double K = 2.0 * fs;
    // Pre-warped so that the bilinear transform puts the edge exactly at fc: 19680 Hz for a 48 kHz
    // base rate, 20 kHz for 96 kHz.
    const double wa = K * std::tan(std::numbers::pi * fc / fs);
    const double phi = std::asinh(4.1081110091495745) / 10.0; // 1 / epsilon of 0.25 dB ripple
    for (int k = 1; k <= 5; ++k) {
        const double theta = (2.0 * k - 1.0) * std::numbers::pi / 20.0;
        const double sigma = -wa * std::sinh(phi) * std::sin(theta);
        const double omega = wa * std::cosh(phi) * std::cos(theta);
        const double P = sigma * sigma + omega * omega;
        const double D = P + K * K - 2.0 * K * sigma;
        Section q;
        q.b0 = float(P / D);
        q.b1 = float(2.0 * P / D);
        q.b2 = float(P / D);
        q.a1 = float((2.0 * P - 2.0 * K * K) / D);
        q.a2 = float((P + K * K + 2.0 * K * sigma) / D);
        // q's z1 and z2 are zero, so this copy also clears the states.
        sections[k - 1] = q;
        sections[k + 4] = q;
    }
}

void Decimator4::clear()
{
    for (Section& s : sections)
        s.z1 = s.z2 = 0.0f;
}

void Decimator4::process(const float* left4, const float* right4, float& left, float& right)
{
    left = runChannel(sections, left4);
    right = runChannel(sections + 5, right4);
}

} // namespace vtl::osc::wt
