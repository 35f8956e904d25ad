#pragma once

#include "core/Rng.h"
#include "osc/SampleTables.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Small building blocks shared by every factory sample recipe. All of them are
// plain single-precision maths in a fixed order, so a recipe renders the same
// bits every time.
namespace vtl::content {

// sin(2 pi phase) from the shared 4096-point table, linearly interpolated at
// the fractional part of the phase, taken in the phase's own precision (float
// phases wrap; the colour recipes' double phases run unwrapped). A phase that
// is not finite reads entry 0.
template <typename T>
inline float tableSin(T phase)
{
    static const float* const table = osc::smp::sampleSineTable();
    const T x = (phase - std::floor(phase)) * T(4096);
    if (!(x >= T(0) && x <= T(4096)))
        return table[0];
    int i = int(x);
    if (i > 4095)
        i = 4095;
    const float t = float(x - T(i));
    return table[i] + (table[i + 1] - table[i]) * t;
}

// Three-section pink-noise filter with a direct term; each channel owns one.
struct PinkFilter {
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;

    float tick(float w)
    {
        b0 = 0.99765f * b0 + 0.0990460f * w;
        b1 = 0.96300f * b1 + 0.2965164f * w;
        b2 = 0.57000f * b2 + 1.0526913f * w;
        return b0 + b1 + b2 + 0.1848f * w;
    }
};

// exp(-2 pi fc / rate): the pole of a one-pole low-pass state += (1 - k)(x - state).
inline float onePolePole(double fc, double rate)
{
    return float(std::exp(-2.0 * 3.141592653589793 * fc / rate));
}

// Two-pole resonator ringing at F Hz (held below 0.49 rate) with the time
// constant of `samples`, its input scaled by gain (1 - r).
struct Resonator {
    float a1 = 0.0f;
    float a2 = 0.0f;
    float g = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;

    static Resonator make(float F, double samples, float gain, double rate)
    {
        Resonator r;
        const float pole = float(std::exp(-1.0 / std::max(samples, 0.0001)));
        r.a1 = 2.0f * pole * float(std::cos(2.0 * 3.141592653589793 * std::min(double(F), 0.49 * rate) / rate));
        r.a2 = -pole * pole;
        r.g = gain * (1.0f - pole);
        return r;
    }

    float tick(float x)
    {
        const float y = a1 * y1 + a2 * y2 + g * x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Sample-and-hold quantiser: every `hold` samples the input is rounded (half
// away from zero) to 1/levels steps and held.
void quantise(std::vector<float>& channel, float levels, int hold);

// The rational soft clipper: x(x^2 + 27) / (9x^2 + 27) within +-4, +-1 beyond.
inline float softClip(float x)
{
    if (x > 4.0f)
        return 1.0f;
    if (x < -4.0f)
        return -1.0f;
    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

// lo + (hi - lo) * draw, the width taken in single precision. One step.
inline float rangeDraw(Rng& rng, float lo, float hi)
{
    const float width = hi - lo;
    return lo + width * rng.uniform();
}

// Frames of a render of `seconds`: int(rate * seconds), at least 1.
inline int lengthFrames(double rate, double seconds)
{
    const double n = rate * seconds;
    return n >= 1.0 ? (n < 2147483647.0 ? int(n) : 2147483647) : 1;
}

// Linear read of a cyclic delay line at (w - delay) modulo its size; the
// integer part is limited to size - 1 and the next sample wraps to 0.
float readDelay(const std::vector<float>& line, int w, double delay);

// A slow random walk: every `period` samples (int(samples), 16 when below 17)
// it takes a new target 2 draw - 1 from its own generator and glides to it
// with exp(-1 / period). It starts at half its first target.
struct DriftWalk {
    Rng rng;
    int period = 16;
    float smoothing = 0.0f;
    float target = 0.0f;
    float value = 0.0f;
    int counter = 0;

    DriftWalk(uint64_t seed, double samples);

    float next()
    {
        if (++counter >= period) {
            counter = 0;
            target = 2.0f * rng.uniform() - 1.0f;
        }
        value = target + (value - target) * smoothing;
        return value;
    }
};

// Fades the last n = min(size, int(rate * seconds)) samples linearly: the
// sample k places from the end is scaled by k / n, so the last one is 0.
void fadeTail(std::vector<float>& channel, double rate, double seconds);

// Coefficients of the recipes' trapezoidal state-variable filter for the
// prewarped frequency h = tan(pi fc / rate) and damping c (1 / Q).
struct SvfCoefs {
    float c = 1.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;

    static SvfCoefs make(float h, float damping)
    {
        SvfCoefs k;
        k.c = damping;
        k.a1 = 1.0f / (1.0f + h * (h + damping));
        k.a2 = h * k.a1;
        k.a3 = h * k.a2;
        return k;
    }
};

// tan(pi fc / rate) in single precision, fc raised to 10 Hz when below (or not
// a number) and otherwise limited to 0.45 rate.
inline float svfTan(float fc, double rate)
{
    const float limit = float(0.45 * rate);
    if (!(fc >= 10.0f))
        fc = 10.0f;
    else if (fc > limit)
        fc = limit;
    return std::tan(3.14159265f * fc / float(rate));
}

// One channel's state of that filter.
struct Svf {
    float ic1 = 0.0f;
    float ic2 = 0.0f;
    float lp = 0.0f;
    float bp = 0.0f;

    // Runs one sample; the low- and band-pass outputs land in lp and bp.
    void tick(const SvfCoefs& k, float x)
    {
        const float d = x - ic2;
        bp = k.a1 * ic1 + k.a2 * d;
        lp = ic2 + k.a2 * ic1 + k.a3 * d;
        ic1 = 2.0f * bp - ic1;
        ic2 = 2.0f * lp - ic2;
    }

    // The high-pass output of the last sample x.
    float hp(const SvfCoefs& k, float x) const { return x - k.c * bp - lp; }
};

} // namespace vtl::content
