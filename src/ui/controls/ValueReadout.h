#pragma once

#include "ui/controls/ParamControl.h"

namespace vtl::ui {

// A label and a value as text: stacked (label left, value right, optional
// value bar) or inline on one centred line.
class ValueReadout : public ParamControl {
public:
    ValueReadout(UiContext& context, int index);

    void paint(juce::Graphics& g) override;

    bool showBar = false;
    float textSize = 16.0f; // the label's; a stacked value is 6 larger
    juce::Justification labelJustification = juce::Justification::centredLeft;
    bool inlineLayout = false;
};

} // namespace vtl::ui
