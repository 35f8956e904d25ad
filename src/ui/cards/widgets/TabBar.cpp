/*
 * Paints a centred row of fixed-width tabs and switches on press, telling the owner only when the
 * tab really changes.
 */
#include "ui/cards/widgets/TabBar.h"

#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {

TabBar::TabBar(std::vector<juce::String> tabNames) : names(std::move(tabNames))
{
    setComponentID("tabs");
}

int TabBar::tabAt(float x) const
{
    // Rounding down rather than truncating makes a point just left of the row -1 instead of tab 0.
    // With two tabs at width 500 the row starts at 110, so x = 260 is tab 1.
    const float i = std::floor((x - left()) / kTabWidth);
    return i >= 0.0f && i < float(names.size()) ? int(i) : -1;
}

void TabBar::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float h = float(getHeight());
    for (size_t i = 0; i < names.size(); ++i) {
        const bool on = int(i) == current;
        const float x = left() + kTabWidth * float(i);
        g.setFont(uiFont(19.0f, on).withExtraKerningFactor(0.06f));
        g.setColour(on ? t.ink : t.ink.withAlpha(juce::uint8(0xd1)));
        g.drawText(names[i], juce::Rectangle<float>(x, 0.0f, kTabWidth, std::max(h - 10.0f, 0.0f)),
                   juce::Justification::centred, true);
        if (on) {
            g.setColour(t.accent);
            // The 32 px bar leaves 54 px on each side of the 140 px tab.
            g.fillRoundedRectangle(x + 54.0f, h - 8.0f, 32.0f, 3.5f, 1.75f);
        }
    }
}

void TabBar::mouseDown(const juce::MouseEvent& e)
{
    if (e.position.y < 0.0f || e.position.y >= float(getHeight()))
        return;
    const int i = tabAt(e.position.x);
    if (i < 0 || i == current)
        return;
    // Updated before onChange runs, so the callback already sees the new tab.
    current = i;
    repaint();
    if (onChange)
        onChange(i);
}

} // namespace vtl::ui::cards
