/*
 * Shows a parameter as a name and a value on one line, letting the owner replace the value's text
 * and the double-click action.
 */
#include "ui/cards/widgets/MonitorValue.h"

#include "ui/Theme.h"

#include <algorithm>

namespace vtl::ui::cards {

juce::String MonitorValue::shownValue() const
{
    // The formatter gets the parameter's plain value, not the normalised one, and 0 when nothing
    // is bound.
    if (monitorFormat)
        return monitorFormat(isBound() ? attachment()->value() : 0.0f);
    return valueText();
}

void MonitorValue::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth()), h = float(getHeight());
    // The name takes the first 64 px; a narrower control leaves the value no room.
    const float lw = std::min(w, 64.0f);
    g.setFont(uiFont(16.0f, false).withExtraKerningFactor(0.04f));
    g.setColour(t.ink.withAlpha(juce::uint8(0x9e)));
    g.drawText(displayName(), juce::Rectangle<float>(0.0f, 0.0f, lw, h), juce::Justification::centredLeft, true);
    g.setColour(isHovered() ? t.accentStrong : t.ink);
    g.drawText(shownValue(), juce::Rectangle<float>(lw, 0.0f, w - lw, h), juce::Justification::centredLeft, true);
}

void MonitorValue::mouseDoubleClick(const juce::MouseEvent& e)
{
    // The owner's action replaces the base class handling rather than adding to it.
    if (onDoubleClick)
        onDoubleClick();
    else
        ParamControl::mouseDoubleClick(e);
}

} // namespace vtl::ui::cards
