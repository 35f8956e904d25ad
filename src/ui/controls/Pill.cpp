/*
 * Implements a button whose behaviour follows from its fixed value and the kind of its parameter.
 * The constructor decides once whether the pill is numeric, which makes the base class treat a
 * press as a value drag. Otherwise a release that was not a drag reaches clicked(), which works
 * out the next value and writes it to the model. Momentary switches bypass the base's press
 * handling and write on press and release instead. Painting reads the state back from the bound
 * value.
 */
#include "ui/controls/Pill.h"

#include "plugin/AppSettings.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/controls/ParamText.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui {
namespace {

// Nearest integer, ties to even (the default rounding mode); 0 for NaN.
int roundHalfEven(float v)
{
    return std::isfinite(v) ? int(std::nearbyint(std::clamp(v, -1.0e6f, 1.0e6f))) : 0;
}

} // namespace

Pill::Pill(UiContext& ctx, const juce::String& text, int index, int v) : ParamControl(ctx, index), value(v)
{
    label = text;
    const auto* spec = specAt(index);
    // Numeric requires a known parameter without options that is not a switch, and no fixed value.
    // Only such a pill can be a modulation target.
    numeric = index >= 0 && spec != nullptr && spec->choices.empty() && value < 0 && !isSwitch(*spec);
    modulatable = numeric;
}

bool Pill::isOn() const
{
    if (!isBound())
        return lit;
    const float v = attachment()->value();
    const auto* spec = specAt(paramIndex());
    // A pill with a fixed value is on while the rounded parameter equals it, so several pills on
    // one parameter act like radio buttons.
    if (value >= 0 || spec == nullptr)
        return roundHalfEven(v) == value;
    if (!spec->choices.empty())
        return roundHalfEven(v) != roundHalfEven(spec->def);
    if (isSwitch(*spec))
        return v >= 0.5f;
    const float def = attachment()->defaultValue.value_or(spec->def);
    // The tolerance is a ten-thousandth of the range, 0.01 for 0..100, so rounding noise around
    // the default does not light the pill.
    return std::abs(v - def) > (spec->max - spec->min) * 1e-4f;
}

bool Pill::momentaryPress(const juce::MouseEvent& e) const
{
    const auto* spec = specAt(paramIndex());
    // Popup clicks are left to the base class even on a momentary pill.
    return momentary && isBound() && spec != nullptr && isSwitch(*spec) && !isPopupClick(e.mods);
}

void Pill::setSwitch(float v)
{
    if (context().model != nullptr)
        context().model->setValue(paramIndex(), v, true, label);
}

void Pill::mouseDown(const juce::MouseEvent& e)
{
    if (!momentaryPress(e)) {
        ParamControl::mouseDown(e);
        return;
    }
    setSwitch(1.0f);
    repaint();
}

void Pill::mouseUp(const juce::MouseEvent& e)
{
    if (!momentaryPress(e)) {
        ParamControl::mouseUp(e);
        return;
    }
    // The base's mouseUp is skipped on this path, so clicked() does not run and onClick has to be
    // called here.
    setSwitch(0.0f);
    if (onClick)
        onClick();
    repaint();
}

void Pill::clicked()
{
    const auto* spec = specAt(paramIndex());
    if (isBound() && !numeric && spec != nullptr && context().model != nullptr) {
        const float v = attachment()->value();
        // A fixed value is written as it is. A choice moves on one option and wraps, so with three
        // options 2 becomes (2 + 1) % 3 = 0. A switch flips around 0.5. Numeric pills skip this
        // block and only call onClick.
        float next = float(value);
        if (value < 0 && !spec->choices.empty())
            next = float((roundHalfEven(v) + 1) % int(spec->choices.size()));
        else if (value < 0)
            next = v >= 0.5f ? 0.0f : 1.0f;
        context().model->setValue(paramIndex(), next, true, label);
    }
    if (onClick)
        onClick();
    repaint();
}

juce::String Pill::shownText() const
{
    // The setting hides the value only during a drag; a hovered pill still shows it.
    const bool valuesShown = !isDragging() || plugin::AppSettings::get().valuesWhileTurning;
    if (numeric && isBound() && (isHovered() || isDragging()) && valuesShown)
        return displayName() + " " + valueText();
    return displayName();
}

void Pill::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth()), h = float(getHeight());
    const auto text = shownText();

    const bool on = isOn();
    // The inset leaves room for the outline's stroke, and the lower limit of 0 keeps a tiny pill
    // from getting a negative size.
    const juce::Rectangle<float> frame(0.75f, 0.75f, std::max(w - 1.5f, 0.0f), std::max(h - 1.5f, 0.0f));
    const float corner = std::min(frame.getHeight() / 2.0f, 10.0f);
    // The on state is tested first, so hovering does not change the look of a lit pill.
    if (on) {
        g.setColour(t.accentWash);
        g.fillRoundedRectangle(frame, corner);
        g.setColour(t.accent);
        g.drawRoundedRectangle(frame, corner, 1.6f);
    } else if (isHovered() || isDropHover()) {
        g.setColour(t.accentWash.withAlpha(juce::uint8(0x80)));
        g.fillRoundedRectangle(frame, corner);
        g.setColour(t.ink.withAlpha(juce::uint8(0x8c)));
        g.drawRoundedRectangle(frame, corner, 1.2f);
    } else {
        g.setColour(t.ink.withAlpha(juce::uint8(0x52)));
        g.drawRoundedRectangle(frame, corner, 1.2f);
    }

    g.setColour(on ? t.ink : t.ink.withAlpha(juce::uint8(0xd9)));
    g.setFont(uiFont(textSize, false));
    const int tw = juce::roundToInt(w - 1.5f), th = juce::roundToInt(h - 1.5f);
    g.drawFittedText(text, {5, 1, std::max(tw - 8, 0), std::max(th, 0)}, juce::Justification::centred, 1, 0.8f);

    // A short accent bar at the bottom centre marks a modulated value.
    if (numeric && isBound() && isModulated()) {
        g.setColour(t.accent);
        g.fillRoundedRectangle(w / 2.0f - 8.0f, h - 3.0f, 16.0f, 2.0f, 1.0f);
    }
}

} // namespace vtl::ui
