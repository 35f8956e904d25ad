/*
 * Draws a centred row of chips and reports plain and pop-up clicks by chip index. Layout and hit
 * testing both start from chipX(), so they stay aligned. Whether a chip is lit comes from the isOn
 * callback if there is one, otherwise from the stored flags. A press doesn't change those flags;
 * it calls out and repaints.
 */
#include "ui/controls/ChipRow.h"

#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/VantileEditor.h"

#include <algorithm>

namespace vtl::ui {

// The flags are sized from the member, since the parameter has been moved from. Members are
// initialised in declaration order, so labels must be declared before on.
ChipRow::ChipRow(std::vector<juce::String> chipLabels) : labels(std::move(chipLabels)), on(labels.size(), false)
{
}

float ChipRow::chipX(int i) const
{
    const float cw = cellWidth();
    const auto k = float(labels.size());
    // Three 40 px chips with 10 px gaps take 140 px; at width 200 the first starts at 30 and the
    // second at 80.
    return (float(getWidth()) - (k * cw + gap * (k - 1.0f))) / 2.0f + float(i) * (cw + gap);
}

int ChipRow::chipAt(juce::Point<float> p) const
{
    if (p.y < 0.0f || p.y >= float(getHeight()))
        return -1;
    const float span = std::max(cellWidth() + gap, 0.0f);
    for (int i = 0; i < int(labels.size()); ++i) {
        // Each chip also owns half of the gap on either side, so no dead strip lies between
        // neighbours. In the example above, chip 0 reaches from 25 to 75.
        const float left = chipX(i) - gap / 2.0f;
        if (p.x >= left && p.x < left + span)
            return i;
    }
    return -1;
}

bool ChipRow::chipOn(int i) const
{
    if (isOn)
        return isOn(i);
    return i >= 0 && size_t(i) < on.size() && on[size_t(i)];
}

void ChipRow::mouseMove(const juce::MouseEvent& e)
{
    const int hit = chipAt(e.position);
    if (hit == hover)
        return;
    // Has to change before tipText() is called below, which picks the tip by hover.
    hover = hit;
    repaint();
    // A row in a popped-out card has no editor among its ancestors: no tip.
    if (auto* editor = findParentComponentOfClass<plugin::VantileEditor>())
        showTip(*editor, tipText());
}

void ChipRow::mouseExit(const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void ChipRow::mouseDown(const juce::MouseEvent& e)
{
    const int hit = chipAt(e.position);
    if (hit < 0)
        return;
    // A pop-up click never picks a chip, even when no onContext is set.
    if (isPopupClick(e.mods)) {
        if (onContext)
            onContext(hit);
        return;
    }
    if (onPick)
        onPick(hit);
    repaint();
}

juce::String ChipRow::tipText() const
{
    // The list of tips may be shorter than the row; chips beyond it get an empty tip.
    if (hover >= 0 && size_t(hover) < tips.size())
        return tips[size_t(hover)];
    return {};
}

void ChipRow::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float h = float(getHeight());
    const float cw = cellWidth();
    for (int i = 0; i < int(labels.size()); ++i) {
        const float x = chipX(i);
        const bool lit = chipOn(i);
        const bool hovered = i == hover;
        juce::Colour text = t.ink;
        // A nonzero style draws bare text with a bar under lit chips; style 0 draws outlined
        // boxes.
        if (style != 0) {
            if (!lit)
                text = t.ink.withAlpha(juce::uint8(hovered ? 0xcc : 0x8c));
            g.setFont(uiFont(0.72f * h, false));
            if (lit) {
                g.setColour(t.accent);
                g.fillRoundedRectangle(x + 0.18f * cw, h - 2.0f, 0.64f * cw, 2.0f, 1.0f);
            }
        } else {
            const juce::Rectangle<float> box(x + 0.75f, 0.75f, std::max(cw - 1.5f, 0.0f), std::max(h - 1.5f, 0.0f));
            if (lit) {
                g.setColour(t.accentWash);
                g.fillRoundedRectangle(box, 4.0f);
                g.setColour(t.accent);
            } else {
                g.setColour(t.ink.withAlpha(juce::uint8(hovered ? 0x99 : 0x59)));
                text = t.ink.withAlpha(juce::uint8(0xb2));
            }
            g.drawRoundedRectangle(box, 4.0f, 1.1f);
            g.setFont(uiFont(0.62f * h, false));
        }
        const auto& label = labels[size_t(i)];
        // Drawn as two lines instead of text. In a 30 by 20 chip the inset is 6, leaving 18 by 8,
        // so both strokes are 8 px long.
        if (label == "+") {
            g.setColour(lit ? t.ink : t.ink.withAlpha(juce::uint8(0xb2)));
            const float s = 0.3f * h;
            const juce::Rectangle<float> box(x + s, s, std::max(cw - 2.0f * s, 0.0f), std::max(h - 2.0f * s, 0.0f));
            const float half = std::min(box.getWidth(), box.getHeight()) / 2.0f;
            const auto c = box.getCentre();
            g.drawLine(c.x - half, c.y, c.x + half, c.y, 1.8f);
            g.drawLine(c.x, c.y - half, c.x, c.y + half, 1.8f);
        } else {
            g.setColour(text);
            g.drawText(label, juce::Rectangle<float>(x, 0.0f, cw, h), juce::Justification::centred, true);
        }
    }
}

} // namespace vtl::ui
