#pragma once

#include "mod/LfoCurves.h"

#include <juce_core/juce_core.h>

#include <vector>

// Drawn shapes on the system clipboard as one line of text: the tag, then
// x, y and curve of every point, each after one space, with four decimals.
namespace vtl::ui::cards {

inline constexpr char kShapeTag[] = "VantileShape:";

class ShapeClipboard {
public:
    // Replaces the clipboard's text with the shape.
    static void set(const std::vector<mod::LfoPoint>& points);

    // The clipboard text of a shape.
    static juce::String text(const std::vector<mod::LfoPoint>& points);
    // The numbers of a shape text, a multiple of three; empty for any text
    // that does not begin with the tag once trimmed.
    static std::vector<float> parse(const juce::String& text);
};

// The numbers of the shape on the clipboard (x, y, curve per point), empty
// when it holds none. Not clamped: see mod::lfoPointsFromTriples.
std::vector<float> clipTriples();

} // namespace vtl::ui::cards
