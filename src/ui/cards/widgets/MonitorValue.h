#pragma once

#include "ui/controls/ParamControl.h"

#include <functional>

namespace vtl::ui::cards {

// A one-line label and value; the value may have a formatter of its own and
// a double click an action of its own.
class MonitorValue : public ParamControl {
public:
    using ParamControl::ParamControl;

    std::function<juce::String(float)> monitorFormat;
    std::function<void()> onDoubleClick;

    // The value text drawn.
    juce::String shownValue() const;

    void paint(juce::Graphics& g) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
};

} // namespace vtl::ui::cards
