#pragma once

#include "ui/Tips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vtl::ui {

// A centred row of small boxed chips or underlined text tabs, not bound to a
// parameter. Each chip owns half the gap on either side of it. The owner
// keeps the on states and changes them in `onPick`.
class ChipRow : public juce::Component, public TipClient {
public:
    explicit ChipRow(std::vector<juce::String> chipLabels);

    // Left edge of chip i.
    float chipX(int i) const;
    // The chip whose hit zone holds the point, -1 for none.
    int chipAt(juce::Point<float> p) const;
    bool chipOn(int i) const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    juce::String tipText() const override;

    std::vector<juce::String> labels; // "+" draws a plus sign
    std::vector<juce::String> tips;   // by position; may be shorter than labels
    std::vector<bool> on;             // used while `isOn` is empty
    std::function<bool(int)> isOn;
    std::function<void(int)> onPick;
    std::function<void(int)> onContext; // popup click
    int style = 0;                      // 0 boxed chips, otherwise text tabs
    float chipWidth = 0.0f;             // 0: the row's height
    float gap = 6.0f;
    int hover = -1;

private:
    float cellWidth() const { return chipWidth > 0.0f ? chipWidth : float(getHeight()); }
};

} // namespace vtl::ui
