#include "ui/PresetInspectorFixture.h"
#include "ui/presets/PresetMeta.h"
#include "ui/presets/SaveSheet.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

using plugin::PresetLibrary;
using ui::presetui::Inspector;
using ui::presetui::MetaEdit;

// A preset with sections and meta keys the inspector must leave alone.
const char* const kFullPreset = R"({"format": "vantile-patch", "version": 1,)"
                                R"( "meta": {"name": "Full", "origin": "factory", "author": "Old", "category": "Pad",)"
                                R"( "tags": ["Warm"], "comment": "was", "extra": {"k": [1, 2, "x"]}},)"
                                R"( "params": {"master_gain": 0.25, "cut": 1200},)"
                                R"( "patch": {"routes": [{"a": 1}], "ui": {"cardPreset": "Q"}}})";

TEST(PresetMeta, SizesAndTheLengthOfTheSelectionList)
{
    EXPECT_EQ(ui::presetui::sizeText(0), "0 bytes");
    EXPECT_EQ(ui::presetui::sizeText(1023), "1023 bytes");
    EXPECT_EQ(ui::presetui::sizeText(1024), "1.0 KB");
    EXPECT_EQ(ui::presetui::sizeText(1536), "1.5 KB");
    EXPECT_EQ(ui::presetui::sizeText(1048575), "1024.0 KB");
    EXPECT_EQ(ui::presetui::sizeText(1048576), "1.0 MB");

    // Rows of 24 while more than 47 pixels remain (or the last preset is left).
    const struct {
        int presets, height, listed;
    } cases[] = {
        {30, 200, 7}, {30, 298, 11}, {30, 47, 0}, {30, 0, 0},   {1, 10, 1},
        {2, 48, 2},   {3, 48, 1},    {0, 100, 0}, {5, 1000, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Inspector::namesListed(c.presets, c.height), c.listed) << c.presets << " in " << c.height;
}

// The meta write cuts author and type, trims the tags and keeps every other
// key and section; a failed write changes neither the file nor the entry.
TEST(PresetMeta, WriteKeepsOtherKeysAndFailsWithoutChanges)
{
    TestHome home;
    const juce::File user = PresetLibrary::userFolder(false);
    const juce::File file = user.getChildFile("Deep/Full.vantile");
    writeBytes(file, kFullPreset);
    PresetLibrary lib(false, &noFactory);
    lib.rescan();
    ASSERT_EQ(lib.entries.size(), 1u);
    auto& entry = lib.entries[0];
    const auto original = readPreset(file);
    ASSERT_TRUE(original.isObject());

    MetaEdit edit;
    edit.author = juce::String::repeatedString("a", 28) + "bcdefg";
    edit.type = "Pad with a very long type";
    edit.description = "Two\nlines";
    edit.styles = {" Warm ", "", "   ", "Dark"};
    EXPECT_EQ(ui::presetui::writeMeta(entry, edit), "");
    const auto doc = readPreset(file);
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(doc["lineEnds"].toString(), "crlf");
    EXPECT_EQ(strings(doc["keys"]), juce::StringArray({"format", "meta", "params", "patch", "version"}));
    const auto meta = doc["meta"];
    EXPECT_EQ(meta["author"].toString(), juce::String::repeatedString("a", 28) + "bc");
    EXPECT_EQ(meta["category"].toString(), "Pad with a very long");
    EXPECT_EQ(meta["comment"].toString(), "Two\nlines");
    EXPECT_EQ(strings(meta["tags"]), juce::StringArray({"Warm", "Dark"}));
    EXPECT_EQ(meta["name"].toString(), "Full");
    EXPECT_EQ(meta["origin"].toString(), "factory");
    EXPECT_EQ(juce::JSON::toString(meta["extra"], true), "{\"k\": [1, 2, \"x\"]}");
    EXPECT_EQ(doc["params"].toString(), original["params"].toString());
    EXPECT_EQ(doc["patch"].toString(), original["patch"].toString());
    EXPECT_EQ(filesBelow(user), juce::StringArray({"Deep/Full.vantile"})); // no ".tmp" left
    EXPECT_EQ(entry.author, meta["author"].toString());
    EXPECT_EQ(entry.type, "Pad with a very long");
    EXPECT_EQ(entry.category, entry.type);
    EXPECT_EQ(entry.comment, "Two\nlines");
    EXPECT_EQ(entry.tags, juce::StringArray({"Warm", "Dark"}));
    EXPECT_EQ(entry.size, file.getSize());

    const std::string before = readBytes(file);
    const auto old = entry;
    blockWrites(file);
    edit.author = "New";
    edit.styles = {"Soft"};
    EXPECT_EQ(ui::presetui::writeMeta(entry, edit), "Could not write " + file.getFullPathName());
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(entry.author, old.author);
    EXPECT_EQ(entry.tags, old.tags);
    EXPECT_EQ(entry.size, old.size);

    ASSERT_TRUE(file.deleteFile());
    EXPECT_EQ(ui::presetui::writeMeta(entry, edit), "Could not read Full.vantile");
}

// Renaming a word rewrites only the presets holding it, keeps a style word
// once, and names the first file it could not write; the others are written.
TEST(PresetMeta, WordRenameRewritesHoldersAndReportsAFailedWrite)
{
    TestHome home;
    const juce::File user = PresetLibrary::userFolder(false);
    writeBytes(user.getChildFile("A.vantile"),
               presetText("A", 0, R"("tags": ["Dark", "Warm", "Air"], "category": "Pad")"));
    writeBytes(user.getChildFile("B.vantile"), presetText("B", 0, R"("tags": ["Dark"], "category": "Keys")"));
    writeBytes(user.getChildFile("C.vantile"), presetText("C", 0, R"("tags": ["Air"], "category": "Pad")"));
    PresetLibrary lib(false, &noFactory);
    lib.rescan();
    const std::string c = readBytes(user.getChildFile("C.vantile"));

    EXPECT_EQ(ui::presetui::wordUses(lib, "Dark", true), 2);
    EXPECT_EQ(ui::presetui::wordUses(lib, "dark", true), 0);
    EXPECT_EQ(ui::presetui::wordUses(lib, "Pad", false), 2);
    EXPECT_EQ(ui::presetui::renameWord(lib, "Dark", "   ", true), "A word needs letters");
    EXPECT_EQ(ui::presetui::renameWord(lib, "Dark", "  Warm  ", true), "");
    EXPECT_EQ(strings(readPreset(user.getChildFile("A.vantile"))["meta"]["tags"]), juce::StringArray({"Warm", "Air"}));
    EXPECT_EQ(strings(readPreset(user.getChildFile("B.vantile"))["meta"]["tags"]), juce::StringArray({"Warm"}));
    EXPECT_EQ(readBytes(user.getChildFile("C.vantile")), c);     // not holding the word: untouched
    EXPECT_EQ(lib.entries[1].tags, juce::StringArray({"Warm"})); // rescanned

    blockWrites(user.getChildFile("A.vantile"));
    EXPECT_EQ(ui::presetui::renameWord(lib, "Pad", "Pads and more pads, long", false),
              "Could not write " + user.getChildFile("A.vantile").getFullPathName());
    EXPECT_EQ(readPreset(user.getChildFile("C.vantile"))["meta"]["category"].toString(), "Pads and more pads, ");
    EXPECT_EQ(readPreset(user.getChildFile("A.vantile"))["meta"]["category"].toString(), "Pad");
    EXPECT_EQ(readPreset(user.getChildFile("B.vantile"))["meta"]["category"].toString(), "Keys");
}

class PresetInspector : public PresetInspectorFixture {
protected:
    Inspector& shown(const juce::String& userPreset)
    {
        openBrowser();
        showOverlay();
        const int index = userIndex(userPreset);
        EXPECT_GE(index, 0);
        clickPreset(index);
        EXPECT_EQ(inspector().index, index);
        return inspector();
    }
    juce::var metaOf(const juce::String& relative) { return readPreset(userFile(relative))["meta"]; }
};

TEST_F(PresetInspector, StatesForNoneOneAndSeveral)
{
    openBrowser();
    showOverlay();
    auto& insp = inspector();
    EXPECT_EQ(insp.index, -1);
    EXPECT_FALSE(insp.loadButton.isVisible());
    EXPECT_FALSE(insp.notes.isVisible());

    // A factory preset: read-only rows, no "+" chips, nothing written.
    const int drone = factoryIndex("Low Drone");
    clickPreset(drone);
    EXPECT_EQ(insp.index, drone);
    EXPECT_EQ(insp.count, 1);
    EXPECT_TRUE(insp.loadButton.isVisible() && insp.favouriteButton.isVisible() && insp.link.isVisible());
    EXPECT_FALSE(insp.exportButton.isVisible() || insp.moveButton.isVisible());
    EXPECT_EQ(insp.types, juce::StringArray({"Bass"}));
    EXPECT_EQ(insp.styles, juce::StringArray({"Dark"}));
    EXPECT_TRUE(insp.typeChips.readOnly && insp.styleChips.readOnly);
    EXPECT_FALSE(bool(insp.typeChips.onAdd) || bool(insp.styleChips.onAdd));
    EXPECT_EQ(insp.typeChips.rects.size(), 1u);
    EXPECT_TRUE(insp.notes.isReadOnly());
    EXPECT_EQ(insp.notes.getText(), "A keypad hum at 10 Hz.");
    EXPECT_EQ(insp.link.label, "Core");
    EXPECT_TRUE(insp.link.dimmed);
    const auto before = filesBelow(PresetLibrary::userFolder(false));
    clickChip(insp.typeChips, "Bass");
    EXPECT_EQ(insp.typeChips.selected, std::vector<bool>{true});
    EXPECT_TRUE(saveShot(browser(), "inspector", "factory").existsAsFile());

    // The heart follows the library.
    insp.favouriteButton.onClick();
    EXPECT_TRUE(library().isFavourite(drone));
    EXPECT_EQ(insp.favouriteButton.glyph, ui::kit::Glyph::HeartFilled);
    EXPECT_EQ(filesBelow(PresetLibrary::userFolder(false)), before);

    // A user preset in a sub-folder: editable rows offering every word.
    const int warmth = userIndex("Warmth");
    clickPreset(warmth);
    EXPECT_EQ(insp.link.label, "Deep  /  Sub");
    EXPECT_FALSE(insp.link.dimmed);
    EXPECT_FALSE(insp.typeChips.readOnly);
    EXPECT_EQ(insp.types, library().allTypes());
    EXPECT_EQ(insp.styles, library().allStyles());
    EXPECT_EQ(insp.typeChips.rects.size(), insp.types.size() + 1); // the "+" chip
    EXPECT_EQ(on(insp.typeChips), juce::StringArray({"Pad"}));

    // Several: the count, export and move, the load button below them.
    clickPreset(drone, juce::ModifierKeys::shiftModifier);
    EXPECT_GE(insp.count, 2);
    EXPECT_TRUE(insp.exportButton.isVisible() && insp.moveButton.isVisible() && insp.loadButton.isVisible());
    EXPECT_FALSE(insp.notes.isVisible() || insp.typeChips.isVisible());
    EXPECT_EQ(insp.exportButton.label, "Export (" + juce::String(insp.count) + ")");
    EXPECT_EQ(insp.loadButton.getY(), 134);

    // A click below the rows empties it.
    ui.click(*browser().table, {40.0f, float(browser().table->getHeight() - 4)});
    EXPECT_EQ(insp.index, -1);
    EXPECT_FALSE(insp.loadButton.isVisible());
}

// Thirty selected presets in a short pane: as many names as fit, then "and N more".
TEST_F(PresetInspector, ManySelectedInAShortPane)
{
    for (int i = 0; i < 24; ++i)
        writeUserPreset("Many/P" + juce::String(i) + ".vantile", ("P" + juce::String(i)).toStdString(),
                        R"("category": "Pad")");
    openBrowser();
    showOverlay();
    auto& b = browser();
    ASSERT_EQ(b.rows.size(), 33u);
    clickPreset(b.rows[0]);
    ASSERT_TRUE(key(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 'a')));
    for (int k = 1; k <= 3; ++k) // 30 of them
        ui.click(*b.table, cell(int(b.rows.size()) - k, ui::presetui::kColumnName), juce::ModifierKeys::ctrlModifier);
    auto& insp = inspector();
    EXPECT_EQ(insp.count, 30);
    EXPECT_EQ(b.selectedLibraryIndices().size(), 30u);
    insp.setSize(360, 560);
    EXPECT_EQ(insp.selectedArea.getHeight(), 544 - 216);
    // The list starts 30 below the area: 298 high, 11 names and "and 19 more".
    EXPECT_EQ(Inspector::namesListed(30, insp.selectedArea.getHeight() - 30), 11);
    EXPECT_TRUE(saveShot(insp, "inspector", "multi-selection").existsAsFile());
}

// Chip clicks, new words and the sign-it entry write the file at once.
TEST_F(PresetInspector, ChipsWordsAndAuthorWriteTheFile)
{
    auto& insp = shown("Notes");
    const juce::String file = "Notes.vantile";
    EXPECT_EQ(on(insp.typeChips), juce::StringArray({"Keys"}));

    clickChip(insp.typeChips, "Keys"); // the chosen type again: no type
    EXPECT_EQ(metaOf(file)["category"].toString(), "");
    EXPECT_TRUE(metaOf(file)["category"].isString());
    clickChip(insp.typeChips, "Pad");
    clickChip(insp.styleChips, "Warm");
    clickChip(insp.styleChips, "Dark");
    auto meta = metaOf(file);
    EXPECT_EQ(meta["category"].toString(), "Pad");
    EXPECT_EQ(strings(meta["tags"]), juce::StringArray({"Dark", "Warm"})); // row order
    EXPECT_EQ(meta["author"].toString(), "Padma");
    EXPECT_EQ(meta["name"].toString(), "Notes");
    EXPECT_EQ(library().entries[size_t(insp.index)].tags, juce::StringArray({"Dark", "Warm"}));

    // New words: cut to 20, blank adds nothing, an existing one is chosen.
    const auto addWord = [&](ui::kit::Chips& row, const juce::String& typed) {
        clickChip(row, {});
        ASSERT_TRUE(pumpUntil([&] {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            return dynamic_cast<ui::presetui::InlineEntry*>(focused) != nullptr;
        }));
        type(typed);
        key(juce::KeyPress(juce::KeyPress::returnKey));
        ASSERT_TRUE(pumpUntil([&] { return !entryOpen(insp.body); }));
    };
    addWord(insp.styleChips, "Glassy and very bright!!");
    ASSERT_TRUE(pumpUntil([&] { return strings(metaOf(file)["tags"]).size() == 3; }));
    EXPECT_EQ(strings(metaOf(file)["tags"]), juce::StringArray({"Dark", "Warm", "Glassy and very brig"}));
    const auto items = insp.styleChips.items;
    addWord(insp.styleChips, "    ");
    EXPECT_EQ(insp.styleChips.items, items);
    EXPECT_EQ(strings(metaOf(file)["tags"]).size(), 3);
    addWord(insp.styleChips, "Soft");
    ASSERT_TRUE(pumpUntil([&] { return on(insp.styleChips).contains("Soft"); }));
    EXPECT_EQ(insp.styleChips.items.size(), items.size());
    addWord(insp.typeChips, "Bass");
    ASSERT_TRUE(pumpUntil([&] { return metaOf(file)["category"].toString() == "Bass"; }));
    EXPECT_EQ(on(insp.typeChips), juce::StringArray({"Bass"}));

    // Sign it: 30 characters at most; an empty entry clears the author.
    ui.click(insp.body, insp.subtitleArea.getCentre().toFloat());
    ASSERT_TRUE(pumpUntil([] {
        return dynamic_cast<ui::presetui::InlineEntry*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr;
    }));
    type(juce::String::repeatedString("x", 29) + "yz");
    key(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return !entryOpen(insp.body); }));
    EXPECT_EQ(metaOf(file)["author"].toString(), juce::String::repeatedString("x", 29) + "y");
    EXPECT_TRUE(saveShot(browser(), "inspector", "user-chips").existsAsFile());
    ui.click(insp.body, insp.subtitleArea.getCentre().toFloat());
    ASSERT_TRUE(pumpUntil([] {
        return dynamic_cast<ui::presetui::InlineEntry*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr;
    }));
    key(juce::KeyPress(juce::KeyPress::backspaceKey)); // the whole text was selected
    key(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return !entryOpen(insp.body); }));
    EXPECT_EQ(metaOf(file)["author"].toString(), "");
    EXPECT_TRUE(library().entries[size_t(insp.index)].author.isEmpty());
    auto tags = strings(metaOf(file)["tags"]);
    EXPECT_EQ(tags, on(insp.styleChips)); // row order
    tags.sort(false);
    EXPECT_EQ(tags.joinIntoString("|"), "Dark|Glassy and very brig|Soft|Warm");
    EXPECT_EQ(filesBelow(PresetLibrary::userFolder(false)),
              juce::StringArray({"Deep/Glass Pad 2.vantile", "Deep/Sub/Warmth.vantile", "Notes.vantile"}));
}

// A write that fails leaves the entry as it was and says so in the strip.
TEST_F(PresetInspector, FailedWriteShowsANoticeAndKeepsTheEntry)
{
    auto& insp = shown("Notes");
    blockWrites(userFile("Notes.vantile"));
    clickChip(insp.styleChips, "Soft");
    EXPECT_EQ(editor_->strip().text(), "Could not write " + userFile("Notes.vantile").getFullPathName());
    EXPECT_TRUE(library().entries[size_t(insp.index)].tags.isEmpty());
    EXPECT_EQ(library().entries[size_t(insp.index)].type, "Keys");
}

// Notes are saved 400 ms after the last edit, or at once when the selection
// changes, the overlay hides or a save changes the library.
TEST_F(PresetInspector, NotesSaveAfterTheLastEditOrAtOnce)
{
    auto& insp = shown("Notes");
    const auto comment = [&](const juce::String& f) { return metaOf(f)["comment"].toString(); };
    // Two edits: the timer restarts; nothing is written before it fires.
    insp.notes.setText("First", false);
    insp.textEditorTextChanged(insp.notes);
    EXPECT_TRUE(insp.isTimerRunning());
    EXPECT_EQ(insp.getTimerInterval(), 400);
    insp.notes.setText("First and second", false);
    insp.textEditorTextChanged(insp.notes);
    EXPECT_EQ(comment("Notes.vantile"), "");
    insp.timerCallback();
    EXPECT_FALSE(insp.isTimerRunning());
    EXPECT_EQ(comment("Notes.vantile"), "First and second");

    // Keys typed into the field reach the file through the real timer.
    ui.click(insp.notes, {20.0f, 20.0f});
    ASSERT_TRUE(pumpUntil([&] { return insp.notes.hasKeyboardFocus(false); }));
    insp.notes.moveCaretToEnd();
    type(" ok");
    ASSERT_TRUE(pumpUntil([&] { return comment("Notes.vantile") == "First and second ok"; }))
        << comment("Notes.vantile") << " / " << insp.notes.getText() << " timer " << insp.isTimerRunning();

    // A keystroke whose change message has not arrived yet is saved by a refresh.
    insp.notes.setText("Typed just now", false);
    browser().refresh(true);
    EXPECT_EQ(comment("Notes.vantile"), "Typed just now");
    EXPECT_EQ(insp.notes.getText(), "Typed just now");

    // A selection change saves at once, into the preset the edit belongs to.
    insp.notes.setText("Pending one", false);
    insp.textEditorTextChanged(insp.notes);
    clickPreset(userIndex("Warmth"));
    EXPECT_FALSE(insp.isTimerRunning());
    EXPECT_EQ(comment("Notes.vantile"), "Pending one");
    EXPECT_EQ(comment("Deep/Sub/Warmth.vantile"), "");

    // Hiding the overlay saves at once.
    insp.notes.setText("Warm notes", false);
    insp.textEditorTextChanged(insp.notes);
    editor_->showOverlay(plugin::kOverlayNone);
    EXPECT_EQ(comment("Deep/Sub/Warmth.vantile"), "Warm notes");

    // A save that renumbers the library: the pending edit lands in its own file.
    showOverlay();
    clickPreset(userIndex("Notes"));
    insp.notes.setText("Before the save", false);
    insp.textEditorTextChanged(insp.notes);
    editor_->handleSaveMenu(2);
    auto* sheet = dynamic_cast<ui::presetui::SaveSheet*>(browser().sheet());
    ASSERT_NE(sheet, nullptr);
    sheet->nameField.setText("Aaa", false);
    sheet->submit();
    EXPECT_FALSE(insp.isTimerRunning());
    EXPECT_EQ(comment("Notes.vantile"), "Before the save");
    EXPECT_NE(comment("Aaa.vantile"), "Before the save");
    EXPECT_EQ(comment("Deep/Sub/Warmth.vantile"), "Warm notes");
}

// The word menu: "Remove" only for unused words, which vanish without a
// write; "Rename..." rewrites the holders and reports a failed write.
TEST_F(PresetInspector, WordMenuRemovesAndRenames)
{
    writeUserPreset("Deep/Dusk.vantile", "Dusk", R"("category": "Pad", "tags": ["Dark", "Warm"])");
    writeUserPreset("Dawn.vantile", "Dawn", R"("category": "Pad", "tags": ["Dark"])");
    auto& insp = shown("Dusk");
    std::unique_ptr<juce::PopupMenu> menu;
    const auto previous = ui::setMenuHook(
        [&](const juce::PopupMenu& m, juce::Component&) { menu = std::make_unique<juce::PopupMenu>(m); });
    const auto item = [&](const juce::String& text) -> const juce::PopupMenu::Item* {
        for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();
        return nullptr;
    };
    const juce::StringArray before = filesBelow(PresetLibrary::userFolder(false));
    std::vector<std::string> bytes;
    for (const auto& f : before)
        bytes.push_back(readBytes(userFile(f)));

    clickChip(insp.styleChips, "Dark", juce::ModifierKeys::rightButtonModifier);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item("Remove"), nullptr);
    EXPECT_FALSE(item("Remove")->isEnabled); // used by two presets
    menu.reset();
    clickChip(insp.styleChips, "Bright", juce::ModifierKeys::rightButtonModifier); // a factory word only
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(item("Remove")->isEnabled);
    item("Remove")->action();
    EXPECT_EQ(insp.styleChips.items.size(), size_t(insp.styles.size()));
    EXPECT_FALSE(insp.styles.contains("Bright"));
    EXPECT_EQ(std::count(insp.styleChips.items.begin(), insp.styleChips.items.end(), "Bright"), 0);
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(readBytes(userFile(before[i])), bytes[size_t(i)]) << before[i];
    EXPECT_EQ(on(insp.styleChips), juce::StringArray({"Dark", "Warm"}));

    // Rename "Dark" to "Warm": Dusk keeps "Warm" once; Dawn's write fails.
    blockWrites(userFile("Dawn.vantile"));
    menu.reset();
    clickChip(insp.styleChips, "Dark", juce::ModifierKeys::rightButtonModifier);
    ASSERT_NE(menu, nullptr);
    item("Rename...")->action();
    auto* sheet = dynamic_cast<ui::presetui::PromptSheet*>(browser().sheet());
    ASSERT_NE(sheet, nullptr);
    sheet->field.setText("Warm", false);
    sheet->submit();
    EXPECT_EQ(sheet->error, "Could not write " + userFile("Dawn.vantile").getFullPathName());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(strings(metaOf("Deep/Dusk.vantile")["tags"]), juce::StringArray({"Warm"}));
    EXPECT_EQ(strings(metaOf("Dawn.vantile")["tags"]), juce::StringArray({"Dark"}));
    // The library was rescanned and the inspector shows it.
    EXPECT_EQ(library().entries[size_t(userIndex("Dusk"))].tags, juce::StringArray({"Warm"}));
    EXPECT_EQ(insp.index, userIndex("Dusk"));
    EXPECT_EQ(on(insp.styleChips), juce::StringArray({"Warm"}));
    sheet->field.setText("  ", false);
    sheet->submit();
    EXPECT_EQ(sheet->error, "A word needs letters");
    ui::setMenuHook(previous);
}

} // namespace
} // namespace vtl::test
