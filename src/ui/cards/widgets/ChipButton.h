#pragma once

#include "ui/Tips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui::cards {

// A text button with an optional drop-down caret; acts on press and passes
// itself so that a menu can be anchored to it.
class ChipButton : public juce::Component, public TipClient {
public:
    ChipButton() = default;

    std::function<juce::String()> text;
    std::function<void(juce::Component&)> onClick;
    juce::Justification justification = juce::Justification::centred;
    bool caret = false;
    juce::String tip;
    bool hover = false;

    // Left edge of the label and caret block.
    float blockLeft() const;

    juce::String tipText() const override { return tip; }
    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;

private:
    juce::Font font() const;
    float labelWidth() const;
};

} // namespace vtl::ui::cards
