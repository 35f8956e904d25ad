/*
 * Converts parameter values to text and typed text back to values, and maps normalised positions
 * to plain values. Formatting picks an option name, On/Off or a number whose precision depends on
 * the unit and size. Parsing takes the same three routes in the same order, then clamps and snaps
 * the number. The two directions must agree on which ranges count as percentages, so both use the
 * same range tests: a value shown as 35 has to be read back as 0.35.
 */
#include "ui/controls/ParamText.h"

#include "core/Numeric.h"
#include "patch/ParamRegistry.h"

#include <cmath>
#include <cstdio>

namespace vtl::ui {
namespace {

// A unitless range read as a percentage: at most 1 wide on top, at most 2 wide.
bool isUnitFraction(const ParamSpec& s)
{
    return s.max <= 1.0f && s.max - s.min <= 2.0f;
}

// A percentage stored as a fraction of -1..1 or narrower.
bool isFractionPercent(const ParamSpec& s)
{
    return s.max <= 1.0f && s.min >= -1.0f;
}

// The nearest integer with ties to even, kept inside what an int64 holds.
juce::int64 roundEven(double v)
{
    return juce::int64(std::clamp(std::nearbyint(v), -1.0e15, 1.0e15));
}

juce::String intText(double v)
{
    return juce::String(roundEven(v));
}

juce::String decText(double v, int decimals)
{
    // Every value is clamped to 1e15 in size first, so sign, 16 digits, point and the one or two
    // decimals used here fit easily.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, std::clamp(v, -1.0e15, 1.0e15));
    return buffer;
}

bool nearInteger(double v, double tolerance)
{
    return std::abs(v - std::nearbyint(v)) <= tolerance;
}

// Chooses scale and decimals by unit. The short form drops most units but keeps what tells a
// rescaled number apart: 2500 Hz gives "2.50 kHz" or "2.50k", while 440 Hz gives "440 Hz" or just
// "440".
juce::String unitText(const ParamSpec& s, double v, bool withUnit)
{
    const auto pick = [withUnit](const char* longForm, const char* shortForm) {
        return juce::String(juce::CharPointer_UTF8(withUnit ? longForm : shortForm));
    };
    const std::string& u = s.unit;
    if (u == "%")
        return intText(isFractionPercent(s) ? v * 100.0 : v) + pick("%", "");
    // Below one second the value is shown in milliseconds, so 0.25 reads "250 ms".
    if (u == "s")
        return std::abs(v) >= 1.0 ? decText(v, 2) + pick(" s", "s") : intText(v * 1000.0) + pick(" ms", "ms");
    if (u == "Hz") {
        if (v >= 1000.0)
            return decText(v / 1000.0, v < 10000.0 ? 2 : 1) + pick(" kHz", "k");
        return (v < 10.0 ? decText(v, 2) : intText(v)) + pick(" Hz", "");
    }
    if (u == "ms") {
        if (std::abs(v) >= 1000.0)
            return decText(v / 1000.0, 2) + pick(" s", "s");
        return (std::abs(v) < 10.0 ? decText(v, 1) : intText(v)) + pick(" ms", "");
    }
    if (u == "dB")
        return decText(v, 1) + pick(" dB", "");
    // Only positive values need an explicit sign, as the number brings its own minus. Within 0.01
    // of a whole semitone the decimal is dropped: 7.005 gives "+7 st", 7.5 gives "+7.5 st".
    if (u == "st")
        return (v > 0.0 ? "+" : "") + (nearInteger(v, 0.01) ? intText(v) : decText(v, 1)) + pick(" st", "");
    if (u == "ct")
        return intText(v) + pick(" ct", "");
    if (u == "deg")
        return intText(v) + pick("\xc2\xb0", "\xc2\xb0");
    if (u == "x")
        return decText(v, 2) + "x";
    if (u.empty()) {
        if (isUnitFraction(s))
            return intText(v * 100.0);
        // Wide ranges (20 or more) show whole numbers only; in narrower ones 2.5 keeps its decimal
        // and 3 is shown without one.
        if (s.max - s.min >= 20.0f || nearInteger(v, 1.0e-4))
            return intText(v);
        return decText(v, 1);
    }
    return (std::abs(v) < 10.0 ? decText(v, 1) : intText(v))
        + (withUnit ? " " + juce::String(juce::CharPointer_UTF8(u.c_str())) : juce::String());
}

// Lower case, trimmed, without spaces.
juce::String squeeze(const juce::String& text)
{
    return text.trim().toLowerCase().removeCharacters(" ");
}

// The number and unit of typed text, scaled to the parameter's unit.
bool readNumber(const ParamSpec& s, const juce::String& text, double& n)
{
    // Accepts a decimal comma and the typographic minus sign by turning them into the characters
    // the number scan below knows.
    const auto u = squeeze(text).replace(",", ".").replace(juce::CharPointer_UTF8("\xe2\x88\x92"), "-");
    const juce::String numeric("0123456789.-+");
    int end = 0;
    // Splits at the first character that cannot belong to a number: "2.5 kHz" becomes "2.5" and
    // "khz".
    while (end < u.length() && numeric.containsChar(u[end]))
        ++end;
    const auto number = u.substring(0, end);
    const auto typed = u.substring(end);
    if (number.isEmpty() || number == "-" || number == "+" || number == "." || !number.containsAnyOf("0123456789"))
        return false;
    n = number.getDoubleValue();
    const std::string& unit = s.unit;
    const bool seconds = typed == "s" || typed == "sec";
    // A bare number for a seconds parameter means milliseconds, matching how short times are
    // displayed: "250" gives 0.25, "1,5s" gives 1.5.
    if (unit == "s")
        n = seconds ? n : n * 0.001;
    else if (unit == "ms")
        n = seconds ? n * 1000.0 : n;
    else if (unit == "%")
        n = isFractionPercent(s) ? n * 0.01 : n;
    else if (unit == "Hz" || unit == "hz")
        n = typed.startsWith("k") ? n * 1000.0 : n;
    else if (unit.empty() && isUnitFraction(s))
        n = typed.startsWith("x") ? n : n * 0.01;
    else
        n = typed.startsWith("k") ? n * 1000.0 : n;
    return true;
}

} // namespace

bool isSwitch(const ParamSpec& s)
{
    return s.choices.empty() && s.step == 1.0f && s.min == 0.0f && s.max == 1.0f;
}

const ParamSpec* specAt(int index)
{
    // The sign is tested before the cast, because a negative index would turn into a huge size_t.
    const auto& specs = params().specs;
    return index >= 0 && size_t(index) < specs.size() ? &specs[size_t(index)] : nullptr;
}

juce::String formatParam(int index, float value, bool withUnit)
{
    const auto* spec = specAt(index);
    return spec != nullptr ? formatParam(*spec, value, withUnit) : juce::String();
}

juce::String formatParam(const ParamSpec& spec, float value, bool withUnit)
{
    // A non-finite value is shown as the minimum, so the rounding and indexing below get a real
    // number.
    const double v = std::isfinite(value) ? double(value) : double(spec.min);
    if (!spec.choices.empty()) {
        const auto last = juce::int64(spec.choices.size()) - 1;
        const auto i = std::clamp(roundEven(v), juce::int64(0), last);
        return juce::CharPointer_UTF8(spec.choices[size_t(i)].c_str());
    }
    if (isSwitch(spec))
        return v >= 0.5 ? "On" : "Off";
    return unitText(spec, v, withUnit);
}

bool parseParam(const ParamSpec& spec, const juce::String& text, float& out)
{
    const auto s = squeeze(text);
    if (s.isEmpty())
        return false;
    if (!spec.choices.empty()) {
        // Both sides are squeezed, so case and spaces do not matter. Text that matches no option
        // goes on to the number path below.
        for (size_t i = 0; i < spec.choices.size(); ++i)
            if (squeeze(juce::CharPointer_UTF8(spec.choices[i].c_str())) == s) {
                out = float(i);
                return true;
            }
    } else if (isSwitch(spec)) {
        if (s == "on" || s == "1" || s == "yes" || s == "off" || s == "0" || s == "no") {
            out = s == "on" || s == "1" || s == "yes" ? 1.0f : 0.0f;
            return true;
        }
        return false;
    }
    double n = 0.0;
    if (!readNumber(spec, text, n))
        return false;
    // Clamped before snapping and again after it, since a step can overshoot the end. With a range
    // of 0..1 and a step of 0.4, typing the maximum gives round(2.5) = 3 steps, or 1.2, which the
    // last clamp brings back to 1.
    double v = clampUnordered(n, double(spec.min), double(spec.max));
    if (!spec.choices.empty() || spec.step > 0.0f) {
        const double q = spec.step > 0.0f ? double(spec.step) : 1.0;
        v = spec.min + std::round((v - spec.min) / std::max(q, 1.0e-6)) * q;
    }
    out = float(clampUnordered(v, double(spec.min), double(spec.max)));
    return true;
}

float normToPlain(const ParamSpec& spec, float norm)
{
    // The comparison is false for NaN as well, so NaN maps to position 0. The skew is undone
    // first, then the position is scaled to the range and snapped from the minimum.
    const float n = unskewPositionExpLog(norm > 0.0f ? norm : 0.0f, spec.skew);
    return snapToStep(spec.min + (spec.max - spec.min) * n, spec.min, spec.step);
}

} // namespace vtl::ui
