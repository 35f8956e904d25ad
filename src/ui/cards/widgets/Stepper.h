#pragma once

#include "ui/controls/ParamControl.h"

namespace vtl::ui::cards {

// A labelled value box with a step arrow at each end: a click in the left or
// right third steps the value by 1 (never above `maxValue` when set); drags,
// wheel, typing and the menu act as on every parameter control.
class Stepper : public ParamControl {
public:
    using ParamControl::ParamControl;

    // The highest value a click may step to; -1 for none.
    int maxValue = -1;

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void clicked() override;

private:
    float releaseX_ = -1.0f;
};

} // namespace vtl::ui::cards
