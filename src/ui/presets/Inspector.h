#pragma once

#include "ui/kit/Button.h"
#include "ui/kit/Chips.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vtl::ui::presetui {

class PresetBrowser;

// Turns the chip of `word` on, appending it (off) first when the row lacks it;
// in a single-choice row every other chip goes off. False when it was appended.
bool chooseWord(kit::Chips& row, const juce::String& word);

// The inspector's pack line: a kit button drawn as a text link. `dimmed`
// means the label is no link (factory presets).
class LinkButton : public kit::Button {
public:
    LinkButton() : kit::Button(kit::Glyph::None, {}, {}) {}
    void paint(juce::Graphics& g) override;
};

// The details pane of the preset browser: the focused preset's name, author,
// pack, type and style words, notes and file details, with load and heart
// buttons, or a summary of a multi-selection. User presets are edited in
// place: every edit is written straight into the preset file's "meta".
// Message thread only.
class Inspector : public juce::Component, public juce::Timer, public juce::TextEditor::Listener {
public:
    explicit Inspector(PresetBrowser& browser);
    ~Inspector() override;

    // Rebuilds everything shown for `index` and `count`.
    void refreshContent();
    // Reapplies fonts and colours to the notes editor.
    void restyle();
    // Places the widgets and sizes the body.
    void layout();
    // Writes the edited metadata of the inspected user preset; a failure is
    // shown as a notice and leaves the library entry as it was.
    void saveMeta();
    // Saves a notes edit still waiting for its timer (or for the field's
    // change message), at once.
    void flush();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void textEditorTextChanged(juce::TextEditor&) override;

    // Types a new word into the style row (`styleRow`) or the type row.
    void addWord(bool styleRow);
    // The menu of chip i of a row: rename the word in every user preset, or
    // remove it from the row while no user preset uses it.
    void wordMenu(bool styleRow, int i);
    void paintBody(juce::Graphics& g);
    void clickBody(const juce::MouseEvent& e);
    // Whether `index` is a user entry of the library.
    bool isUser() const;
    // How many selected presets the multi-selection list names in a list
    // `height` pixels high; the rest are summed up as "and N more".
    static int namesListed(int presets, int height);

    // The scrolled content: paints the texts and parents the widgets.
    class Body : public juce::Component {
    public:
        explicit Body(Inspector& owner) : inspector(owner) {}
        void paint(juce::Graphics& g) override { inspector.paintBody(g); }
        void mouseUp(const juce::MouseEvent& e) override { inspector.clickBody(e); }

    private:
        Inspector& inspector;
    };

    PresetBrowser& browser;
    int index = -1; // library index in focus, -1 for none
    int count = 0;  // selected rows
    kit::Button loadButton;
    kit::Button favouriteButton;
    LinkButton link;
    kit::Button exportButton;
    kit::Button moveButton;
    kit::Chips typeChips;
    kit::Chips styleChips;
    juce::TextEditor notes;
    juce::Viewport viewport;
    juce::Rectangle<int> titleArea, subtitleArea, typeHeading, styleHeading, packHeading, notesHeading, detailsArea,
        selectedArea;
    juce::StringArray types;
    juce::StringArray styles;
    Body body{*this};
    juce::String pendingAuthor;
    bool hasPendingAuthor = false;

private:
    // The entry the shown content belongs to, found again by its key when a
    // rescan moved it; -1 when it is gone or no user entry.
    int editedIndex() const;
    juce::String shownKey_;   // preset key of the entry refreshContent showed
    juce::String savedNotes_; // the notes as last shown or saved
};

} // namespace vtl::ui::presetui
