#include "osc/SampleRegion.h"

#include <algorithm>
#include <cmath>

namespace vtl::osc::smp {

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

} // namespace vtl::osc::smp
