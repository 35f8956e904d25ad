#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui {

// A small button drawing one of nine icons in the centred square of its
// shorter side; `on` and hovering colour it.
class IconButton : public juce::Component {
public:
    enum Icon : int {
        ChevronLeft = 0,
        ChevronRight = 1,
        Plus = 2,
        Close = 3,
        CaretDown = 4,
        PopOut = 5,
        More = 6,
        Dot = 7,
        Text = 8,
    };

    // A non-empty `tip` becomes the component's fixed tip.
    explicit IconButton(Icon icon, const juce::String& tip = {}, const juce::String& text = {});

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    Icon icon;
    juce::String text;
    bool on = false;
    float thickness = 2.0f;
    std::function<void()> onClick;
    bool hovered = false;
};

} // namespace vtl::ui
