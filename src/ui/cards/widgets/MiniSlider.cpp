/*
 * Paints a parameter as a thin track with a handle, its name and its value stacked below; input
 * handling is left to ParamControl.
 */
#include "ui/cards/widgets/MiniSlider.h"

#include "ui/Theme.h"

#include <algorithm>

namespace vtl::ui::cards {

void MiniSlider::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth()), h = float(getHeight());
    // Track, name and value take up to 22 px each, in that order. At height 50 the value gets the
    // last 6 px.
    const float th = std::min(h, 22.0f), cy = th / 2.0f, tl = std::max(w - 20.0f, 0.0f);
    g.setColour(t.ink.withAlpha(juce::uint8(0x4c)));
    g.fillRoundedRectangle(10.0f, cy - 1.5f, tl, 3.0f, 1.5f);
    const float n = isBound() ? std::clamp(attachment()->norm(), 0.0f, 1.0f) : 0.0f;
    g.setColour(isModulated() ? t.accent : t.ink);
    // The handle is centred on the value: at width 120 and norm 0.25 its centre is 10 + 25 = 35.
    // Unbound, it rests at the left end.
    g.fillRoundedRectangle(10.0f + tl * n - 2.0f, cy - 8.0f, 4.0f, 16.0f, 2.0f);

    const float labelH = std::clamp(h - th, 0.0f, 22.0f);
    g.setFont(uiFont(15.0f, false).withExtraKerningFactor(0.03f));
    g.setColour(t.ink.withAlpha(juce::uint8(0xd9)));
    g.drawText(displayName(), juce::Rectangle<float>(0.0f, th, w, labelH), juce::Justification::centred, true);
    const float valueH = std::clamp(h - th - labelH, 0.0f, 22.0f);
    g.setFont(uiFont(17.0f, false));
    g.setColour(t.ink.withAlpha(juce::uint8(0x99)));
    g.drawText(valueText(), juce::Rectangle<float>(0.0f, th + labelH, w, valueH), juce::Justification::centred, true);
}

} // namespace vtl::ui::cards
