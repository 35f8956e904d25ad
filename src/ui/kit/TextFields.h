#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui::kit {

// Gives a framework text editor the kit's font (applied to the text already
// in it) and theme colours; `filled` editors sit on `shade` with an outline.
// The placeholder text is kept, in `ink` at alpha 0x8C.
void styleEditor(juce::TextEditor& editor, float size, bool filled);

// A rounded search field with a magnifier and a placeholder.
class SearchBox : public juce::Component, public juce::TextEditor::Listener {
public:
    explicit SearchBox(const juce::String& placeholder);
    ~SearchBox() override;

    // Styles the field again from the theme in force.
    void restyle();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void focusOfChildComponentChanged(FocusChangeType) override; // the outline follows the focus

    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;

    juce::TextEditor editor;
    std::function<void(const juce::String&)> onChange; // the whole text, after every change
    std::function<void()> onEscape;                    // Escape in an empty field
    std::function<void()> onReturn;
};

} // namespace vtl::ui::kit
