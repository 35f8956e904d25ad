#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vtl::test {

// Counts the paints of the area it covers (it draws nothing).
class PaintCounter : public juce::Component {
public:
    PaintCounter() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics&) override { ++paints; }
    int paints = 0;
};

} // namespace vtl::test
