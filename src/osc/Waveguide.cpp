/*
 * Computes the coefficients of a tuned feedback loop and runs it one sample at a time. Tuning
 * reads the line's length, so allocate comes first. Each tick takes the delayed value through the
 * all-pass, the loop filter and the gain, adds the input and writes the sum back, where later
 * ticks and tap read it.
 */
#include "osc/Waveguide.h"

#include "core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc {

void Waveguide::allocate(int n)
{
    length = std::max(n, 16);
    line.assign(size_t(length), 0.0f);
    writeIndex = 0;
    apIn = apOut = lp1 = lp2 = 0.0f;
}

void Waveguide::clear()
{
    std::fill(line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    apIn = apOut = lp1 = lp2 = 0.0f;
}

void Waveguide::tune(double sampleRate, float freq, float decaySeconds, float brightness)
{
    const double f = std::max(double(freq), 1.0); // NaN gives 1 Hz
    const double p = std::clamp(sampleRate / f, 4.0, std::max(double(length) - 4.0, 4.0));
    period = float(p);
    const double u = p - 1.0; // the loop filter takes one sample
    // Keeps 0.5 to 1.5 samples for the all-pass, so apCoef stays between -0.2 and 1/3. 440 Hz at
    // 48000 gives p = 109.09, delayInt 107, frac 1.09 and apCoef about -0.04.
    delayInt = std::max(int(std::floor(u - 0.5)), 1);
    const double frac = u - double(delayInt);
    apCoef = float((1.0 - frac) / (1.0 + frac));
    const double b = std::min(double(brightness), 1.0);
    damp = b > 0.0 ? float(0.25 * std::pow(1.0 - b, 1.5)) : 0.25f; // NaN and negatives as 0
    // The loop filter's gain at the fundamental; dividing by it below keeps the decay time
    // independent of brightness until the 0.99997 cap holds.
    const double h = 1.0 - 2.0 * damp + 2.0 * damp * std::cos(2.0 * std::numbers::pi / p);
    const double t = std::max(double(decaySeconds), 0.005);
    loopGain = float(std::min(std::pow(10.0, -3.0 / (f * t)) / std::max(h, 0.05), 0.99997));
}

float Waveguide::tick(float x)
{
    if (length <= 0)
        return 0.0f;
    int r = writeIndex - delayInt;
    if (r < 0)
        r += length;
    const float v = line[size_t(r)];
    const float a = apCoef * v + apIn - apCoef * apOut;
    apIn = v;
    apOut = std::abs(a) < 1e-20f ? 0.0f : a;
    const float l = damp * a + (1.0f - 2.0f * damp) * lp1 + damp * lp2;
    lp2 = lp1;
    lp1 = a;
    const float sum = x + loopGain * l;
    // A NaN stored here would circulate in the loop, so it becomes 0.
    const float w = std::isnan(sum) ? 0.0f : std::clamp(sum, -8.0f, 8.0f);
    line[size_t(writeIndex)] = w;
    if (++writeIndex >= length)
        writeIndex = 0;
    return w;
}

float Waveguide::tap(float pos) const
{
    if (length < 16)
        return 0.0f;
    const float p = clampSafe(pos, 1.0f, float(length - 3)); // NaN reads at 1
    const int k = int(p);
    const float t = p - float(k);
    auto at = [&](int j) { // j ticks before the newest sample
        int i = writeIndex - 1 - j;
        if (i < 0)
            i += length;
        return line[size_t(i)];
    };
    return at(k) + t * (at(k + 1) - at(k));
}

} // namespace vtl::osc
