#pragma once

#include <juce_graphics/juce_graphics.h>

// Tiny vector marks for steppers, pickers, chips and icon buttons, centred in
// their area and sized from its shorter side.
namespace vtl::ui::paint {

// A stroked chevron pointing right (`right`) or left.
void chevron(juce::Graphics& g, juce::Rectangle<float> area, bool right, juce::Colour colour, float thickness);

// A small filled triangle pointing down.
void caretDown(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

} // namespace vtl::ui::paint
