#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vtl::ui::presetui {

class PresetBrowser;

// The preset table: the framework's table list with the browser as its model.
// Ctrl+A selects every row and keeps the focused preset; Escape narrows a
// multiple selection to the focused row, else closes the overlay.
class Table : public juce::TableListBox {
public:
    static constexpr int kRowHeight = 34;

    explicit Table(PresetBrowser& browser);

    bool keyPressed(const juce::KeyPress& key) override;

private:
    PresetBrowser& browser_;
};

// The table header's look: a hairline under the titles, spaced capitals, a
// heart over the heart column and a triangle after the sorted title.
class HeaderLook : public juce::LookAndFeel_V4 {
public:
    void drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header) override;
    void drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& title,
                               int columnId, int width, int height, bool mouseOver, bool mouseDown, int flags) override;
};

} // namespace vtl::ui::presetui
