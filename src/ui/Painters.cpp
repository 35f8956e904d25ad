/*
 * Builds each mark as a path around the centre of its area, with offsets that are fractions of the
 * shorter side, so the shape scales while the chevron's stroke thickness does not.
 */
#include "ui/Painters.h"

#include <algorithm>

namespace vtl::ui::paint {

void chevron(juce::Graphics& g, juce::Rectangle<float> area, bool right, juce::Colour colour, float thickness)
{
    const float r = std::min(area.getWidth(), area.getHeight()) * 0.5f;
    const auto c = area.getCentre();
    // A negative u mirrors the mark: in a 20 by 20 area r is 10, so the tip lies 3.2 right or left
    // of centre.
    const float u = (right ? 0.32f : -0.32f) * r;
    juce::Path p;
    p.startNewSubPath(c.x - u, c.y - 0.62f * r);
    p.lineTo(c.x + u, c.y);
    p.lineTo(c.x - u, c.y + 0.62f * r);
    g.setColour(colour);
    g.strokePath(p, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void caretDown(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const float e = std::min(area.getWidth(), area.getHeight()) * 0.3f;
    const auto c = area.getCentre();
    juce::Path p;
    p.addTriangle(c.x - e, c.y - 0.5f * e, c.x + e, c.y - 0.5f * e, c.x, c.y + 0.6f * e);
    g.setColour(colour);
    g.fillPath(p);
}

} // namespace vtl::ui::paint
