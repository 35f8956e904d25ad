/*
 * Lays out a row of equal tiles with a dot under each and turns presses into lane callbacks.
 * Painting, hit tests and tips share one geometry built on tileWidth(), so a change of spacing has
 * to be made in each of them. Lane state is asked of the callbacks on every paint; the component
 * itself keeps only the hovered tile and the last pointer position. A press calls out first and
 * repaints afterwards, which shows whatever the callback changed.
 */
#include "ui/cards/widgets/LaneTiles.h"

#include "ui/Menus.h"
#include "ui/Theme.h"

#include <algorithm>

namespace vtl::ui::cards {

LaneTiles::LaneTiles(int)
{
    setComponentID("tiles");
}

float LaneTiles::tileWidth() const
{
    // At least one tile is assumed so that the division holds for a count of 0. With 8 tiles and 9
    // px gaps, a width of 863 gives (863 - 63) / 8 = 100 px.
    const int n = std::max(count, 1);
    return (float(getWidth()) - 9.0f * float(n - 1)) / float(n);
}

juce::Rectangle<float> LaneTiles::tileRect(int i) const
{
    const float tw = tileWidth();
    // The 0.6 px inset keeps about half of the outline's stroke width free on each side, so the
    // stroke isn't cut at the component's edge.
    return {(tw + 9.0f) * float(i) + 0.6f, 0.6f, std::max(tw - 1.2f, 0.0f), std::max(tileHeight - 1.2f, 0.0f)};
}

juce::Point<float> LaneTiles::dotCentre(int i) const
{
    const float tw = tileWidth();
    return {tw / 2.0f + (tw + 9.0f) * float(i), tileHeight + 17.0f};
}

int LaneTiles::tileAt(juce::Point<float> p) const
{
    if (!(p.y >= 0.0f && p.y < tileHeight))
        return -1;
    const float tw = tileWidth();
    for (int i = 0; i < count; ++i) {
        const float x = (tw + 9.0f) * float(i);
        if (p.x >= x && p.x < x + tw)
            return i;
    }
    return -1;
}

int LaneTiles::dotAt(juce::Point<float> p) const
{
    // The band is 26 px high and centred on the dot, which lies 17 px below the tile. With 66 px
    // tiles it covers y 70 to 96, so it never overlaps a tile.
    if (!(p.y >= tileHeight + 4.0f && p.y < tileHeight + 30.0f))
        return -1;
    for (int i = 0; i < count; ++i) {
        const float cx = dotCentre(i).x;
        if (p.x >= cx - 13.0f && p.x < cx + 13.0f)
            return i;
    }
    return -1;
}

juce::String LaneTiles::tipText() const
{
    const auto p = mouse_;
    if (dotAt(p) >= 0)
        return "Turns this lane on or off without showing it";
    if (const int i = tileAt(p); i >= 0)
        return tip ? tip(i) : juce::String();
    return {};
}

void LaneTiles::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const auto filled = t.dark ? t.inkAlt.interpolatedWith(t.ink, 0.25f) : t.inkAlt;
    for (int i = 0; i < count; ++i) {
        // A missing callback counts as false, so a row without isOn paints its lanes as off.
        const bool on = isOn && isOn(i);
        const bool selected = isSelected && isSelected(i);
        const auto r = tileRect(i);
        juce::Colour text;
        if (on) {
            g.setColour(filled);
            g.fillRoundedRectangle(r, 9.0f);
            text = selected
                ? juce::Colour::fromFloatRGBA(t.accent.getFloatRed() * 0.8f, t.accent.getFloatGreen() * 0.8f,
                                              t.accent.getFloatBlue() * 0.8f, t.accent.getFloatAlpha())
                : t.base;
        } else {
            // Hover brightens the outline of off lanes only; a filled tile looks the same under
            // the pointer.
            g.setColour(t.ink.withAlpha(juce::uint8(i == hover ? 0x8c : 0x57)));
            g.drawRoundedRectangle(r, 9.0f, 1.3f);
            if (selected) {
                g.setColour(t.accent.withAlpha(juce::uint8(0xcc)));
                g.drawRoundedRectangle(r, 9.0f, 1.5f);
            }
            text = selected ? t.accentStrong : t.ink.withAlpha(juce::uint8(0xd1));
        }
        const auto name = label ? label(i) : juce::String();
        g.setFont(uiFont(name.length() > 5 ? 13.0f : 14.5f, on).withExtraKerningFactor(0.03f));
        g.setColour(text);
        g.drawText(name, r, juce::Justification::centred, true);

        const auto c = dotCentre(i);
        // Live is asked only for a lane that is on, so an off lane keeps its hollow dot whatever
        // isLive would say.
        if (on && isLive && isLive(i)) {
            g.setColour(t.accentStrong);
            g.fillEllipse(juce::Rectangle<float>(18.0f, 18.0f).withCentre(c));
        } else if (on) {
            g.setColour(t.accent.interpolatedWith(t.accentStrong, 0.45f));
            g.fillEllipse(juce::Rectangle<float>(14.0f, 14.0f).withCentre(c));
        } else {
            g.setColour(t.ink.withAlpha(juce::uint8(0x6b)));
            g.drawEllipse(juce::Rectangle<float>(12.8f, 12.8f).withCentre(c), 1.3f);
        }
    }
}

void LaneTiles::mouseMove(const juce::MouseEvent& e)
{
    // Stored before the hover test because the tip also covers the dots, where tileAt() gives -1
    // and hover may not change.
    mouse_ = e.position;
    const int h = tileAt(e.position);
    if (h != hover) {
        hover = h;
        repaint();
    }
}

void LaneTiles::mouseExit(const juce::MouseEvent&)
{
    if (hover != -1) {
        hover = -1;
        repaint();
    }
}

void LaneTiles::mouseDown(const juce::MouseEvent& e)
{
    mouse_ = e.position;
    // Dots come before the pop-up test, so a pop-up click on a dot toggles the lane too.
    if (const int dot = dotAt(e.position); dot >= 0) {
        if (onToggle)
            onToggle(dot);
        repaint();
        return;
    }
    const int tile = tileAt(e.position);
    if (tile < 0)
        return;
    if (isPopupClick(e.mods)) {
        if (onMenu)
            onMenu(tile, *this);
    } else if (onClick) {
        onClick(tile);
    }
    repaint();
}

} // namespace vtl::ui::cards
