#pragma once

#include "ui/controls/ParamControl.h"

namespace vtl::ui {

// A rotary control: a 288° arc with the value inside, the label under it,
// the modulation reach as a ring and a bar, and a dot following the live
// modulated value.
class Knob : public ParamControl {
public:
    // An empty label takes the parameter's display name.
    Knob(UiContext& context, int index, const juce::String& label);

    // The angle of a normalised value, clockwise from 12 o'clock: 216° at 0
    // through the top to 504° at 1.
    static float angleOf(float norm);

    // The knob's diameter for the current size.
    float diameter() const;

    void paint(juce::Graphics& g) override;
    juce::Rectangle<int> typingBounds() const override;
    juce::Rectangle<float> highlightBounds() const override;

    bool bipolar = false; // the range spans 0, set at construction: the arc starts at the middle
    bool showValue = true;
    float knobSize = 0.0f; // 0: automatic
};

} // namespace vtl::ui
