#pragma once

#include "ui/Tips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui::cards {

// Eight lane tiles in a row, each with an on/off dot below. A press on a tile
// picks the lane (a pop-up click asks for its menu); a press on a dot toggles
// it. Every paint asks the callbacks.
class LaneTiles : public juce::Component, public TipClient {
public:
    // The lane count is not used: there are always eight lanes.
    explicit LaneTiles(int lanes);

    std::function<juce::String(int)> label;
    std::function<bool(int)> isOn;
    std::function<bool(int)> isSelected;
    std::function<bool(int)> isLive;
    std::function<juce::String(int)> tip;
    std::function<void(int)> onClick;
    std::function<void(int)> onToggle;
    std::function<void(int, juce::Component&)> onMenu;

    float tileHeight = 66.0f;
    int count = 8;

    // The lane whose tile or dot lies under a point, -1 for none.
    int tileAt(juce::Point<float> p) const;
    int dotAt(juce::Point<float> p) const;
    // The painted rectangle of lane i's tile and the centre of its dot.
    juce::Rectangle<float> tileRect(int i) const;
    juce::Point<float> dotCentre(int i) const;

    juce::String tipText() const override;
    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;

    int hover = -1;

private:
    float tileWidth() const;

    juce::Point<float> mouse_{-1.0f, -1.0f}; // the last pointer position, for the tip
};

} // namespace vtl::ui::cards
