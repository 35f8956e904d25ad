/*
 * Draws the small widgets of the header: buttons that appear as a text tab or as a glyph, the
 * clickable preset name and the CPU readout. The glyphs are built from paths scaled to the
 * widget's size, so no images are needed. Setters compare with the stored value first and repaint
 * on a change, while painting takes its colours from the current theme.
 */
#include "ui/HeaderWidgets.h"

#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace vtl::plugin {
namespace {

// Angle 0 points up and grows clockwise, since y runs downwards: pi / 2 gives the point to the
// right of the centre.
juce::Point<float> polar(float cx, float cy, float radius, float angle)
{
    return {cx + radius * std::sin(angle), cy - radius * std::cos(angle)};
}

} // namespace

// A non-empty tabLabel selects the tab look. A glyph button has no text to read, so its name
// becomes the tooltip.
HeaderButton::HeaderButton(const juce::String& name, int glyph, const juce::String& tabLabel)
    : juce::Button(name), glyph_(glyph), tabLabel_(tabLabel)
{
    if (tabLabel_.isEmpty())
        setTooltip(name);
}

void HeaderButton::setLit(bool lit)
{
    if (lit == lit_)
        return;
    lit_ = lit;
    repaint();
}

void HeaderButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto& t = ui::theme();
    const float W = std::max(float(getWidth()) - 3.0f, 0.0f);
    const float H = std::max(float(getHeight()) - 3.0f, 0.0f);
    // The inset leaves room for the outline, which is drawn half outside the rectangle and would
    // otherwise be cut off. The sizes are kept at 0 or above for a very small widget.
    const juce::Rectangle<float> inner(1.5f, 1.5f, W, H);
    const juce::Colour colour = !isEnabled() ? t.ink.withAlpha(juce::uint8(0x4c))
        : (highlighted || down)              ? t.accentStrong
                                             : t.ink;
    if (tabLabel_.isNotEmpty()) {
        juce::Colour outline;
        float thickness = 1.2f;
        if (lit_) {
            g.setColour(t.accentWash);
            // A corner radius of half the height gives fully round ends. A 31 pixel high button
            // has H = 28, radius 14 and a 14 point font.
            g.fillRoundedRectangle(inner, H / 2.0f);
            outline = t.accent;
            thickness = 2.0f;
        } else {
            outline = t.ink.withAlpha(juce::uint8(highlighted ? 0x80 : 0x40));
        }
        g.setColour(outline);
        g.drawRoundedRectangle(inner, H / 2.0f, thickness);
        // A lit tab keeps its accent colour whatever the hover or enabled state.
        g.setColour(lit_ ? t.accentStrong : colour);
        g.setFont(ui::uiFont(H / 2.0f, true).withExtraKerningFactor(0.12f));
        g.drawText(getButtonText(), inner, juce::Justification::centred, true);
        return;
    }
    paintGlyph(g, colour);
}

void HeaderButton::paintGlyph(juce::Graphics& g, juce::Colour colour) const
{
    const float W = std::max(float(getWidth()) - 3.0f, 0.0f);
    const float H = std::max(float(getHeight()) - 3.0f, 0.0f);
    // Half the shorter side; the shapes below are multiples of it around the centre, so they keep
    // their proportions in a button that is not square.
    const float cx = W / 2.0f + 1.5f, cy = H / 2.0f + 1.5f, r = std::min(W, H) / 2.0f;
    constexpr float pi = juce::MathConstants<float>::pi;
    g.setColour(colour);
    juce::Path p;
    switch (glyph_) {
    case 1:
        p.startNewSubPath(cx - 0.55f * r, cy);
        p.lineTo(cx + 0.55f * r, cy);
        p.startNewSubPath(cx, cy - 0.55f * r);
        p.lineTo(cx, cy + 0.55f * r);
        break;
    case 2:
    case 3: {
        // Mirrors one drawing: 1 puts the tip on the left, -1 on the right.
        const float s = glyph_ == 2 ? 1.0f : -1.0f;
        p.startNewSubPath(cx + s * 0.2f * r, cy - 0.45f * r);
        p.lineTo(cx - s * 0.25f * r, cy);
        p.lineTo(cx + s * 0.2f * r, cy + 0.45f * r);
        break;
    }
    case 4: {
        // A folder outline, with its raised tab at the upper left.
        const float a = 1.1f * r, b = 0.8f * r;
        p.startNewSubPath(cx - a / 2, cy + b / 2);
        p.lineTo(cx - a / 2, cy - b / 2);
        p.lineTo(cx - 0.1f * a, cy - b / 2);
        p.lineTo(cx + 0.05f * a, cy - 0.3f * b);
        p.lineTo(cx + a / 2, cy - 0.3f * b);
        p.lineTo(cx + a / 2, cy + b / 2);
        p.closeSubPath();
        break;
    }
    case 5:
    case 6: {
        // An arched arrow, again mirrored by the sign. For glyph 5 the arc runs from the left end
        // over the top to the right.
        const float s = glyph_ == 5 ? 1.0f : -1.0f;
        const float c = cy + 0.15f * r;
        const float from = -s * pi / 2.0f, to = s * 0.45f * pi;
        // Short straight pieces stand in for the curve: the span of 0.95 pi at 0.05 per piece
        // gives 60.
        const int pieces = std::max(1, int(std::ceil(std::abs(to - from) / 0.05f)));
        for (int i = 0; i <= pieces; ++i) {
            const float a = from + (to - from) * float(i) / float(pieces);
            const juce::Point<float> q(cx + 0.45f * r * std::sin(a), c - 0.4f * r * std::cos(a));
            if (i == 0)
                p.startNewSubPath(q);
            else
                p.lineTo(q);
        }
        // The arrowhead's tip, which is the start point of the arc.
        const juce::Point<float> e(cx - 0.45f * s * r, c);
        p.startNewSubPath(e.x - 0.05f * s * r, c - 0.3f * r);
        p.lineTo(e);
        p.lineTo(e.x + 0.32f * s * r, c - 0.1f * r);
        break;
    }
    case 7: {
        // A die showing five. It is filled and drawn directly, so it returns before the stroke at
        // the end.
        g.drawRoundedRectangle(juce::Rectangle<float>(1.4f * r, 1.4f * r).withCentre({cx, cy}), 0.3f * r, 2.0f);
        const float d = 0.38f * r, dot = 0.13f * r;
        for (const auto& o : {juce::Point<float>(-d, -d), juce::Point<float>(d, -d), juce::Point<float>(0, 0),
                              juce::Point<float>(-d, d), juce::Point<float>(d, d)})
            g.fillEllipse(cx + o.x - dot, cy + o.y - dot, 2 * dot, 2 * dot);
        return;
    }
    case 8:
        // A gear with eight teeth. Odd pieces lie at the outer radius and even ones at the inner,
        // each spanning pi / 8; the line joining two pieces forms the side of a tooth.
        for (int i = 1; i <= 16; ++i) {
            const float radius = (i % 2 == 1) ? 0.75f * r : 0.55f * r;
            const auto a = polar(cx, cy, radius, float(i - 1) * pi / 8.0f);
            if (i == 1)
                p.startNewSubPath(a);
            else
                p.lineTo(a);
            p.lineTo(polar(cx, cy, radius, float(i) * pi / 8.0f));
        }
        p.closeSubPath();
        p.addEllipse(cx - 0.22f * r, cy - 0.22f * r, 0.44f * r, 0.44f * r);
        break;
    // An unknown glyph number draws nothing.
    default: return;
    }
    // The line width is fixed and does not scale with the button.
    g.strokePath(p, juce::PathStrokeType(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

PresetName::PresetName()
{
    setJustificationType(juce::Justification::centred);
    setFont(ui::uiFont(24.0f, false));
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setTooltip("Click for the quick menu of packs and presets");
}

void PresetName::mouseUp(const juce::MouseEvent& e)
{
    // A press that turned into a drag is not a click, and onClick may be unset.
    if (!e.mouseWasDraggedSinceMouseDown() && onClick)
        onClick();
}

CpuMeter::CpuMeter()
{
    // Clicks pass through to whatever lies behind the meter.
    setInterceptsMouseClicks(false, false);
}

// Returns whether the value changed, so a caller can tell if a repaint was needed.
bool CpuMeter::setValue(int value)
{
    if (value == value_)
        return false;
    value_ = value;
    repaint();
    return true;
}

int CpuMeter::percent(float load)
{
    const double v = double(load) * 100.0;
    // Written as a negation so that NaN, which fails every comparison, gives 0 just like a
    // negative load.
    if (!(v >= 0.0))
        return 0;
    // Capped before the conversion, since an infinite or huge value does not fit an int. A load of
    // 0.126 shows as 13.
    return int(std::round(std::min(v, 999.0)));
}

void CpuMeter::paint(juce::Graphics& g)
{
    const auto& t = ui::theme();
    const int w = getWidth(), h = getHeight();
    // The number has first claim on the height, up to 22 pixels, and the caption gets what is
    // left, up to 16.
    const int top = std::min(h, 22);
    g.setColour(value_ >= 80 ? t.accentStrong : t.ink);
    g.setFont(ui::uiFont(17.0f, false));
    // A negative value is shown as 0%.
    g.drawText(juce::String(std::max(value_, 0)) + "%", 0, 0, w, top, juce::Justification::centred, false);
    g.setColour(t.ink.withAlpha(juce::uint8(0x8c)));
    g.setFont(ui::uiFont(12.0f, false));
    g.drawText("CPU", 0, top, w, std::min(h - top, 16), juce::Justification::centred, false);
}

} // namespace vtl::plugin
