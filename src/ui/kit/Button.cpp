/*
 * Turns mouse events into click, popup, drag and double-click callbacks and paints the button from
 * its public fields. A press sets `pressed`, which then ends either as a drag or as a click on
 * release, so one press cannot give both. Each callback is optional and is tested before it is
 * called.
 */
#include "ui/kit/Button.h"

#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/Tips.h"

#include <algorithm>

namespace vtl::ui::kit {
namespace {

juce::Colour alpha(juce::Colour c, int a)
{
    // The cast selects the 0 to 255 overload of withAlpha; a float would be taken as 0 to 1.
    return c.withAlpha(static_cast<juce::uint8>(a));
}

} // namespace

Button::Button(Glyph glyph_, const juce::String& label_, const juce::String& tip) : glyph(glyph_), label(label_)
{
    if (tip.isNotEmpty())
        getProperties().set(kTipId, tip);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void Button::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void Button::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void Button::mouseDown(const juce::MouseEvent& e)
{
    dragging = false;
    // A popup click returns before `pressed` is set, so the drag and release that follow call
    // nothing.
    if (isPopupClick(e.mods)) {
        if (onPopup)
            onPopup(e);
        return;
    }
    pressed = true;
    repaint();
}

void Button::mouseDrag(const juce::MouseEvent& e)
{
    if (!pressed || dragging || !onDrag || e.getDistanceFromDragStart() < kDragThreshold)
        return;
    // Clearing `pressed` makes onDrag fire once per press and keeps the release from counting as a
    // click.
    pressed = false;
    dragging = true;
    repaint();
    onDrag(e);
}

void Button::mouseUp(const juce::MouseEvent& e)
{
    const bool wasPressed = pressed;
    pressed = false;
    repaint();
    // A click needs a release inside the bounds of an enabled button. onClick runs last, so it
    // already sees `pressed` cleared.
    if (wasPressed && !dragging && isEnabled() && !e.mouseWasDraggedSinceMouseDown()
        && getLocalBounds().contains(e.getPosition()) && onClick)
        onClick();
}

void Button::mouseDoubleClick(const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void Button::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const bool enabled = isEnabled();
    const float w = std::max(static_cast<float>(getWidth()) - 2.0f, 0.0f);
    const float h = std::max(static_cast<float>(getHeight()) - 2.0f, 0.0f);
    const juce::Rectangle<float> frame(1.0f, 1.0f, w, h);

    // Disabled or dimmed wins over selected and hovered.
    const juce::Colour fg = !enabled || dimmed ? alpha(t.ink, 0x59) : on || hovered ? t.accentStrong : t.ink;

    if (framed) {
        // A height h of 30 gives a corner of 7.5; from 48 upwards it stays at 12.
        const float corner = pill ? h / 2.0f : std::min(h / 4.0f, 12.0f);
        if (on) {
            g.setColour(alpha(t.accentWash, pressed ? 0xFF : 0xCC));
            g.fillRoundedRectangle(frame, corner);
            g.setColour(t.accent);
            g.drawRoundedRectangle(frame, corner, 1.8f);
        } else {
            const bool lit = hovered && enabled;
            if (pressed || lit) {
                g.setColour(alpha(t.accentWash, pressed ? 0xFF : 0x59));
                g.fillRoundedRectangle(frame, corner);
            }
            g.setColour(alpha(t.accent, lit ? 0x99 : 0x61));
            g.drawRoundedRectangle(frame, corner, 1.2f);
        }
    } else if (pressed) {
        g.setColour(alpha(t.accentWash, 0x99));
        g.fillRoundedRectangle(frame, 6.0f);
    }

    const juce::Colour glyphColour = tint.getAlpha() != 0 ? (enabled ? tint : alpha(tint, 0x66)) : fg;

    if (glyph != Glyph::None && label.isEmpty()) {
        // A 40 by 40 button leaves 38 inside the margin, so the glyph is about 16 framed and 26.6
        // unframed.
        const float v = glyphSize > 0.0f ? glyphSize : std::min(w, h) * (framed ? 0.42f : 0.7f);
        drawGlyph(g, glyph, {(w - v) / 2.0f + 1.0f, (h - v) / 2.0f + 1.0f, v, v}, glyphColour, 1.8f);
        return;
    }

    const auto font = uiFont(fontSize, false);
    g.setFont(font);
    if (glyph == Glyph::None) {
        g.setColour(fg);
        g.drawFittedText(label, juce::Rectangle<float>(5.0f, 1.0f, std::max(w - 8.0f, 0.0f), h).toNearestInt(),
                         juce::Justification::centred, 1, 0.85f);
        return;
    }

    const float textWidth = font.getStringWidthFloat(label);
    const float v = glyphSize > 0.0f ? glyphSize : fontSize * 1.1f;
    // Glyph, 8 pixel gap and text are centred as one group: with w 98, glyph 16 and text 50 the
    // group is 74 wide, starts at 13, and its text starts at 37.
    const float x0 = (w / 2.0f + 1.0f) - (v + 8.0f + textWidth) / 2.0f;
    drawGlyph(g, glyph, {x0, (h / 2.0f + 1.0f) - v / 2.0f, v, v}, glyphColour, 1.8f);
    g.setColour(fg);
    g.drawText(label, juce::Rectangle<float>(x0 + v + 8.0f, 1.0f, textWidth + 4.0f, h),
               juce::Justification::centredLeft, false);
}

} // namespace vtl::ui::kit
