#pragma once

#include "ui/controls/ParamControl.h"

namespace vtl::ui::cards {

// A large whole number (at least two digits) with its label below.
class BigNumber : public ParamControl {
public:
    using ParamControl::ParamControl;

    // The number drawn: the value rounded, padded with "0" to two characters.
    juce::String numberText() const;

    void paint(juce::Graphics& g) override;
};

} // namespace vtl::ui::cards
