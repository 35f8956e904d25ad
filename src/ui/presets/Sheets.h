#pragma once

#include "ui/UiContext.h"
#include "ui/kit/Button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui::presetui {

// A modal sheet: dims its whole bounds and shows one centred card with a
// title and a close button. Closing hides it and calls `onClose`; the owner
// destroys it.
class Sheet : public juce::Component {
public:
    Sheet(UiContext& context, const juce::String& title, int width, int height);

    // Hides the sheet, then calls `onClose`.
    void close();
    // The card and its content area for the sheet's current size.
    juce::Rectangle<int> card() const;
    juce::Rectangle<int> content() const;

    virtual void restyle() {}
    virtual void layout(juce::Rectangle<int> contentArea) { juce::ignoreUnused(contentArea); }

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void mouseUp(const juce::MouseEvent& e) override;

    std::function<void()> onClose;
    kit::Button closeButton;

protected:
    UiContext& ctx;
    juce::String title;
    int requestedWidth;
    int requestedHeight;
};

// A one-line text sheet (maximum length above 0) or a confirmation (0).
// `onSubmit` acts on the text and returns an error; empty means done.
class PromptSheet : public Sheet {
public:
    PromptSheet(UiContext& context, const juce::String& title, const juce::String& message, const juce::String& initial,
                int maxLength, const juce::String& buttonLabel, std::function<juce::String(juce::String)> submitAction);

    void submit();
    void restyle() override;
    void layout(juce::Rectangle<int> area) override;
    void paint(juce::Graphics& g) override;

    juce::TextEditor field;
    kit::Button acceptButton;
    kit::Button cancelButton;
    juce::String message;
    juce::String error;
    std::function<juce::String(juce::String)> onSubmit;
};

// A caption: upper-cased bold secondary text at the bottom left of `area`.
void label(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text);
// The rounded panel behind the rail and the inspector, `w` by `h`.
void panel(juce::Graphics& g, float w, float h);

// A text field laid over part of another component; it finishes once
// (Return, Escape or focus loss) and then deletes itself.
class InlineEntry : public juce::TextEditor, public juce::TextEditor::Listener {
public:
    static InlineEntry* openOver(juce::Component& host, juce::Rectangle<int> area, int maxLength,
                                 const juce::String& initial, std::function<void(juce::String)> commit);

    void finish(bool commit);
    void textEditorReturnKeyPressed(juce::TextEditor&) override { finish(true); }
    void textEditorEscapeKeyPressed(juce::TextEditor&) override { finish(false); }
    void textEditorFocusLost(juce::TextEditor&) override { finish(getText().trim().isNotEmpty()); }

    std::function<void(juce::String)> onCommit;
    bool finished = false;

private:
    InlineEntry() = default;
};

} // namespace vtl::ui::presetui
