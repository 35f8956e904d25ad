#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui {

// The desktop window of a popped-out card: native title bar with minimise
// and close, resizable by its border. Closing calls `onClose`.
class PopOutWindow : public juce::DocumentWindow {
public:
    PopOutWindow(const juce::String& title, juce::Colour background);

    void closeButtonPressed() override;

    std::function<void()> onClose;
};

} // namespace vtl::ui
