#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vtl::ui::kit {

// A section heading: `text` in spaced bold capitals at `size`, bottom-left in
// `area`, with a hairline across the area's width 5 pixels below its bottom.
void heading(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, float size);

} // namespace vtl::ui::kit
