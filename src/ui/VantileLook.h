#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vtl::ui {

// The editor's look-and-feel: the framework's dark scheme with the colour ids
// of menus, tooltips, alerts, labels, buttons, scroll bars and the window
// background taken from the current theme once, at construction.
class VantileLook : public juce::LookAndFeel_V4 {
public:
    VantileLook();
    ~VantileLook() override = default;

    juce::Font getPopupMenuFont() override;
};

} // namespace vtl::ui
