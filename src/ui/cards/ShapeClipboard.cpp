#include "ui/cards/ShapeClipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vtl::ui::cards {
namespace {

// Fixed notation with four decimals, a full stop and a leading minus sign
// whatever the locale (to_chars never reads it).
void appendNumber(std::string& out, float v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof(buf), double(v), std::chars_format::fixed, 4);
    out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// A piece's leading number, 0 when it has none. The framework's reader also
// reads "nan" and "inf" (and overflows to infinity), which are no numbers
// here; a finite value beyond the float range stays at the largest float.
float readNumber(const juce::String& piece)
{
    auto p = piece.getCharPointer();
    const double d = juce::CharacterFunctions::readDoubleValue(p);
    if (!std::isfinite(d))
        return 0.0f;
    constexpr double top = std::numeric_limits<float>::max();
    return float(std::clamp(d, -top, top));
}

} // namespace

juce::String ShapeClipboard::text(const std::vector<mod::LfoPoint>& points)
{
    std::string out = kShapeTag;
    for (const float v : mod::lfoPointsToTriples(points)) {
        out += ' ';
        appendNumber(out, v);
    }
    return juce::String(out);
}

std::vector<float> ShapeClipboard::parse(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (!trimmed.startsWith(kShapeTag))
        return {};
    juce::StringArray pieces;
    pieces.addTokens(trimmed.substring(int(sizeof(kShapeTag)) - 1), " \n\t", {});
    std::vector<float> out;
    for (const auto& piece : pieces)
        if (piece.trim().isNotEmpty())
            out.push_back(readNumber(piece));
    out.resize(out.size() - out.size() % 3);
    return out;
}

void ShapeClipboard::set(const std::vector<mod::LfoPoint>& points)
{
    juce::SystemClipboard::copyTextToClipboard(text(points));
}

std::vector<float> clipTriples()
{
    return ShapeClipboard::parse(juce::SystemClipboard::getTextFromClipboard());
}

} // namespace vtl::ui::cards
