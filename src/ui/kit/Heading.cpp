/*
 * Draws a faded capital heading, shortened with an ellipsis when too long, and a line that lies
 * below `area`, so callers must keep 6 pixels free there.
 */
#include "ui/kit/Heading.h"

#include "ui/Theme.h"

namespace vtl::ui::kit {

void heading(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, float size)
{
    const auto& t = theme();
    g.setColour(t.ink.withAlpha(juce::uint8(0x8C)));
    g.setFont(uiFont(size, true).withExtraKerningFactor(0.08f));
    g.drawText(text.toUpperCase(), area, juce::Justification::bottomLeft, true);
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x2E)));
    g.fillRect(area.getX(), area.getBottom() + 5.0f, area.getWidth(), 1.0f);
}

} // namespace vtl::ui::kit
