/*
 * Paints a parameter's name and value as text, either on one centred line or with the label and
 * value in a single row above an optional bar. Every call to paint reads hover, drag, modulation
 * and value state again from the base class, so a repaint is enough to show a change. The value
 * text is left out while typer() is non-null.
 */
#include "ui/controls/ValueReadout.h"

#include "plugin/AppSettings.h"
#include "ui/Theme.h"

#include <algorithm>

namespace vtl::ui {

ValueReadout::ValueReadout(UiContext& ctx, int index) : ParamControl(ctx, index)
{
}

void ValueReadout::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth()), h = float(getHeight());
    // The value is hidden only during a drag with valuesWhileTurning off; the label stays.
    const bool shown = !isDragging() || plugin::AppSettings::get().valuesWhileTurning;
    const bool modulated = isBound() && isModulated();
    const juce::Colour valueColour = isHovered() || isDragging() ? t.accentStrong : t.ink;

    if (isDropHover()) {
        g.setColour(t.accentWash);
        g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);
    }

    if (inlineLayout) {
        g.setColour(valueColour);
        g.setFont(uiFont(textSize, false));
        if (typer() == nullptr)
            g.drawFittedText(shown ? displayName() + " " + valueText() : displayName(), getLocalBounds(),
                             juce::Justification::centred, 1, 0.8f);
        if (modulated) {
            g.setColour(t.accent);
            g.fillRoundedRectangle(w / 2.0f - 10.0f, h - 2.0f, 20.0f, 2.0f, 1.0f);
        }
        return;
    }

    // The bar takes the bottom 10 pixels: at height 40 the text gets 30 and the 5 pixel bar starts
    // at 32.5, centred in the rest.
    const float textH = showBar ? h - 10.0f : h;
    const juce::Rectangle<float> area(0.0f, 0.0f, w, textH);
    const auto font = uiFont(textSize, false);
    g.setColour(t.ink.withAlpha(juce::uint8(0x99)));
    g.setFont(font);
    g.drawText(displayName(), area, labelJustification, true);
    if (shown && typer() == nullptr) {
        g.setColour(valueColour);
        g.setFont(uiFont(textSize + 6.0f, false));
        g.drawText(valueText(), area, juce::Justification::centredRight, true);
    }
    if (modulated) {
        g.setColour(t.accent);
        g.fillRoundedRectangle(0.0f, textH - 3.0f, std::min(font.getStringWidthFloat(displayName()), 40.0f), 2.0f,
                               1.0f);
    }
    if (showBar) {
        const float y = textH + (h - textH - 5.0f) / 2.0f;
        // An unbound control has no attachment to ask, so it shows just the empty track.
        const float n = isBound() ? attachment()->norm() : 0.0f;
        g.setColour(t.ink.withAlpha(juce::uint8(0x1f)));
        g.fillRoundedRectangle(0.0f, y, w, 5.0f, 2.5f);
        g.setColour(t.accent.withAlpha(juce::uint8(0xcc)));
        g.fillRoundedRectangle(0.0f, y, std::max(n * w, 0.0f), 5.0f, 2.5f);
    }
}

} // namespace vtl::ui
