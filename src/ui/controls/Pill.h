#pragma once

#include "ui/controls/ParamControl.h"

namespace vtl::ui {

// A rounded button bound to a parameter: sets a fixed value, toggles a
// switch, cycles a choice, or (numeric) drags a number like a knob. Unbound,
// it shows the `lit` state its owner sets. With the base's `momentary` flag
// on a switch it is on exactly while held.
class Pill : public ParamControl {
public:
    // `value` below 0: toggle, cycle or drag.
    Pill(UiContext& context, const juce::String& label, int index, int value);

    // Whether the pill is drawn on.
    bool isOn() const;
    // The text drawn: the label, with the value while a numeric pill is
    // hovered or dragged.
    juce::String shownText() const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void clicked() override;
    bool dragsValue() const override { return numeric; }

    int value;
    bool numeric = false;
    bool lit = false;
    float textSize = 15.0f;

private:
    bool momentaryPress(const juce::MouseEvent& e) const;
    void setSwitch(float v);
};

} // namespace vtl::ui
