/*
 * Drives the sheets that make, rename and remove preset packs, and checks what each leaves in the
 * file system, the library, the favourites and the rail. A test sets up the browser with
 * openExchange and showOverlay, opens a sheet from the rail or straight from the browser, and
 * submits it. A refused submit keeps the sheet open with its error set; an accepted one closes it,
 * and the folders are then compared with the expected ones.
 */
#include "ui/ExchangeFixture.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

class PresetPackSheets : public ExchangeFixture {
protected:
    // Opens a sheet through the rail: the "New pack" button, or an item of
    // the rail menu of the pack's row.
    void openSheet(const juce::String& how, const juce::String& pack)
    {
        // Any value but "new" goes through the rail menu, and there any value but "rename" picks
        // "Remove pack". A failed ASSERT leaves only this helper, so callers must still check
        // prompt() before relying on a sheet.
        if (how == "new") {
            clickButton(rail().newPackButton);
            return;
        }
        rail().reveal("upack:" + pack);
        rail().rebuild();
        railPopup("upack:" + pack);
        ASSERT_FALSE(menus.empty());
        EXPECT_EQ(texts(menus.back().menu), juce::StringArray({"Rename...", "Export...", "Remove pack"}));
        ASSERT_TRUE(choose(menus.back().menu, {how == "rename" ? "Rename..." : "Remove pack"}));
    }
};

TEST_F(PresetPackSheets, NamesAreCheckedAndFoldersStayInsideTheUserFolder)
{
    // The keys listed here become the favourites.
    openExchange({"user:Deep/Glass Pad 2", "factory:Core/Pluck"});
    showOverlay();
    auto& b = browser();
    const auto user = plugin::PresetLibrary::userFolder(false);
    // Taken one level above the user folder, so files moved out of it through a name like ".."
    // would also show up as a difference.
    const auto before = filesBelow(user.getParentDirectory());

    const struct {
        const char* label;
        const char* how; // "new", "rename" or "remove"
        const char* pack;
        juce::String text;
        juce::String error;
    } cases[] = {
        {"own name", "rename", "Deep", "Deep", "There is already a pack called Deep"},
        {"rename to User", "rename", "Deep", "User", "There is already a pack called User"},
        {"new User", "new", "", "User", "User is already a pack"},
        {"illegal only", "new", "", "<>?*", "A pack needs a name"},
        {"new dot", "new", "", ".", "A pack needs a name"},
        {"new dot dot", "new", "", "..", "A pack needs a name"},
        {"rename to dot dot", "rename", "Deep", "..", "A pack needs a name"},
        {"rename to dot", "rename", "Deep", " . ", "A pack needs a name"},
        {"rename to blank", "rename", "Deep", "   ", "A pack needs a name"},
    };
    // Each case must be refused without side effects: same sheet, same files, same rail selection.
    // For example " . " is only a dot once trimmed, so it fails like ".".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        openSheet(c.how, c.pack);
        auto* sheet = prompt();
        ASSERT_NE(sheet, nullptr);
        submitPrompt(c.text);
        ASSERT_EQ(prompt(), sheet); // still open
        EXPECT_EQ(sheet->error, c.error);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(filesBelow(user.getParentDirectory()), before);
        EXPECT_EQ(b.railKey, "all");
        if (juce::String(c.label) == "own name") {
            EXPECT_TRUE(saveShot(editor_->canvas(), "exchange", "pack-sheet-error").existsAsFile());
        }
        // The refused sheet would otherwise still be open when the next case asks for its own.
        sheet->close();
        drain();
    }

    // The pack "User" keeps its name and stays.
    b.renamePackPrompt("User");
    submitPrompt("Mine");
    EXPECT_EQ(prompt()->error, "User keeps its name");
    // Opened while the refused rename sheet is still up; the error expected below can only come
    // from the remove sheet.
    b.removePackPrompt("User");
    submitPrompt({});
    EXPECT_EQ(prompt()->error, "User cannot be removed");
    prompt()->close();
    drain();
    EXPECT_EQ(filesBelow(user.getParentDirectory()), before);

    // A pack name with no legal characters and no folder of its own names
    // the user folder: neither sheet touches it.
    b.removePackPrompt("#");
    submitPrompt({});
    EXPECT_EQ(prompt()->error, "No pack called #");
    b.renamePackPrompt("#");
    // "Everything" is an acceptable name, so only the lookup of the pack "#" can refuse this
    // rename.
    submitPrompt("Everything");
    EXPECT_EQ(prompt()->error, "No pack called #");
    prompt()->close();
    drain();
    EXPECT_EQ(filesBelow(user.getParentDirectory()), before);
    EXPECT_TRUE(plugin::PresetLibrary::trashFolder().findChildFiles(juce::File::findFiles, true).isEmpty());
}

TEST_F(PresetPackSheets, MakeRenameAndRemoveMoveFoldersAndFollowFavourites)
{
    openExchange({"user:Deep/Glass Pad 2", "user:Deep/Sub/Warmth", "factory:Core/Pluck"});
    showOverlay();
    auto& b = browser();
    const auto user = plugin::PresetLibrary::userFolder(false);

    // 31 characters typed: the field holds 30 and the folder takes them.
    const juce::String longName = "abcdefghijklmnopqrstuvwxyz01234";
    // 26 letters and five digits make 31 characters, so the cut drops the final "4".
    const juce::String cut = longName.substring(0, 30);
    openSheet("new", {});
    ASSERT_NE(prompt(), nullptr);
    submitPrompt(longName);
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_TRUE(user.getChildFile(cut).isDirectory());
    EXPECT_EQ(note(), "Made the pack " + cut);
    EXPECT_TRUE(rail().userOpen);
    EXPECT_TRUE(library().userPacks().contains(cut));
    // A longer name given to the sheet directly is cut to 30 legal characters.
    b.newPackPrompt({});
    // Calling onSubmit directly bypasses the field's own limit. The colon goes first, leaving 33
    // characters, and the cut to 30 then ends in "01"; cutting before removing the colon would
    // leave only 29. An empty result means no error.
    EXPECT_EQ(prompt()->onSubmit("Zz:" + longName), juce::String());
    EXPECT_TRUE(user.getChildFile(("Zz" + longName).substring(0, 30)).isDirectory());
    drain();

    // The follow-up receives the typed name.
    juce::String followed;
    b.newPackPrompt([&](const juce::String& name) { followed = name; });
    submitPrompt("  Strings  ");
    // The outer spaces are trimmed before the name is handed on.
    EXPECT_EQ(followed, "Strings");
    EXPECT_TRUE(user.getChildFile("Strings").isDirectory());

    // Rename: the folder moves, favourites, backups and the current preset
    // follow, the rail shows the folder's name.
    auto& processor = editor_->processor();
    // Looks the index up by key every time, because a rename changes keys and can change the order
    // of entries; -1 when no entry has the key.
    const auto rowOf = [&](const juce::String& key) {
        for (int i = 0; i < int(library().entries.size()); ++i)
            if (plugin::PresetLibrary::keyOf(library().entries[size_t(i)]) == key)
                return i;
        return -1;
    };
    for (const char* key : {"user:Deep/Glass Pad 2", "user:Deep/Sub/Warmth"}) {
        ASSERT_GE(rowOf(key), 0);
        library().backUp(library().entries[size_t(rowOf(key))]);
    }
    ASSERT_TRUE(processor.loadPreset(rowOf("user:Deep/Sub/Warmth")));
    // Backup folders are found by preset key, so the old one has to be noted before the rename
    // changes that key.
    const auto oldBackups = plugin::PresetLibrary::backupDirForKey("user:Deep/Sub/Warmth");
    ASSERT_TRUE(oldBackups.isDirectory());
    openSheet("rename", "Deep");
    EXPECT_EQ(prompt()->field.getText(), "Deep");
    // The colon is not legal in a folder name and is dropped, giving "Deep Two".
    submitPrompt("Deep: Two");
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_FALSE(user.getChildFile("Deep").exists());
    EXPECT_EQ(filesBelow(user.getChildFile("Deep Two")),
              juce::StringArray({"Glass Pad 2.vantile", "Sub/Warmth.vantile"}));
    // Both user keys change in place, including the one in the sub-folder; the order and the
    // factory key stay the same.
    EXPECT_EQ(favouritesOnDisk(),
              juce::StringArray({"user:Deep Two/Glass Pad 2", "user:Deep Two/Sub/Warmth", "factory:Core/Pluck"}));
    EXPECT_EQ(b.railKey, "upack:Deep Two");
    EXPECT_EQ(b.rows.size(), 2u);
    // Read again after the rename, then checked by key, since the number alone would not prove it
    // is still the same preset.
    const int warmth = processor.currentProgram.load();
    ASSERT_GE(warmth, 0);
    EXPECT_EQ(plugin::PresetLibrary::keyOf(library().entries[size_t(warmth)]), "user:Deep Two/Sub/Warmth");
    // One backup under each new key, with the old folder gone, shows that the backups were moved
    // rather than copied or lost.
    EXPECT_EQ(library().backupsOf(warmth).size(), 1u);
    EXPECT_EQ(library().backupsOf(rowOf("user:Deep Two/Glass Pad 2")).size(), 1u);
    EXPECT_FALSE(oldBackups.exists());

    // Remove: the pack goes to the recently-deleted area with a record.
    openSheet("remove", "Deep Two");
    EXPECT_EQ(prompt()->message, "The pack and its presets go to Recently deleted.");
    submitPrompt({});
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_FALSE(user.getChildFile("Deep Two").exists());
    EXPECT_EQ(note(), "Removed the pack Deep Two");
    // The selected pack no longer exists, so the rail falls back to "all".
    EXPECT_EQ(b.railKey, "all");
    const auto trash = plugin::PresetLibrary::trashFolder();
    const auto stored = filesBelow(trash);
    EXPECT_EQ(stored.size(), 3); // two presets and index.json
    EXPECT_TRUE(stored.contains("index.json"));
    const auto index = juce::JSON::parse(trash.getChildFile("index.json"));
    // One record covers the whole pack, not one per preset, and its "stored" path leads to the
    // moved folder with its sub-folders intact.
    ASSERT_EQ(index.size(), 1);
    EXPECT_EQ(index[0]["name"].toString(), "Deep Two");
    EXPECT_EQ(index[0]["kind"].toString(), "pack");
    EXPECT_TRUE(juce::File(index[0]["stored"].toString()).getChildFile("Sub/Warmth.vantile").existsAsFile());
    EXPECT_TRUE(user.getChildFile("Notes.vantile").existsAsFile());
}

// A pack folder whose name has no legal characters: rename and remove act on
// that folder alone, never on the user folder that holds every preset.
TEST_F(PresetPackSheets, AnOddlyNamedPackIsItsOwnFolder)
{
    const auto user = plugin::PresetLibrary::userFolder(false);
    // Written before the browser opens, so that the library lists "@" as a pack from the start.
    writeUserPreset("@/Odd.vantile", "Odd", "");
    openExchange();
    showOverlay();
    ASSERT_TRUE(library().userPacks().contains("@"));

    openSheet("remove", "@");
    submitPrompt({});
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_FALSE(user.getChildFile("@").exists());
    // The full listing is compared, so the loss of a preset outside "@" would fail here too.
    EXPECT_EQ(userTree(), juce::StringArray({"Deep/Glass Pad 2.vantile", "Deep/Sub/Warmth.vantile", "Notes.vantile"}));
    EXPECT_EQ(note(), "Removed the pack @");
}

TEST_F(PresetPackSheets, ScreenshotOfTheRailMenu)
{
    openExchange();
    showOverlay();
    rail().reveal("upack:Deep");
    rail().rebuild();
    // The row is revealed beforehand, as in openSheet, which is also where the item texts are
    // checked.
    shootMenu([&] { railPopup("upack:Deep"); }, "rail-menu");
}

} // namespace
} // namespace vtl::test
