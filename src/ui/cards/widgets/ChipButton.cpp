/*
 * Draws a label with an optional caret as one block and reports presses through a callback;
 * painting takes its text from the callback each time, so a changed label needs only a repaint.
 */
#include "ui/cards/widgets/ChipButton.h"

#include "ui/Painters.h"
#include "ui/Theme.h"

#include <cmath>

namespace vtl::ui::cards {

juce::Font ChipButton::font() const
{
    return uiFont(15.0f, false).withExtraKerningFactor(0.06f);
}

float ChipButton::labelWidth() const
{
    // Measured with the font that paint() sets. One paint calls text() three times, so it should
    // be cheap and return the same string throughout.
    return std::ceil(font().getStringWidthFloat(text ? text() : juce::String()));
}

float ChipButton::blockLeft() const
{
    // The caret adds 18 px: a 6 px gap, 10 px of caret and 2 px spare. At width 100 with a 40 px
    // label, the centred block starts at 50 - 29 = 21.
    const float block = labelWidth() + (caret ? 18.0f : 0.0f);
    const float w = float(getWidth());
    if (justification == juce::Justification::centredLeft)
        return 6.0f;
    if (justification == juce::Justification::centredRight)
        return w - block - 6.0f;
    return w / 2.0f - block / 2.0f;
}

void ChipButton::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float h = float(getHeight());
    const float tw = labelWidth();
    const float x = blockLeft();
    g.setFont(font());
    g.setColour(hover ? t.accentStrong : t.ink.withAlpha(juce::uint8(0xe0)));
    g.drawText(text ? text() : juce::String(), juce::Rectangle<float>(x, 0.0f, tw + 2.0f, h),
               juce::Justification::centredLeft, true);
    if (caret)
        paint::caretDown(g, {x + tw + 6.0f, h / 2.0f - 5.0f, 10.0f, 10.0f}, t.ink.withAlpha(juce::uint8(0xbf)));
}

void ChipButton::mouseEnter(const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void ChipButton::mouseExit(const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void ChipButton::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick(*this);
}

} // namespace vtl::ui::cards
