/*
 * Builds the dialog that stores the current sound as a preset and carries out the save. The
 * constructor takes its starting values from the processor's library, the model and the settings;
 * from then on the text fields and chip rows hold the user's choices, and submit() reads them
 * back. layout() stacks the rows by their wrapped heights and records the areas that paint() uses
 * to place the captions. Styling isn't done by the constructor, so restyle() has to be called
 * before the sheet is shown, as showPresetSaveSheet() does.
 */
#include "ui/presets/SaveSheet.h"

#include "plugin/AppSettings.h"
#include "plugin/PresetLibrary.h"
#include "plugin/VantileProcessor.h"
#include "ui/Theme.h"
#include "ui/VantileEditor.h"
#include "ui/kit/TextFields.h"
#include "ui/presets/Inspector.h"
#include "ui/presets/PresetBrowser.h"
#include "ui/presets/PresetMeta.h"

#include <algorithm>

namespace vtl::ui::presetui {
namespace {

// Builds one state per word in the same order, so index i means the same chip in both lists;
// chosen() relies on that pairing when it reads a row back.
void fill(kit::Chips& row, const juce::StringArray& words, const std::function<bool(const juce::String&)>& on)
{
    std::vector<bool> states;
    for (const auto& w : words)
        states.push_back(on(w));
    row.setItems({words.begin(), words.end()}, states);
}

// The items of the chips that are on, in row order.
juce::StringArray chosen(const kit::Chips& row)
{
    juce::StringArray out;
    // `selected` may be shorter than `items`; an item without a state counts as off.
    for (size_t i = 0; i < row.items.size(); ++i)
        if (i < row.selected.size() && row.selected[i])
            out.add(row.items[i]);
    return out;
}

void styleLine(juce::TextEditor& field, float size)
{
    kit::styleEditor(field, size, true);
    field.setJustification(juce::Justification::centredLeft);
    // Indents are touched only when they differ, so a repeated restyle() leaves them alone.
    if (field.getLeftIndent() != 10 || field.getTopIndent() != 0)
        field.setIndents(10, 0);
}

} // namespace

// Counts references, not distinct files: two oscillators with the same path add 2.
int fileReferences(const PatchData& patch)
{
    int n = 0;
    for (const auto& osc : patch.osc)
        n += osc.path.empty() ? 0 : 1;
    for (const auto& noise : patch.noise)
        n += noise.path.empty() ? 0 : 1;
    for (const auto& layer : patch.chop.layers)
        n += layer.samplePath.empty() ? 0 : 1;
    return n;
}

juce::String carriesText(int references)
{
    if (references <= 0)
        return "Parameters only";
    if (references == 1)
        return "1 audio file of yours (referenced by its location)";
    return juce::String(references) + " audio files of yours (referenced by their location)";
}

SaveSheet::SaveSheet(UiContext& context)
    : Sheet(context, "Save preset", 700, 860),
      saveButton(kit::Glyph::None, "Save", {}),
      cancelButton(kit::Glyph::None, "Cancel", {})
{
    setName("Save preset");
    // Passing `true` hands the filter to the editor, which then deletes it. The limit of 40
    // matches the length submit() gives to legalName().
    nameField.setInputFilter(new juce::TextEditor::LengthAndCharacterRestriction(40, {}), true);
    nameField.onReturnKey = [this] { submit(); };
    authorField.setInputFilter(new juce::TextEditor::LengthAndCharacterRestriction(30, {}), true);
    notes.setMultiLine(true, true);
    notes.setReturnKeyStartsNewLine(true);
    packChips.multiSelect = true;
    typeChips.multiSelect = false;
    styleChips.multiSelect = true;
    // The order of this list is a contract with addWord(): packs are 0, types 1 and styles 2.
    // Reordering the rows would send new words to the wrong list and apply the wrong length limit.
    int which = 0;
    for (auto* row : {&packChips, &typeChips, &styleChips}) {
        row->fontSize = 13.5f;
        row->chipHeight = 28.0f;
        row->gap = 7.0f;
        row->onAdd = [this, row, which] { addWord(*row, which); };
        ++which;
    }
    saveButton.framed = true;
    saveButton.on = true;
    cancelButton.framed = true;
    saveButton.onClick = [this] { submit(); };
    cancelButton.onClick = [this] { close(); };
    for (auto* c : std::initializer_list<juce::Component*>{&nameField, &authorField, &notes, &packChips, &typeChips,
                                                           &styleChips, &saveButton, &cancelButton})
        addAndMakeVisible(c);

    // The current preset, when the processor's index names one.
    const plugin::PresetLibrary::Entry* current = nullptr;
    // Without a processor the word lists stay empty, and `current` also stays null when the index
    // is out of range, so the code below checks it before each use. It points into the library's
    // own list and isn't kept beyond this constructor.
    if (ctx.processor != nullptr) {
        const auto& library = ctx.processor->library();
        const int at = ctx.processor->currentProgram.load();
        if (at >= 0 && at < int(library.entries.size()))
            current = &library.entries[size_t(at)];
        packs = library.userPacks();
        types = library.allTypes();
        styles = library.allStyles();
    }
    fromFactory = current != nullptr && current->factory;
    const juce::String modelName = ctx.model != nullptr ? ctx.model->name() : juce::String();
    // A factory preset "Glass" is offered as "Glass 2". The cut to 40 is done by hand because
    // setText() doesn't pass through the input filter, which acts on typed text.
    nameField.setText(fromFactory                  ? (current->name + " 2").substring(0, 40)
                          : modelName.isNotEmpty() ? modelName
                                                   : juce::String("New preset"),
                      false);
    const auto& settings = plugin::AppSettings::get();
    authorField.setText(settings.signEverySave ? settings.authorName : juce::String(), false);
    notes.setText(current != nullptr ? current->comment : juce::String(), false);
    // Adds the preset's own type and tags where the library's lists lack them; otherwise there
    // would be no chip to switch on and saving again would drop them. The lists are the sheet's
    // copies, so the library isn't changed.
    if (current != nullptr) {
        if (current->type.isNotEmpty())
            types.addIfNotAlreadyThere(current->type, false);
        for (const auto& word : current->tags)
            styles.addIfNotAlreadyThere(word, false);
    }
    // A factory preset's pack is not offered as the target; "User" takes its place. If no chip
    // carries this name, none starts on and submit() falls back to "User".
    const juce::String pack = current != nullptr && !current->factory ? current->pack : juce::String("User");
    fill(packChips, packs, [&](const juce::String& w) { return w == pack; });
    fill(typeChips, types, [&](const juce::String& w) { return current != nullptr && w == current->type; });
    fill(styleChips, styles, [&](const juce::String& w) { return current != nullptr && current->tags.contains(w); });
    // Worked out once here, so the text describes the patch as it was when the sheet was created.
    carries =
        carriesText(ctx.model != nullptr && ctx.model->patch() != nullptr ? fileReferences(*ctx.model->patch()) : 0);
}

void SaveSheet::restyle()
{
    styleLine(nameField, 17.0f);
    styleLine(authorField, 15.5f);
    kit::styleEditor(notes, 14.5f, true);
    if (notes.getLeftIndent() != 10 || notes.getTopIndent() != 8)
        notes.setIndents(10, 8);
    authorField.setTextToShowWhenEmpty("Who made it", secondaryInk());
    notes.setTextToShowWhenEmpty("What someone should know about the sound, like which knob to move", secondaryInk());
}

void SaveSheet::layout(juce::Rectangle<int> content)
{
    const int x = content.getX(), y = content.getY(), w = content.getWidth();
    nameArea = {x, y + 24, w, 40};
    nameField.setBounds(nameArea);
    authorArea = {x, y + 104, w / 2, 36};
    authorField.setBounds(authorArea);
    packChips.setBounds(x, y + 180, w, packChips.heightFor(w));
    packsArea = packChips.getBounds();
    const int hp = packsArea.getHeight();
    // The same as 40 below the bottom of the pack row, since that row starts at y + 180. The 40
    // leaves room for the caption that paint() draws above the row.
    typeChips.setBounds(x, y + hp + 220, w, typeChips.heightFor(w));
    typeArea = typeChips.getBounds();
    styleChips.setBounds(x, typeArea.getBottom() + 40, w, styleChips.heightFor(w));
    styleArea = styleChips.getBounds();
    const int b = styleArea.getBottom();
    notesArea = {x, b + 40, w, 76};
    notes.setBounds(notesArea);
    carriesArea = {x, b + 134, w, 44};
    saveButton.setBounds(x + w - 130, b + 198, 130, 40);
    cancelButton.setBounds(x + w - 252, b + 198, 110, 40);

    // The card follows the rows' height; the new size is laid out later.
    const int needed = (b + 40 - y) + 290;
    // With b as the style row's bottom, the buttons end at b + 238, and Sheet::content() takes 92
    // off the card: together the 330 used here. With three rows 28 high, b is y + 344 and the card
    // needs 674. The result depends on the width but not on the card's height, so the second pass
    // finds no difference and the relayout stops.
    if (std::abs(needed - requestedHeight) > 2) {
        requestedHeight = needed;
        // layout() runs inside resized(), so calling that directly would recurse. The message may
        // arrive after the sheet is gone, hence the SafePointer.
        juce::MessageManager::callAsync([self = juce::Component::SafePointer<SaveSheet>(this)] {
            if (self != nullptr)
                self->resized();
        });
    }
}

void SaveSheet::paint(juce::Graphics& g)
{
    Sheet::paint(g);
    // Captions are 20 high and start 24 above their area, which leaves a gap of 4.
    const auto above = [](juce::Rectangle<int> area) {
        return juce::Rectangle<int>(area.getX(), area.getY() - 24, area.getWidth(), 20);
    };
    label(g, above(nameArea), "Name");
    label(g, above(authorArea), "Author");
    label(g, above(packsArea), "Packs (tick several to save a copy into each)");
    label(g, above(typeArea), "Type");
    label(g, above(styleArea), "Style");
    label(g, above(notesArea), "Notes");
    label(g, carriesArea.withHeight(20), "Carries");
    g.setColour(theme().ink);
    g.setFont(uiFont(14.5f, false));
    g.drawText(carries, carriesArea.getX(), carriesArea.getY() + 22, carriesArea.getWidth(), 22,
               juce::Justification::centredLeft, true);
    if (error.isEmpty())
        return;
    const int left = content().getX();
    g.setColour(theme().accentStrong);
    // The message gets up to two lines in the space left of Cancel, less a margin of 16, and keeps
    // the font set for the "Carries" text.
    g.drawFittedText(error,
                     {left, saveButton.getY(), std::max(cancelButton.getX() - 16 - left, 0), saveButton.getHeight()},
                     juce::Justification::centredLeft, 2, 0.0f);
}

void SaveSheet::addWord(kit::Chips& row, int which)
{
    // The entry is placed over the row's last chip, so the chip rectangles must exist first. They
    // are relative to the row, and adding the row's position turns them into sheet coordinates.
    if (row.rects.empty())
        row.resized();
    const auto chip = row.rects.empty() ? juce::Rectangle<float>() : row.rects.back();
    const auto at = (row.getPosition().toFloat() + chip.getPosition()).roundToInt();
    const int maxLength = which == 0 ? 30 : 20;
    // The entry outlives this call, so its callback may run after the sheet has been deleted.
    // `row` points at a member of the sheet and is valid only once `self` has been checked.
    InlineEntry::openOver(
        *this, {at.x, at.y, 180, juce::roundToInt(chip.getHeight())}, maxLength, {},
        [self = juce::Component::SafePointer<SaveSheet>(this), row = &row, which, maxLength](juce::String typed) {
            if (self == nullptr)
                return;
            // The first trim keeps outer spaces from using up the limit; the second removes a
            // space left at the end by the cut.
            const juce::String word = typed.trim().substring(0, maxLength).trim();
            if (word.isEmpty())
                return;
            if (!chooseWord(*row, word))
                (which == 0 ? self->packs : which == 1 ? self->types : self->styles).add(word);
            // The row places its chips first, then the sheet's resized() moves whatever lies below
            // and may ask for a taller card if the new word wrapped onto another line.
            row->resized();
            self->resized();
            self->repaint();
        });
}

// Checks come before any writing, so a bad name, a bad pack or an unconfirmed overwrite leaves the
// disk and the library as they were. Each failure shows its text and keeps the sheet open.
void SaveSheet::submit()
{
    const auto fail = [this](const juce::String& text) {
        error = text;
        repaint();
    };
    const juce::String name = nameField.getText().trim();
    // A name without a legal character would be saved as the pack's hidden
    // ".vantile", which every such name shares.
    if (name.isEmpty() || plugin::PresetLibrary::legalName(name, 40).isEmpty())
        return fail("A preset needs a name");
    if (ctx.processor == nullptr)
        return;
    auto& library = ctx.processor->library();

    // No pack ticked means "User", so there is at least one target from here on.
    juce::StringArray targets = chosen(packChips);
    if (targets.isEmpty())
        targets.add("User");
    // Empty when no type is on. Should several be on, the last in row order wins.
    const juce::String type = [&] {
        const auto types = chosen(typeChips);
        return types.isEmpty() ? juce::String() : types[types.size() - 1];
    }();
    const juce::StringArray words = chosen(styleChips);

    // A pack name with no legal characters would land in "User".
    const juce::File user = plugin::PresetLibrary::userFolder(library.fx);
    for (const auto& pack : targets)
        if (pack != "User" && library.packFolder(pack) == user)
            return fail("A pack needs a name");

    // The first press stops at the first pack that already holds the name, and only that pack is
    // mentioned. The next press skips this search. The empty folder passed to fileFor() has to
    // agree with `options.folder` below, or the check would look in a different place from the
    // save.
    if (!overwriteConfirmed)
        for (const auto& pack : targets)
            if (library.fileFor(pack, {}, name).existsAsFile()) {
                overwriteConfirmed = true;
                saveButton.label = "Overwrite";
                saveButton.repaint();
                return fail("\"" + name + "\" is already in " + pack
                            + ". Overwrite replaces it with this sound; the old version is kept as a backup.");
            }

    auto* browser = presetBrowserOf(ctx);
    // The inspector's pending edit belongs to the presets as they are listed now.
    if (browser != nullptr)
        browser->flushPendingEdit();
    juce::StringArray saved;
    // The options are filled in and the pending flag raised again for each pack, directly before
    // the savePreset() call they belong to.
    for (const auto& pack : targets) {
        auto& options = library.saveOptions;
        options.pack = pack;
        options.folder = {};
        options.author = authorField.getText().trim();
        options.type = type;
        options.comment = notes.getText();
        options.tags = words;
        options.fromFactory = fromFactory;
        library.saveOptionsPending = true;
        const juce::String result = ctx.processor->savePreset(name);
        // An empty result means success. If "User" was saved and "Live" then fails, the copy in
        // "User" stays, the browser is refreshed to list it, and the sheet remains open with the
        // error.
        if (result.isNotEmpty()) {
            // Earlier packs were saved and the library rescanned: the listed
            // indices are stale.
            if (!saved.isEmpty() && browser != nullptr)
                browser->refresh(false);
            return fail(result);
        }
        saved.add(pack);
    }
    if (ctx.editor != nullptr)
        ctx.editor->strip().showNote("Saved " + name + " to " + saved.joinIntoString(", "), 3.0);
    if (browser != nullptr)
        browser->refresh(false);
    // Comes last because close() runs the owner's callback; nothing in the sheet is used after it.
    close();
}

void showPresetSaveSheet(UiContext& context)
{
    auto* browser = presetBrowserOf(context);
    if (browser == nullptr)
        return;
    auto sheet = std::make_unique<SaveSheet>(context);
    // Needed here because the constructor leaves the fields unstyled. Ownership then passes to the
    // browser.
    sheet->restyle();
    browser->showSheet(std::move(sheet));
}

} // namespace vtl::ui::presetui
