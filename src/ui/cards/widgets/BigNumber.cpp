/*
 * Draws a bound value as a large rounded whole number above its name, with an accent colour and
 * underline while it is modulated.
 */
#include "ui/cards/widgets/BigNumber.h"

#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {

juce::String BigNumber::numberText() const
{
    const float v = isBound() ? attachment()->value() : 0.0f;
    // Non-finite values show as 0, and the clamp keeps the rest within int range. Padding then
    // turns 7 into 07 and leaves 123 alone.
    const int n = std::isfinite(v) ? int(std::lround(std::clamp(v, -1.0e6f, 1.0e6f))) : 0;
    return juce::String(n).paddedLeft('0', 2);
}

void BigNumber::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth()), h = float(getHeight());
    // The label takes up to 24 px first, so 100 px leaves 76 for the number.
    const float lh = std::min(h, 24.0f), nh = h - lh;
    const bool modulated = isBound() && isModulated();

    juce::Font big(std::min(1.05f * nh, 82.0f));
    big.setHorizontalScale(0.92f);
    g.setFont(big);
    g.setColour(modulated ? t.accentStrong : t.ink);
    g.drawText(numberText(), juce::Rectangle<float>(0.0f, 0.0f, w, nh), juce::Justification::centred, true);

    g.setFont(uiFont(15.0f, false).withExtraKerningFactor(0.06f));
    g.setColour(t.ink.withAlpha(juce::uint8(0xd9)));
    g.drawText(displayName(), juce::Rectangle<float>(0.0f, nh, w, lh), juce::Justification::centred, true);
    if (modulated) {
        g.setColour(t.accent);
        g.fillRoundedRectangle(w / 2.0f - 12.0f, h - 2.0f, 24.0f, 2.0f, 1.0f);
    }
}

} // namespace vtl::ui::cards
