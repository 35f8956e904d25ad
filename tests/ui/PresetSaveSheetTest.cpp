/*
 * Drives the preset save sheet from opening to the files it leaves on disk, along with the text
 * helpers that count referenced audio files. Most cases open the browser, get a sheet, set its
 * fields directly or by clicks and keys, submit, and then compare the sheet's error, the strip
 * message, the shown list and the user folder. The sheet takes its defaults from the settings and
 * the current patch, so those are set up before it opens. Layout, focus and chip entry settle over
 * time, so steps that depend on them wait first.
 */
#include "plugin/AppSettings.h"
#include "ui/PresetInspectorFixture.h"
#include "ui/presets/SaveSheet.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

using plugin::PresetLibrary;
using ui::presetui::SaveSheet;

TEST(SaveSheetText, CarriesCountsTheFileReferences)
{
    EXPECT_EQ(ui::presetui::carriesText(0), "Parameters only");
    EXPECT_EQ(ui::presetui::carriesText(1), "1 audio file of yours (referenced by its location)");
    EXPECT_EQ(ui::presetui::carriesText(2), "2 audio files of yours (referenced by their location)");

    PatchData patch = PatchData::makeDefault(false);
    EXPECT_EQ(ui::presetui::fileReferences(patch), 0);
    // Uses the last oscillator, so a count that stopped one short would miss it.
    patch.osc[PatchData::kOscillators - 1].path = "/a.wav";
    EXPECT_EQ(ui::presetui::fileReferences(patch), 1);
    patch.noise[1].path = "/b.wav";
    patch.chop.layers[3].samplePath = "/c.wav";
    // An empty path is not a reference: the oscillator, noise 1 and layer 3 give 3, and layer 0
    // adds nothing.
    patch.chop.layers[0].samplePath = "";
    EXPECT_EQ(ui::presetui::fileReferences(patch), 3);
}

class PresetSave : public PresetInspectorFixture {
protected:
    // Asks for the sheet on every call, so a second call shows defaults from the settings and
    // patch as they are then. The reference is to a component held by the browser and must not
    // outlive it.
    SaveSheet& sheet()
    {
        ui::presetui::showPresetSaveSheet(editor_->context());
        auto* s = dynamic_cast<SaveSheet*>(browser().sheet());
        EXPECT_NE(s, nullptr);
        return *s;
    }
    // Leaves exactly the named packs ticked.
    static void tick(SaveSheet& s, const juce::StringArray& packs)
    {
        // Selection is matched to items by index, so both lists must have the same length. A name
        // that is not among the items is ignored.
        for (size_t i = 0; i < s.packChips.items.size(); ++i)
            s.packChips.selected[i] = packs.contains(s.packChips.items[i]);
    }
    juce::StringArray userFiles() { return filesBelow(PresetLibrary::userFolder(false)); }
    juce::var metaOf(const juce::String& relative) { return readPreset(userFile(relative))["meta"]; }
};

// Saving over a loaded factory preset proposes its name with " 2", "User",
// its type, styles and notes, and records where the sound came from.
TEST_F(PresetSave, FactoryPresetDefaultsAndOrigin)
{
    // Set before the sheet opens, because the author field is filled at that point.
    settings().authorName = "Kim";
    settings().signEverySave = true;
    openBrowser();
    const int drone = factoryIndex("Low Drone");
    ASSERT_TRUE(editor_->processor().loadPreset(drone));
    auto& s = sheet();
    EXPECT_TRUE(s.fromFactory);
    EXPECT_EQ(s.nameField.getText(), "Low Drone 2");
    EXPECT_EQ(s.authorField.getText(), "Kim");
    EXPECT_EQ(s.notes.getText(), "A keypad hum at 10 Hz.");
    // The offered packs and the ticked ones differ: "Deep" can be chosen, but only "User" starts
    // ticked.
    EXPECT_EQ(s.packs, juce::StringArray({"User", "Deep"}));
    EXPECT_EQ(on(s.packChips), juce::StringArray({"User"}));
    EXPECT_EQ(on(s.typeChips), juce::StringArray({"Bass"}));
    EXPECT_EQ(on(s.styleChips), juce::StringArray({"Dark"}));
    EXPECT_EQ(s.carries, "Parameters only");
    // The card reaches its height over time; the picture is taken only once it fits its content.
    ASSERT_TRUE(pumpUntil([&] { return s.card().getHeight() == s.neededHeight(); }));
    EXPECT_TRUE(saveShot(editor_->canvas(), "inspector", "save-sheet").existsAsFile());

    s.submit();
    EXPECT_EQ(editor_->strip().text(), "Saved Low Drone 2 to User");
    // After a save the sheet may be gone or merely hidden, and either counts as closed.
    EXPECT_TRUE(browser().sheet() == nullptr || !browser().sheet()->isVisible());
    const auto doc = readPreset(userFile("Low Drone 2.vantile"));
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(doc["lineEnds"].toString(), "crlf");
    EXPECT_EQ(doc["meta"]["origin"].toString(), "factory");
    EXPECT_EQ(doc["meta"]["author"].toString(), "Kim");
    EXPECT_EQ(doc["meta"]["category"].toString(), "Bass");
    EXPECT_EQ(strings(doc["meta"]["tags"]), juce::StringArray({"Dark"}));
    EXPECT_EQ(doc["meta"]["comment"].toString(), "A keypad hum at 10 Hz.");
    EXPECT_TRUE(shownNames().contains("Low Drone 2"));

    // Without signing every save the author starts empty; a patch that
    // refers to two audio files says so.
    settings().signEverySave = false;
    editor_->processor().model().editPatch(
        "Files",
        [](PatchData& p) {
            p.osc[0].path = "/tmp/a.wav";
            p.chop.layers[1].samplePath = "/tmp/b.wav";
        },
        false);
    // Opened again after both changes so that they show. The first sheet may no longer exist after
    // its save, so the checks below use the new reference.
    auto& again = sheet();
    EXPECT_EQ(again.authorField.getText(), "");
    EXPECT_EQ(again.carries, "2 audio files of yours (referenced by their location)");
}

// Refused names and packs write nothing.
TEST_F(PresetSave, RefusedNamesAndPacks)
{
    openBrowser();
    editor_->processor().forgetPreset();
    auto& s = sheet();
    // Taken before the first refusal, so one comparison after the five refused submits covers all
    // of them.
    const auto before = userFiles();
    // Nothing typed, only spaces, and only characters that are not kept in a file name all end in
    // the same refusal.
    for (const char* name : {"", "   ", "???", "<>:"}) {
        s.nameField.setText(name, false);
        s.submit();
        EXPECT_EQ(s.error, "A preset needs a name") << name;
    }
    // A pack typed in the sheet with no legal characters.
    s.nameField.setText("Fine", false);
    s.packChips.items.push_back("..");
    // The selection has to grow with the items before tick() writes to it by index.
    s.packChips.selected.resize(s.packChips.items.size(), false);
    // "User" alone would be accepted. Ticking it beside the bad pack shows that every pack is
    // checked before the first file is written.
    tick(s, {"User", ".."});
    s.submit();
    EXPECT_EQ(s.error, "A pack needs a name");
    EXPECT_EQ(userFiles(), before);
    EXPECT_TRUE(s.isVisible());

    // No pack ticked: "User".
    tick(s, {});
    s.submit();
    // "Fine.vantile" is the new entry, and it sits at the top level because "User" stands for the
    // user folder itself, not a folder below it.
    EXPECT_EQ(
        userFiles(),
        juce::StringArray({"Deep/Glass Pad 2.vantile", "Deep/Sub/Warmth.vantile", "Fine.vantile", "Notes.vantile"}));
}

// A pack whose folder name the legal-name rule would strip receives its save.
TEST_F(PresetSave, PackFolderWithStrippedCharacters)
{
    // The folder is made before the browser opens so that the sheet can offer it as a pack.
    ASSERT_TRUE(PresetLibrary::userFolder(false).getChildFile("@").createDirectory().wasOk());
    openBrowser();
    auto& s = sheet();
    ASSERT_TRUE(s.packs.contains("@"));
    s.nameField.setText("At", false);
    tick(s, {"@"});
    s.submit();
    EXPECT_EQ(editor_->strip().text(), "Saved At to @");
    EXPECT_TRUE(userFile("@/At.vantile").existsAsFile());
    // The file records the folder's real name, not a stripped form of it.
    EXPECT_EQ(metaOf("@/At.vantile")["pack"].toString(), "@");
}

// Through the header: "Save as...", a typed name, two packs ticked by
// clicks, one overwrite warning, then the overwrite with its backup.
TEST_F(PresetSave, SaveAsIntoTwoPacksWithOneWarning)
{
    openBrowser();
    showOverlay();
    // A lambda cannot call itself by name, so it is held in a std::function captured by reference.
    // The search goes depth first and gives null if nothing matches.
    std::function<juce::Component*(juce::Component&)> find = [&](juce::Component& c) -> juce::Component* {
        if (c.getName() == "Save menu")
            return &c;
        for (auto* child : c.getChildren())
            if (auto* found = find(*child))
                return found;
        return nullptr;
    };
    auto* saveMenuButton = find(*editor_);
    std::unique_ptr<juce::PopupMenu> menu;
    // Copies the menu, since the reference is only sure to last for the call. The hook writes to a
    // local variable, so the previous hook is restored right after the click.
    const auto previous = ui::setMenuHook(
        [&](const juce::PopupMenu& m, juce::Component&) { menu = std::make_unique<juce::PopupMenu>(m); });
    // If the button is not found there is no click, the menu stays null and the assertion after
    // the hook is restored fails.
    if (saveMenuButton != nullptr)
        ui.click(*saveMenuButton, saveMenuButton->getLocalBounds().getCentre().toFloat());
    ui::setMenuHook(previous);
    ASSERT_NE(menu, nullptr);
    bool offered = false;
    // Text and id must belong to the same item, because the next step passes that id straight to
    // the handler.
    for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();)
        offered = offered || (it.getItem().text == "Save as..." && it.getItem().itemID == 2);
    ASSERT_TRUE(offered);
    editor_->handleSaveMenu(2);
    auto* s = dynamic_cast<SaveSheet*>(browser().sheet());
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return s->card().getHeight() == s->neededHeight(); }));

    ui.click(s->nameField, {20.0f, 20.0f});
    // Typed keys go to the focused component, so wait for focus. Selecting everything then makes
    // the typed name replace the proposed one.
    ASSERT_TRUE(pumpUntil([&] { return s->nameField.hasKeyboardFocus(false); }));
    s->nameField.selectAll();
    type("Glass Pad 2");
    EXPECT_EQ(s->nameField.getText(), "Glass Pad 2");
    clickChip(s->packChips, "Deep");
    clickChip(s->typeChips, "Keys");
    clickChip(s->styleChips, "Soft");
    EXPECT_EQ(on(s->packChips), juce::StringArray({"User", "Deep"}));

    // Copied now because the sheet is gone by the time the saved tags are compared.
    const juce::StringArray chosenStyles = on(s->styleChips);
    EXPECT_TRUE(chosenStyles.contains("Soft"));
    const std::string old = readBytes(userFile("Deep/Glass Pad 2.vantile"));
    // The first click only warns. One taken name holds back the whole save, so the free place in
    // "User" stays empty too.
    ui.click(s->saveButton, s->saveButton.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ(s->error,
              "\"Glass Pad 2\" is already in Deep. Overwrite replaces it with this sound; the old version is "
              "kept as a backup.");
    EXPECT_EQ(s->saveButton.label, "Overwrite");
    EXPECT_FALSE(userFile("Glass Pad 2.vantile").exists());
    EXPECT_EQ(readBytes(userFile("Deep/Glass Pad 2.vantile")), old);
    EXPECT_TRUE(saveShot(editor_->canvas(), "inspector", "save-sheet-overwrite").existsAsFile());

    // Return in the name field saves without asking again.
    ui.click(s->nameField, {20.0f, 20.0f});
    ASSERT_TRUE(pumpUntil([&] { return s->nameField.hasKeyboardFocus(false); }));
    key(juce::KeyPress(juce::KeyPress::returnKey));
    // The sheet is destroyed here, so its pointer must not be used below.
    ASSERT_TRUE(pumpUntil([&] { return browser().sheet() == nullptr; }));
    EXPECT_EQ(editor_->strip().text(), "Saved Glass Pad 2 to User, Deep");
    for (const char* file : {"Glass Pad 2.vantile", "Deep/Glass Pad 2.vantile"}) {
        const auto doc = readPreset(userFile(file));
        ASSERT_TRUE(doc.isObject()) << file;
        EXPECT_EQ(doc["lineEnds"].toString(), "crlf");
        EXPECT_EQ(doc["meta"]["category"].toString(), "Keys") << file;
        EXPECT_EQ(strings(doc["meta"]["tags"]), chosenStyles) << file;
    }
    EXPECT_NE(readBytes(userFile("Deep/Glass Pad 2.vantile")), old);
    // User entries follow the factory ones, so starting at factoryCount skips the factory preset
    // of the same name. The result is -1 if there is no match.
    const int deepRow = [&] {
        for (int i = library().factoryCount; i < int(library().entries.size()); ++i)
            if (library().entries[size_t(i)].pack == "Deep" && library().entries[size_t(i)].name == "Glass Pad 2")
                return i;
        return -1;
    }();
    const auto backups = library().backupsOf(deepRow);
    // One overwrite leaves one backup, holding the bytes read before the save.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(readBytes(backups[0]), old);
    int listed = 0;
    for (const auto& name : shownNames())
        listed += name == "Glass Pad 2" ? 1 : 0;
    EXPECT_EQ(listed, 3); // the factory preset and the two saved
}

// A failure at a later pack keeps the earlier save and refreshes the list.
TEST_F(PresetSave, FailureAtALaterPackRefreshesTheList)
{
    openBrowser();
    editor_->processor().forgetPreset();
    auto& s = sheet();
    s.nameField.setText("Twice", false);
    tick(s, {"User", "Deep"});
    // "User" is written before "Deep", so blocking the second target leaves one finished save
    // ahead of the failure.
    blockWrites(userFile("Deep/Twice.vantile"));
    s.submit();
    EXPECT_EQ(s.error, "Could not write " + userFile("Deep/Twice.vantile").getFullPathName());
    EXPECT_TRUE(userFile("Twice.vantile").existsAsFile());
    EXPECT_TRUE(shownNames().contains("Twice"));
    EXPECT_TRUE(s.isVisible());
}

// New words typed into the rows; the card grows with them.
TEST_F(PresetSave, TypedWordsAndTheCardHeight)
{
    openBrowser();
    editor_->processor().forgetPreset();
    auto& s = sheet();
    ASSERT_TRUE(pumpUntil([&] { return s.card().getHeight() == s.neededHeight(); }));
    const int start = s.card().getHeight();
    for (int i = 0; i < 12; ++i) {
        // An empty name clicks the chip that opens the text entry. Each round waits for it to open
        // before typing and to close before the next click.
        clickChip(s.styleChips, {});
        ASSERT_TRUE(pumpUntil([&] { return entryOpen(s); }));
        type("Word number " + juce::String(i));
        key(juce::KeyPress(juce::KeyPress::returnKey));
        ASSERT_TRUE(pumpUntil([&] { return !entryOpen(s); }));
    }
    EXPECT_EQ(on(s.styleChips).size(), 12);
    ASSERT_TRUE(pumpUntil([&] { return s.card().getHeight() == s.neededHeight(); }));
    // Asks for clear growth, not a rounding difference: a start of 400 would need at least 421.
    EXPECT_GT(s.card().getHeight(), start + 20);
    EXPECT_EQ(s.styleArea.getHeight(), s.styleChips.heightFor(s.styleArea.getWidth()));

    clickChip(s.packChips, {});
    ASSERT_TRUE(pumpUntil([&] { return entryOpen(s); }));
    type("  New pack  ");
    key(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return !entryOpen(s); }));
    // The spaces around the typed name are trimmed, and the new pack is ticked in addition to
    // "User".
    EXPECT_EQ(on(s.packChips), juce::StringArray({"User", "New pack"}));
    clickChip(s.typeChips, {});
    ASSERT_TRUE(pumpUntil([&] { return entryOpen(s); }));
    type("Pad");
    key(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return !entryOpen(s); }));
    EXPECT_EQ(on(s.typeChips), juce::StringArray({"Pad"}));
    s.nameField.setText("Grown", false);
    s.submit();
    // Saving creates the folder for a pack that so far existed only as a chip.
    EXPECT_TRUE(userFile("New pack/Grown.vantile").existsAsFile());
    // The copy in "User" carries all twelve typed words as tags.
    EXPECT_EQ(strings(metaOf("Grown.vantile")["tags"]).size(), 12);
}

} // namespace
} // namespace vtl::test
