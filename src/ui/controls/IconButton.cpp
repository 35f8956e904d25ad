/*
 * Draws small vector icons with JUCE graphics calls and turns a plain mouse release into a
 * callback. Entering and leaving only flip a hover flag and request a repaint. Painting reads that
 * flag, `on` and the icon choice afresh, so code that changes `on` or `icon` has to cause a
 * repaint itself.
 */
#include "ui/controls/IconButton.h"

#include "ui/Menus.h"
#include "ui/Painters.h"
#include "ui/Theme.h"
#include "ui/Tips.h"

#include <algorithm>

namespace vtl::ui {

IconButton::IconButton(Icon i, const juce::String& tip, const juce::String& t) : icon(i), text(t)
{
    if (tip.isNotEmpty())
        getProperties().set(kTipId, tip);
}

void IconButton::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void IconButton::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void IconButton::mouseUp(const juce::MouseEvent& e)
{
    // A press that turned into a drag and a popup click are both dropped; an empty callback is
    // allowed.
    if (!e.mouseWasDraggedSinceMouseDown() && !isPopupClick(e.mods) && onClick)
        onClick();
}

void IconButton::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const juce::Colour colour = on || hovered ? t.accentStrong : t.ink;
    const float w = float(getWidth()), h = float(getHeight());
    const float s = std::min(w, h);
    // For a 40 by 24 button s is 24, bx 8 and by 0; below, m becomes 6, q 12 and the icon's centre
    // (20, 12).
    const float bx = (w - s) / 2.0f, by = (h - s) / 2.0f;
    const float m = 0.25f * s;
    const float q = std::max(s - 2.0f * m, 0.0f);
    const float cx = bx + m + q / 2.0f, cy = by + m + q / 2.0f;
    g.setColour(colour);
    switch (icon) {
    case ChevronLeft:
    case ChevronRight: {
        const float side = std::max(s - 0.4f * s, 0.0f);
        paint::chevron(g, {bx + 0.2f * s, by + 0.2f * s, side, side}, icon == ChevronRight, colour, thickness);
        break;
    }
    case Plus:
        g.drawLine(cx - q / 2.0f, cy, cx + q / 2.0f, cy, thickness);
        g.drawLine(cx, cy - q / 2.0f, cx, cy + q / 2.0f, thickness);
        break;
    case Close: {
        // The cross reaches 0.42q from the centre on both axes: with q at 12 each stroke is about
        // 14.3 long, against 12 for the plus.
        const float e = 0.42f * q;
        g.drawLine(cx - e, cy - e, cx + e, cy + e, thickness);
        g.drawLine(cx - e, cy + e, cx + e, cy - e, thickness);
        break;
    }
    case CaretDown: paint::caretDown(g, {bx, by, s, s}, colour); break;
    case PopOut: {
        const float margin = 0.28f * s;
        const float a = std::max(s - 2.0f * margin, 0.0f);
        const float x1 = bx + margin, y1 = by + margin;
        juce::Path p;
        p.startNewSubPath(x1, y1 + 0.4f * a);
        p.lineTo(x1, y1);
        p.lineTo(x1 + 0.4f * a, y1);
        p.startNewSubPath(x1 + a, y1 + 0.6f * a);
        p.lineTo(x1 + a, y1 + a);
        p.lineTo(x1 + 0.6f * a, y1 + a);
        g.strokePath(p,
                     juce::PathStrokeType(0.8f * thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        break;
    }
    case More:
        for (const float dx : {-0.22f * s, 0.0f, 0.22f * s})
            g.fillEllipse(bx + s / 2.0f + dx - 1.6f, by + s / 2.0f - 1.6f, 3.2f, 3.2f);
        break;
    case Dot: {
        const float margin = 0.22f * s;
        const float a = std::max(s - 2.0f * margin, 0.0f);
        if (on) {
            g.setColour(t.accent);
            g.fillEllipse(bx + margin, by + margin, a, a);
        } else {
            // The outline lies 1 inside the disc's edge and half its 1.5 stroke adds 0.75 outward,
            // so the ring stays within the size of the filled dot.
            const float side = std::max(a - 2.0f, 0.0f);
            g.setColour(t.ink.withAlpha(juce::uint8(0x8c)));
            g.drawEllipse(bx + margin + 1.0f, by + margin + 1.0f, side, side, 1.5f);
        }
        break;
    }
    case Text:
        // Text uses the full bounds, not the centred square; at a height of 24 the size 16.8 is
        // cut to 16.
        g.setFont(uiFont(std::min(0.7f * h, 16.0f), false));
        g.drawFittedText(text, getLocalBounds(), juce::Justification::centred, 1, 0.8f);
        break;
    }
}

} // namespace vtl::ui
