#pragma once

#include "patch/PatchData.h"
#include "ui/UiContext.h"
#include "ui/kit/Button.h"
#include "ui/kit/Chips.h"
#include "ui/presets/Sheets.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vtl::ui::presetui {

// The sheet that saves the current sound as a user preset into one or
// several packs, with its name, author, type, style words and notes.
class SaveSheet : public Sheet {
public:
    // Fills the fields and rows for the current sound.
    explicit SaveSheet(UiContext& context);

    // Checks, warns once before an overwrite, then saves into every chosen pack.
    void submit();
    // Types a new pack name (which 0) or word (1 types, 2 styles) into `row`.
    void addWord(kit::Chips& row, int which);

    void restyle() override;
    void layout(juce::Rectangle<int> content) override;
    void paint(juce::Graphics& g) override;

    juce::TextEditor nameField;
    juce::TextEditor authorField;
    juce::TextEditor notes;
    kit::Chips packChips;
    kit::Chips typeChips;
    kit::Chips styleChips;
    kit::Button saveButton;
    kit::Button cancelButton;
    juce::String error;
    bool overwriteConfirmed = false;
    bool fromFactory = false;
    juce::String carries;
    juce::Rectangle<int> nameArea, authorArea, packsArea, typeArea, styleArea, notesArea, carriesArea;
    juce::StringArray packs, types, styles;

    // The card height the last layout asked for.
    int neededHeight() const { return requestedHeight; }
};

// The number of user audio files a patch refers to: oscillator, noise layer
// and sampler layer paths that are not empty.
int fileReferences(const PatchData& patch);
// "Parameters only", or what the files of `references` mean for the preset.
juce::String carriesText(int references);

// Opens the save sheet in the preset browser; nothing without a browser.
void showPresetSaveSheet(UiContext& context);

} // namespace vtl::ui::presetui
