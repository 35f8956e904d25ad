/*
 * Draws a rotary parameter dial and supplies the geometry the base class needs for typing and
 * highlighting. The size from diameter() feeds the painting, the typing field and the highlight,
 * which all aim at one centre, d / 2 + 3 below the top edge. Painting goes in layers from the
 * track up through modulation, value and live dots, drop highlight and text, so later layers cover
 * earlier ones. Value, drag and modulation state come from ParamControl.
 */
#include "ui/controls/Knob.h"

#include "plugin/AppSettings.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui {
namespace {

constexpr float kStart = 3.7699115f; // 216°
// The sweep ends at 504°, which is 144° on the dial, so a 72° gap stays centred on the bottom.
constexpr float kSweep = 5.0265474f; // 288°

// Angles run clockwise from the top, as in addCentredArc, so the dots land on the arcs.
juce::Point<float> onCircle(juce::Point<float> c, float r, float angle)
{
    return {c.x + r * std::sin(angle), c.y - r * std::cos(angle)};
}

void arc(juce::Graphics& g, juce::Rectangle<float> box, float from, float to, float thickness)
{
    juce::Path p;
    p.addCentredArc(box.getCentreX(), box.getCentreY(), box.getWidth() / 2.0f, box.getHeight() / 2.0f, 0.0f, from, to,
                    true);
    g.strokePath(p, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace

Knob::Knob(UiContext& ctx, int index, const juce::String& text) : ParamControl(ctx, index)
{
    label = text;
    if (label.isEmpty() && index >= 0)
        label = displayName();
    // Both tests are strict: -24 to 24 is bipolar, while -60 to 0 and 0 to 1 are not.
    if (const auto* spec = specAt(index))
        bipolar = spec->max > 0.0f && spec->min < 0.0f;
    followKnobDrag = true;
}

float Knob::angleOf(float norm)
{
    // Values outside 0 to 1 stop at the ends of the arc; 0.5 gives 2 pi, straight up.
    return norm < 0.0f ? kStart : kStart + std::min(norm, 1.0f) * kSweep;
}

float Knob::diameter() const
{
    if (knobSize > 0.0f)
        return knobSize;
    const float w = float(getWidth()), h = float(getHeight());
    // With a label, 26 is kept for it and 6 for margins: a 60 by 70 control gives min(38, 52, 46)
    // = 38. Tiny controls give a negative result, so callers clamp the sides they derive from it.
    return label.isNotEmpty() ? std::min({h - 26.0f - 6.0f, w - 8.0f, 46.0f}) : std::min({h - 6.0f, w - 8.0f, 46.0f});
}

juce::Rectangle<float> Knob::highlightBounds() const
{
    const float d = diameter();
    const float side = std::max(d + 7.0f, 0.0f);
    // The centre of this square is the arc's centre and also the pivot of rotary drags in
    // ParamControl.
    return {float(getWidth()) / 2.0f - d / 2.0f - 3.5f, -0.5f, side, side};
}

juce::Rectangle<int> Knob::typingBounds() const
{
    const int w = getWidth(), h = getHeight();
    const float d = diameter();
    // With w at 60 and d at 46, e is 60 and top is 14, which centres the 24-high field on the
    // dial.
    const int e = juce::roundToInt(std::max(d + 14.0f, float(std::min(w, 76))));
    int left = juce::roundToInt(float(w) / 2.0f - float(e) / 2.0f);
    int top = juce::roundToInt(3.0f + d / 2.0f - 12.0f);
    left = std::clamp(left, 0, std::max(w - e, 0));
    top = std::clamp(top, 0, std::max(h - 24, 0));
    return {left, top, std::min(w, e), std::min(h, 24)};
}

void Knob::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth());
    const float d = diameter();
    const float x0 = w / 2.0f - d / 2.0f;
    // The inset is about half the 4.9 stroke of the modulation ring, so that ring's outer edge
    // falls at the dial's edge.
    const juce::Rectangle<float> arcBox(x0 + 2.4f, 5.4f, std::max(d - 4.8f, 0.0f), std::max(d - 4.8f, 0.0f));
    const float r = arcBox.getWidth() / 2.0f;
    const auto c = arcBox.getCentre();
    const bool bound = isBound();
    const float n = bound ? attachment()->norm() : 0.0f;

    g.setColour(t.ink.withAlpha(juce::uint8(0x24)));
    arc(g, arcBox, kStart, kStart + kSweep, 2.4f);

    const bool modulated = bound && isModulated();
    if (bound) {
        const auto [lo, hi] = modulationSpan();
        if (modulated && hi - lo > 0.001f) {
            g.setColour(t.accent.withAlpha(juce::uint8(0x59)));
            arc(g, arcBox, angleOf(lo), angleOf(hi), 4.9f);
        }
        // The value arc grows from this base: a bipolar norm of 0.3 is drawn from 0.3 to 0.5, and
        // at the base itself no arc is drawn.
        const float base = bipolar ? 0.5f : 0.0f;
        if (std::abs(n - base) > 1e-4f) {
            g.setColour(isHovered() || isDragging() ? t.accentStrong : t.ink);
            arc(g, arcBox, angleOf(std::min(n, base)), angleOf(std::max(n, base)), 2.4f);
        }
        g.setColour(t.ink);
        const auto p = onCircle(c, r, angleOf(n));
        g.fillEllipse(p.x - 2.6f, p.y - 2.6f, 5.2f, 5.2f);
        const float live = liveNorm();
        // A negative live value means there is none to show; a dot too close to the set value is
        // left out.
        if (live >= 0.0f && std::abs(live - n) > 0.002f) {
            g.setColour(t.accent);
            const auto q = onCircle(c, r, angleOf(live));
            g.fillEllipse(q.x - 3.0f, q.y - 3.0f, 6.0f, 6.0f);
        }
    }

    if (isDropHover()) {
        const float side = std::max(d + 6.0f, 0.0f);
        g.setColour(t.accent.withAlpha(juce::uint8(0x40)));
        g.fillEllipse(x0 - 3.0f, 0.0f, side, side);
    }

    const bool showWhileTurning = !isDragging() || plugin::AppSettings::get().valuesWhileTurning;
    if (showValue && bound && typer() == nullptr && showWhileTurning) {
        g.setColour(t.ink.withAlpha(juce::uint8(0x9e)));
        g.setFont(uiFont(std::clamp(0.3f * d, 10.0f, 14.0f), false));
        const int side = juce::roundToInt(std::max(d - 10.0f, 0.0f));
        g.drawFittedText(valueText(), {juce::roundToInt(x0 + 5.0f), 8, side, side}, juce::Justification::centred, 1,
                         0.7f);
    }

    if (label.isNotEmpty()) {
        const auto font = uiFont(14.5f, false);
        g.setColour(bound ? t.ink : t.ink.withAlpha(juce::uint8(0x8c)));
        g.setFont(font);
        g.drawFittedText(label, {0, juce::roundToInt(d + 7.0f), getWidth(), 20}, juce::Justification::centred, 1,
                         0.75f);
        if (modulated) {
            const float b = std::min(font.getStringWidthFloat(label) + 10.0f, w - 8.0f);
            // At an automatic size the height is at least d + 32: the label ends at d + 27 and the
            // marker below spans d + 28 to d + 32.
            const float bx = w / 2.0f - b / 2.0f, y = d + 29.0f;
            const auto [lo, hi] = modulationSpan();
            g.setColour(t.accent.withAlpha(juce::uint8(0x73)));
            g.fillRoundedRectangle(bx, y, b, 2.0f, 1.0f);
            g.setColour(t.accent);
            // With b at 40 and a span of 0.25 to 0.75 the marker starts 10 in and is 20 wide. The
            // minimum of 3 keeps an empty span visible.
            g.fillRoundedRectangle(bx + b * lo, y - 1.0f, std::max(b * (hi - lo), 3.0f), 4.0f, 1.5f);
        }
    }
}

} // namespace vtl::ui
