/*
 * Turns a frequency, a Q and, for the peak, a gain into the coefficients of one second-order
 * section. The setters share designOf, work in double and divide by a0 before narrowing to float.
 * They leave the filter states alone.
 */
#include "osc/Biquad.h"
#include "core/Decibels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc {

namespace {

struct Design {
    double cosw;
    double alpha;
};

Design designOf(double sampleRate, float freq, float q)
{
    // max/min order: a NaN frequency becomes 5 Hz.
    const double f = std::min(std::max(double(freq), 5.0), 0.45 * sampleRate);
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    // The floor on Q keeps the divisor at 0.2 or more. At 48000 Hz, 12000 Hz with Q 1 gives cosw 0
    // and alpha 0.5.
    return {std::cos(w), std::sin(w) / (2.0 * std::max(double(q), 0.1))};
}

} // namespace

void Biquad::setBandpass(double sampleRate, float freq, float q)
{
    const Design d = designOf(sampleRate, freq, q);
    const double a0 = 1.0 + d.alpha;
    b0 = float(d.alpha / a0);
    b1 = 0.0f;
    b2 = float(-d.alpha / a0);
    a1 = float(-2.0 * d.cosw / a0);
    a2 = float((1.0 - d.alpha) / a0);
}

void Biquad::setPeak(double sampleRate, float freq, float q, float gainDb)
{
    const Design d = designOf(sampleRate, freq, q);
    // A widens alpha above and narrows it below, so the centre gain is A squared, and A = 1 passes
    // the signal unchanged.
    const double A = dbToRootGainPow(double(gainDb));
    const double a0 = 1.0 + d.alpha / A;
    b0 = float((1.0 + d.alpha * A) / a0);
    b1 = float(-2.0 * d.cosw / a0);
    b2 = float((1.0 - d.alpha * A) / a0);
    a1 = float(-2.0 * d.cosw / a0);
    a2 = float((1.0 - d.alpha / A) / a0);
}

void Biquad::setLowpass(double sampleRate, float freq, float q)
{
    const Design d = designOf(sampleRate, freq, q);
    const double a0 = 1.0 + d.alpha;
    b0 = b2 = float((1.0 - d.cosw) / 2.0 / a0);
    b1 = float((1.0 - d.cosw) / a0);
    a1 = float(-2.0 * d.cosw / a0);
    a2 = float((1.0 - d.alpha) / a0);
}

void Biquad::setHighpass(double sampleRate, float freq, float q)
{
    const Design d = designOf(sampleRate, freq, q);
    const double a0 = 1.0 + d.alpha;
    // b0 + b1 + b2 is zero, which blocks a constant input.
    b0 = b2 = float((1.0 + d.cosw) / 2.0 / a0);
    b1 = float(-(1.0 + d.cosw) / a0);
    a1 = float(-2.0 * d.cosw / a0);
    a2 = float((1.0 - d.alpha) / a0);
}

} // namespace vtl::osc
