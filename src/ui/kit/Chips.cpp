/*
 * Lays out, paints and toggles a wrapping set of chips. One routine, flow, does the wrapping both
 * for the stored rectangles and for heightFor, so the reported height matches the layout at the
 * same width. Painting and hit testing share `rects`, whose index is also the item index, with the
 * "+" chip one past the last item. Both check first that the number of rectangles still fits.
 */
#include "ui/kit/Chips.h"

#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/kit/Glyphs.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::kit {
namespace {

// Twice kTextInset, which leaves the same space on both sides of the text.
constexpr float kChipPadding = 26.0f;
constexpr float kTextInset = 13.0f;

// Walks the wrapping layout of chips of the given widths in `width`; `place`
// receives each chip's rectangle. Returns the top of the last row.
template <typename Place>
float flow(const std::vector<float>& widths, float width, float chipHeight, float gap, Place&& place)
{
    float x = 0.0f, y = 0.0f;
    for (const float w : widths) {
        // The test on x keeps a chip wider than the row from leaving an empty row above it. With
        // width 100, gap 8 and height 28, chips of 60 and 50 do not fit together (68 + 50 > 100),
        // so the second goes to x 0, y 36.
        if (x > 0.0f && x + w > width) {
            x = 0.0f;
            y += chipHeight + gap;
        }
        place(juce::Rectangle<float>(x, y, std::min(width, w), chipHeight));
        x += w + gap;
    }
    return y;
}

} // namespace

void Chips::setItems(std::vector<juce::String> labels, std::vector<bool> on)
{
    items = std::move(labels);
    selected = std::move(on);
    // Missing states become off and surplus ones are dropped, so both lists have the same length.
    selected.resize(items.size(), false);
    layout();
    repaint();
}

juce::String Chips::label(size_t i) const
{
    // This joined text is used for measuring; paint draws the label and the count separately.
    if (i < counts.size() && counts[i] >= 0)
        return items[i] + "  " + juce::String(counts[i]);
    return items[i];
}

std::vector<float> Chips::chipWidths() const
{
    const auto font = uiFont(fontSize, false);
    std::vector<float> widths;
    widths.reserve(items.size() + 1);
    for (size_t i = 0; i < items.size(); ++i)
        widths.push_back(font.getStringWidthFloat(label(i)) + kChipPadding);
    if (showsAdd())
        widths.push_back(font.getStringWidthFloat("+") + kChipPadding);
    return widths;
}

void Chips::layout()
{
    rects.clear();
    flow(chipWidths(), float(getWidth()), chipHeight, gap, [this](auto r) { rects.push_back(r); });
}

int Chips::heightFor(int width) const
{
    // Stores nothing, so an owner can ask about a width before resizing. Without any chips the
    // result is still one chip height.
    const float top = flow(chipWidths(), float(width), chipHeight, gap, [](auto) {});
    return int(std::ceil(top + chipHeight));
}

void Chips::resized()
{
    layout();
}

bool Chips::isOn(size_t i) const
{
    return i < selected.size() && selected[i];
}

void Chips::layoutIfStale()
{
    // Compares counts only: changed texts or sizes with the same number of chips need setItems or
    // resized().
    if (rects.size() != items.size() + (showsAdd() ? 1u : 0u))
        layout();
}

void Chips::paint(juce::Graphics& g)
{
    layoutIfStale();
    const auto& t = theme();
    const auto font = uiFont(fontSize, false);
    g.setFont(font);
    for (size_t i = 0; i < rects.size(); ++i) {
        const auto& b = rects[i];
        // The half pixel inset keeps the outline within the chip's rectangle.
        const juce::Rectangle<float> r(b.getX() + 0.5f, b.getY() + 0.5f, std::max(b.getWidth() - 1.0f, 0.0f),
                                       std::max(b.getHeight() - 1.0f, 0.0f));
        const float corner = r.getHeight() / 2.0f;
        const bool isAdd = i >= items.size();
        juce::Colour text;
        if (!isAdd && isOn(i)) {
            g.setColour(t.accentWash);
            g.fillRoundedRectangle(r, corner);
            g.setColour(t.accent);
            g.drawRoundedRectangle(r, corner, 1.6f);
            text = t.accentStrong;
        } else {
            g.setColour(t.ink.withAlpha(juce::uint8(readOnly ? 0x24 : 0x40)));
            g.drawRoundedRectangle(r, corner, 1.0f);
            text = readOnly ? t.ink.withAlpha(juce::uint8(0x8c)) : t.ink;
        }
        if (isAdd) {
            drawGlyph(g, Glyph::Plus, juce::Rectangle<float>(12.0f, 12.0f).withCentre(r.getCentre()), t.ink, 1.6f);
            continue;
        }
        g.setColour(text);
        if (i < counts.size() && counts[i] >= 0) {
            const float labelWidth = font.getStringWidthFloat(items[i]);
            g.drawText(items[i],
                       juce::Rectangle<float>(r.getX() + kTextInset, r.getY(), std::max(labelWidth + 2.0f, 0.0f),
                                              r.getHeight()),
                       juce::Justification::centredLeft, false);
            const float countX = r.getX() + kTextInset + labelWidth + 6.0f;
            g.setColour(t.ink.withAlpha(juce::uint8(0x8c)));
            g.drawText(
                juce::String(counts[i]),
                juce::Rectangle<float>(countX, r.getY(), std::max(r.getRight() - 8.0f - countX, 0.0f), r.getHeight()),
                juce::Justification::centredLeft, false);
        } else {
            g.drawText(items[i], r, juce::Justification::centred, false);
        }
    }
}

void Chips::mouseUp(const juce::MouseEvent& e)
{
    // The owner may have changed the items since the last paint, and the hit index must match
    // them.
    layoutIfStale();
    const auto at = e.position;
    const auto hit = std::find_if(rects.begin(), rects.end(), [at](const auto& r) { return r.contains(at); });
    if (hit == rects.end())
        return;
    const auto i = size_t(hit - rects.begin());
    if (i >= items.size()) {
        if (showsAdd())
            onAdd();
        return;
    }
    // Tested before `readOnly`, so chips that cannot be toggled still offer their context
    // callback.
    if (isPopupClick(e.mods)) {
        if (onContext)
            onContext(int(i), e);
        return;
    }
    if (readOnly || e.mouseWasDraggedSinceMouseDown())
        return;
    // `selected` is public and may be shorter than `items`; without this, selected[i] could read
    // past its end.
    selected.resize(items.size(), false);
    // In single-select mode a click on the selected chip also turns it off, so no selection is a
    // possible state.
    if (multiSelect || selected[i]) {
        selected[i] = !selected[i];
    } else {
        std::fill(selected.begin(), selected.end(), false);
        selected[i] = true;
    }
    repaint();
    // Reports the clicked chip alone; chips cleared by a single-select click get no call of their
    // own.
    if (onToggle)
        onToggle(int(i), selected[i]);
}

} // namespace vtl::ui::kit
