#pragma once

#include "ui/UiContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vtl::ui::presetui {

// The Presets overlay's content: the list the user browses and the list the
// header's previous and next buttons walk, and the host of one modal sheet.
class PresetBrowser : public juce::Component {
public:
    explicit PresetBrowser(UiContext& context);
    ~PresetBrowser() override;

    // Replaces the modal sheet; it covers the page area of the editor canvas
    // (or the browser itself without a canvas) and comes to the front.
    void showSheet(std::unique_ptr<juce::Component> sheet);
    juce::Component* sheet() const { return sheet_.get(); }

    UiContext& context() { return context_; }

    std::vector<int> rows;     // library indices as the table shows them
    std::vector<int> stepRows; // the list previous and next walk

private:
    UiContext context_;
    std::unique_ptr<juce::Component> sheet_;
};

// The recently-deleted sheet, its rows read at construction.
class DeletedSheet : public juce::Component {
public:
    explicit DeletedSheet(UiContext& context);
    const juce::StringArray& names() const { return names_; }
    void paint(juce::Graphics& g) override;

private:
    juce::StringArray names_;
};

// Opens the save sheet in the preset browser.
void showPresetSaveSheet(UiContext& context);

} // namespace vtl::ui::presetui

namespace vtl::ui {

// The browser of the context's editor, or null.
presetui::PresetBrowser* presetBrowserOf(UiContext& context);

} // namespace vtl::ui
