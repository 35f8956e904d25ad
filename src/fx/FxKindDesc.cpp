/*
 * Converts a knob between its normalised position and its plain value, and prints plain values for
 * display. Both conversions use the same min, max and skew, while format starts from the plain
 * value and picks its decimals by unit, value size or range.
 */
#include "fx/FxKindDesc.h"

#include "core/Numeric.h"

#include <cmath>
#include <cstdio>

namespace vtl::fx {

float KnobDesc::toPlain(float n) const
{
    return skewFromNorm(clampSafe(n, 0.0f, 1.0f), min, max, skew);
}

float KnobDesc::toNorm(float v) const
{
    return skewToNorm(v, min, max, skew);
}

std::string KnobDesc::format(float v) const
{
    char buf[48];
    const double x = v;
    const double a = std::abs(x);
    if (unit == "ms") {
        // Judged by magnitude, so 1500 prints as "1.50 s" and 950 as "950 ms".
        if (a >= 1000.0)
            std::snprintf(buf, sizeof buf, "%.2f s", x / 1000.0);
        else
            std::snprintf(buf, sizeof buf, a < 10.0 ? "%.1f ms" : "%.0f ms", x);
    } else if (unit == "s") {
        std::snprintf(buf, sizeof buf, a < 10.0 ? "%.2f s" : "%.1f s", x);
    } else if (unit == "Hz") {
        if (x >= 1000.0)
            std::snprintf(buf, sizeof buf, "%.1f kHz", x / 1000.0);
        else
            std::snprintf(buf, sizeof buf, x < 10.0 ? "%.2f Hz" : "%.0f Hz", x);
    } else if (unit == "dB") {
        std::snprintf(buf, sizeof buf, "%+.1f dB", x);
    } else if (unit == "st") {
        std::snprintf(buf, sizeof buf, "%+.1f st", x);
    } else if (unit == "ct") {
        std::snprintf(buf, sizeof buf, "%.0f ct", x);
    } else if (unit == "x") {
        std::snprintf(buf, sizeof buf, "%.2fx", x);
    } else if (unit == "%") {
        std::snprintf(buf, sizeof buf, "%.0f%%", x);
    } else if (unit == "deg") {
        // The two escaped bytes are the degree sign in UTF-8.
        std::snprintf(buf, sizeof buf, "%.0f\xC2\xB0", x);
    } else if (!unit.empty()) {
        std::snprintf(buf, sizeof buf, "%.1f %s", x, unit.c_str());
    } else {
        // Without a unit the range decides: a 0..100 knob shows whole numbers, a 0..1 knob one
        // decimal.
        std::snprintf(buf, sizeof buf, max - min <= 10.0f ? "%.1f" : "%.0f", x);
    }
    return buf;
}

} // namespace vtl::fx
