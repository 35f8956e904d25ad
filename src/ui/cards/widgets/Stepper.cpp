/*
 * Paints a labelled value between two arrows and turns a click near either side into a step of
 * one. The release position is passed from mouseUp() to clicked() through a member that is valid
 * only during the base class's handler. The painted arrows don't define the click areas, which are
 * fractions of the whole width.
 */
#include "ui/cards/widgets/Stepper.h"

#include "ui/Painters.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {

void Stepper::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth()), h = float(getHeight());
    const float lh = std::min(h, 24.0f);
    g.setFont(uiFont(15.0f, false).withExtraKerningFactor(0.04f));
    g.setColour(t.ink.withAlpha(juce::uint8(0xc7)));
    g.drawText(displayName(), juce::Rectangle<float>(0.0f, 0.0f, w, lh), juce::Justification::centred, true);

    const float bw = std::max(w - 4.0f, 0.0f), bh = std::max(h - lh - 8.0f, 0.0f);
    const juce::Rectangle<float> box(2.0f, lh + 4.0f, bw, bh);
    g.setColour(t.ink.withAlpha(juce::uint8(isHovered() ? 0x73 : 0x47)));
    g.drawRoundedRectangle(box, 8.0f, 1.2f);

    const bool narrow = bw < 100.0f;
    const float zone = narrow ? 15.0f : 26.0f, chev = narrow ? 7.0f : 10.0f, size = narrow ? 15.0f : 17.0f;
    // The left zone is served first and the right one gets what remains, so together they never
    // exceed the box.
    const float lz = std::min(bw, zone), rz = std::min(bw - lz, zone);
    const float cy = box.getCentreY();
    const auto arrow = t.ink.withAlpha(juce::uint8(0xb2));
    paint::chevron(g, {(lz - chev) / 2.0f + 2.0f, cy - 6.0f, chev, 12.0f}, false, arrow, 1.5f);
    paint::chevron(g, {2.0f + bw - rz + (rz - chev) / 2.0f, cy - 6.0f, chev, 12.0f}, true, arrow, 1.5f);

    g.setFont(uiFont(size, false));
    g.setColour(t.ink);
    g.drawText(valueText(), juce::Rectangle<float>(lz + 2.0f, lh + 4.0f, std::max(bw - lz - rz, 0.0f), bh),
               juce::Justification::centred, true);
}

void Stepper::mouseUp(const juce::MouseEvent& e)
{
    // Must be set before the base call, since a clicked() run inside it reads this. Outside that
    // call it is -1, and clicked() then steps nothing.
    releaseX_ = e.position.x;
    ParamControl::mouseUp(e);
    releaseX_ = -1.0f;
}

void Stepper::clicked()
{
    const float w = float(getWidth());
    // At width 100, a release below 33 steps down, one above 67 steps up, and the middle does
    // neither.
    const int dir = releaseX_ < 0.0f ? 0 : releaseX_ < w * 0.33f ? -1 : releaseX_ > w * 0.67f ? 1 : 0;
    const auto* spec = specAt(paramIndex());
    if (dir != 0 && isBound() && spec != nullptr) {
        float hi = spec->max;
        if (maxValue >= 0 && float(maxValue) < hi)
            hi = float(maxValue);
        // Keeps lo from exceeding hi, which std::clamp requires, when maxValue lies below the
        // parameter's minimum.
        const float lo = std::min(spec->min, hi);
        const float v = attachment()->value();
        // With a limit of 8, stepping up from 8 stays at 8, and a value of 10 goes to 8 in either
        // direction.
        if (std::isfinite(v))
            attachment()->set(std::clamp(v + float(dir), lo, hi));
        repaint();
    }
    ParamControl::clicked();
}

} // namespace vtl::ui::cards
