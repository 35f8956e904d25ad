#pragma once

#include "ui/controls/ParamControl.h"

namespace vtl::ui::cards {

// A horizontal slider track with its label and value below.
class MiniSlider : public ParamControl {
public:
    using ParamControl::ParamControl;

    void paint(juce::Graphics& g) override;
};

} // namespace vtl::ui::cards
