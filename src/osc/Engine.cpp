/*
 * Converts a knob value between its stored 0..1 position and its plain value, and turns a plain
 * value into display text. Both conversions hand the same min, max and skew to a pair of shared
 * functions; the unit string picks the form of the text.
 */
#include "osc/Engine.h"

#include "core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vtl::osc {

float KnobDesc::toPlain(float n) const
{
    return skewFromNorm(n, min, max, skew);
}

float KnobDesc::toNorm(float v) const
{
    return skewToNorm(v, min, max, skew);
}

std::string KnobDesc::format(float v) const
{
    // snprintf cuts longer text to 47 characters plus the terminator, so a long unit name cannot
    // overrun the buffer.
    char buf[48];
    // Distance to the nearest whole number: 7.004 gives 0.004 and prints as a whole semitone, 7.3
    // gives 0.3 and keeps one decimal.
    const double d = std::abs(double(v) - std::round(double(v)));
    const double a = std::abs(double(v));
    if (unit == "%")
        std::snprintf(buf, sizeof buf, "%.0f%%", v);
    else if (unit == "ms")
        std::snprintf(buf, sizeof buf,
                      a >= 1000.0    ? "%.2f s"
                          : a < 10.0 ? "%.1f ms"
                                     : "%.0f ms",
                      a >= 1000.0 ? v / 1000.0 : double(v));
    else if (unit == "s")
        std::snprintf(buf, sizeof buf, a < 1.0 ? "%.0f ms" : "%.2f s", a < 1.0 ? v * 1000.0 : double(v));
    else if (unit == "Hz")
        std::snprintf(buf, sizeof buf,
                      v >= 1000.0f    ? "%.1f kHz"
                          : v < 10.0f ? "%.2f Hz"
                                      : "%.0f Hz",
                      v >= 1000.0f ? v / 1000.0 : double(v));
    else if (unit == "dB")
        std::snprintf(buf, sizeof buf, "%+.1f dB", v);
    else if (unit == "st")
        std::snprintf(buf, sizeof buf, d < 0.005 ? "%+.0f st" : "%+.1f st", v);
    else if (unit == "ct")
        std::snprintf(buf, sizeof buf, "%+.0f ct", v);
    else if (unit == "x")
        std::snprintf(buf, sizeof buf, "%.2fx", v);
    else if (unit == "deg")
        std::snprintf(buf, sizeof buf, "%.0f\xC2\xB0", v);
    else if (!unit.empty())
        std::snprintf(buf, sizeof buf, "%.1f %s", v, unit.c_str());
    else
        std::snprintf(buf, sizeof buf, (d < 0.005 || max - min >= 20.0f) ? "%.0f" : "%.1f", v);
    return buf;
}

} // namespace vtl::osc
