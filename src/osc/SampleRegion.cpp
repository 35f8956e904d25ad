#include "osc/SampleRegion.h"

#include <algorithm>
#include <cmath>

namespace vtl::osc::smp {

namespace {

float fadeCurve(double t, float power)
{
    const float c = float(std::clamp(t, 0.0, 1.0));
    return power == 1.0f ? c : std::pow(c, power);
}

// fmod(a, m) moved into 0..m. fmod's remainder a - q·m is exact, and so is
// this one without the call for m >= 1 and quotients below 2^26: a itself
// below m; a - m below 2m (exact for m <= a <= 2m); else m split into halves
// of 26 bits, so q times either is exact, a - q·hi is exact (q·hi lies within
// a factor 2 of a) and the last subtraction gives the exact remainder. a / m
// rounds to q or one above it, which leaves a negative remainder: fmod then.
double wrapPositive(double a, double m)
{
    if (a >= 0.0 && a < m)
        return a;
    if (a >= m && a < 2.0 * m)
        return a - m;
    const double ratio = a / m;
    if (ratio >= 2.0 && ratio < 67108864.0 && m >= 1.0 && m < 1e300) {
        const double q = double(int(ratio));
        const double c = 134217729.0 * m; // 2^27 + 1
        const double hi = c - (c - m), lo = m - hi;
        const double r = (a - q * hi) - q * lo;
        if (r >= 0.0 && r < m)
            return r;
    }
    double r = std::fmod(a, m);
    if (r < 0.0)
        r += m;
    return r;
}

} // namespace

bool Region::map(double x, double& pos, float& gain, double& pos2, float& gain2) const
{
    pos2 = 0.0;
    gain2 = 0.0f;
    const double L = std::max(loopEnd - loopStart, 1.0);
    if (!std::isfinite(x)) {
        pos = start;
        gain = 0.0f;
        return false;
    }

    if (!looping) {
        const double xr = x - offset;
        if (!(xr >= start && xr < end)) {
            pos = start;
            gain = 0.0f;
            return false;
        }
        pos = xr;
        gain = 1.0f;
        if (fadeIn > 0.0 && xr < start + fadeIn)
            gain = fadeCurve((xr - start) / fadeIn, fadePower);
        if (fadeOut > 0.0 && xr > end - fadeOut)
            gain *= fadeCurve((end - xr) / fadeOut, fadePower);
        return gain > 0.0f;
    }

    if (x >= start && x < loopStart) {
        pos = x;
        gain = fadeIn > 0.0 && x < start + fadeIn ? fadeCurve((x - start) / fadeIn, fadePower) : 1.0f;
        return true;
    }
    if (x < start) {
        x = loopEnd - std::fmod(start - x, L);
        gain = 1.0f;
    } else {
        gain = fadeIn > 0.0 && x < start + fadeIn && start >= loopStart ? fadeCurve((x - start) / fadeIn, fadePower)
                                                                        : 1.0f;
    }

    if (loopMode == 3) {
        const double r = wrapPositive(x - loopStart, 2.0 * L);
        pos = r < L ? loopStart + r : loopEnd - (r - L);
        return true;
    }

    pos = loopStart + wrapPositive(x - loopStart, L);
    if (crossfade >= 1.0) {
        const float g = gain;
        if (crossfadeMode == 1) {
            if (pos >= loopEnd - crossfade) {
                const float b = float((pos - (loopEnd - crossfade)) / crossfade);
                gain = g * (1.0f - b);
                pos2 = pos - L;
                gain2 = g * b;
            }
        } else if (crossfadeMode == 0) {
            if (x >= loopEnd && pos < loopStart + crossfade) {
                const float b = float((pos - loopStart) / crossfade);
                gain = g * b;
                pos2 = pos + L;
                gain2 = g * (1.0f - b);
            }
        }
    }
    return true;
}

} // namespace vtl::osc::smp
