#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::plugin {

// A header button: a text tab (non-empty tab label) or a glyph (ids 1..8:
// save menu, previous, next, browser, undo, redo, dice, settings).
class HeaderButton : public juce::Button {
public:
    HeaderButton(const juce::String& name, int glyph, const juce::String& tabLabel = {});

    int glyph() const { return glyph_; }
    const juce::String& tabLabel() const { return tabLabel_; }
    bool lit() const { return lit_; }
    void setLit(bool lit);

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    void paintGlyph(juce::Graphics& g, juce::Colour colour) const;

    int glyph_;
    juce::String tabLabel_;
    bool lit_ = false;
};

// The current preset's name; a click (not a drag) runs `onClick`.
class PresetName : public juce::Label {
public:
    PresetName();
    std::function<void()> onClick;

    void mouseUp(const juce::MouseEvent& e) override;
};

// The load meter: a whole percentage over "CPU". A value below 0 means never set.
class CpuMeter : public juce::Component {
public:
    CpuMeter();
    int value() const { return value_; }
    // Stores and repaints when the value changes; true when it did.
    bool setValue(int value);

    void paint(juce::Graphics& g) override;

    // The meter's value for a smoothed load (1.0 = the whole block time).
    static int percent(float load);

private:
    int value_ = -1;
};

} // namespace vtl::plugin
