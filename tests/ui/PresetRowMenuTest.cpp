/*
 * Drives the browser's right-click menus through real clicks and then checks the files, the
 * library, the notice shown and the records of deleted presets. The usual path is: find a preset
 * by its file, open its row's menu, choose an item, confirm a prompt if there is one, then look
 * the preset up again. That last step is needed because moves, renames, saves and deletes rescan
 * the library and can renumber its entries. Deleted files wait in a trash folder with an
 * index.json beside them, from which the sheet of deleted presets restores them.
 */
#include "plugin/SafeFiles.h"
#include "ui/ExchangeFixture.h"
#include "ui/Pixels.h"
#include "ui/PresetInspectorFixture.h"
#include "ui/Theme.h"
#include "ui/presets/DeletedSheet.h"
#include "ui/presets/PresetRows.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vtl::test {
namespace {

using plugin::PresetLibrary;

class PresetRowMenu : public ExchangeFixture {
protected:
    // One more user preset beside the fixture's: "Deep/Bass.vantile".
    plugin::VantileEditor& openMenus(const juce::StringArray& favourites = {})
    {
        // Written before the editor opens, so the library lists it from the start. The user
        // presets are then Deep/Bass, Deep/Glass Pad 2, Deep/Sub/Warmth and Notes.
        writeUserPreset("Deep/Bass.vantile", "Bass", R"("category": "Bass")");
        auto& editor = openExchange(favourites);
        showOverlay();
        return editor;
    }

    // The library index of the user preset stored at `relative`, or -1.
    int at(const juce::String& relative)
    {
        // Compares files and not names, because a user preset may share its name with a factory
        // one, as "Glass Pad 2" does. User entries follow the factory entries, so the search
        // starts at factoryCount. The result holds until the next rescan.
        const auto file = userFile(relative);
        auto& lib = library();
        for (int i = lib.factoryCount; i < int(lib.entries.size()); ++i)
            if (lib.entries[size_t(i)].file == file)
                return i;
        return -1;
    }
    // The row of a name only a factory preset has.
    int factory(const juce::String& name) { return library().indexOf(name); }

    // Translates a library index into the row the table shows it in. Sorting and filtering make
    // the two differ, and -1 means the preset is not listed.
    int rowOfIndex(int index)
    {
        const auto& rows = browser().rows;
        const auto found = std::find(rows.begin(), rows.end(), index);
        return found == rows.end() ? -1 : int(found - rows.begin());
    }

    // A click on the name cell of a library index's row, through the peer.
    void clickIndex(int index, juce::ModifierKeys mods = {}, int button = juce::ModifierKeys::leftButtonModifier)
    {
        const int row = rowOfIndex(index);
        ASSERT_GE(row, 0) << index;
        browser().selectRow(row); // scrolled into view
        // selectRow has just selected the row, and a Ctrl-click on a selected row would take it
        // out again. Deselecting first lets the click start from an unselected row.
        if (mods.isCtrlDown() || button != juce::ModifierKeys::leftButtonModifier)
            browser().table->deselectRow(row);
        ui.click(*browser().table, cell(rowOfIndex(index), ui::presetui::kColumnName), mods, button);
    }

    // Selects exactly these library indices with Ctrl-clicks.
    void selectIndices(const std::vector<int>& indices)
    {
        // Starts from nothing, then toggles one row per click. An index given twice would end up
        // unselected. No scrolling happens here, so the rows have to be in view.
        browser().table->deselectAllRows();
        for (const int index : indices) {
            const int row = rowOfIndex(index);
            ASSERT_GE(row, 0) << index;
            ui.click(*browser().table, cell(row, ui::presetui::kColumnName), juce::ModifierKeys::ctrlModifier);
        }
    }

    // The menu a right click on the row of `index` opens.
    juce::PopupMenu rowMenu(int index)
    {
        // Menus recorded earlier are dropped, so a size of 1 proves that this click opened exactly
        // one. Unlike clickIndex this does not select the row first, since how a right click
        // treats the selection is part of what is tested. The menu is returned by value and
        // outlives the next clear.
        menus.clear();
        const int row = rowOfIndex(index);
        EXPECT_GE(row, 0) << index;
        ui.click(*browser().table, cell(row, ui::presetui::kColumnName), {}, juce::ModifierKeys::rightButtonModifier);
        drain();
        EXPECT_EQ(menus.size(), 1u);
        // The checks above do not stop the test, and back() on an empty list is undefined, so an
        // empty menu is returned instead.
        if (menus.empty())
            return {};
        EXPECT_EQ(menus.back().target, browser().table.get());
        return menus.back().menu;
    }

    static juce::StringArray trashTree() { return filesBelow(PresetLibrary::trashFolder()); }
    // Everything in the temporary HOME except the settings file.
    juce::StringArray homeTree()
    {
        // Used to compare before and after an action. The settings file is taken out, so saved
        // settings do not count as a change to the user's files.
        auto files = filesBelow(home_.root());
        files.removeString(
            plugin::AppSettings::supportFolder().getChildFile("settings.json").getRelativePathFrom(home_.root()));
        return files;
    }

    // Reads the name stored inside the file, which can differ from the file name and from what the
    // library remembers. A file that does not parse gives a text no expected name equals.
    static juce::String metaName(const juce::File& file)
    {
        Json json;
        if (!PresetLibrary::parseFile(file, json))
            return "<unreadable>";
        return juce::String(json.get("meta").get("name").s());
    }

    // The index.json records as (name, kind, original, stored).
    static std::vector<juce::StringArray> indexRecords()
    {
        std::vector<juce::StringArray> out;
        // Held in a variable for the whole loop, because getArray() returns a pointer into it.
        const auto records = PresetLibrary::readIndex();
        for (const auto& r : *records.getArray())
            out.push_back(
                {r["name"].toString(), r["kind"].toString(), r["original"].toString(), r["stored"].toString()});
        return out;
    }

    // Writes index.json with the given records, each {name, kind, original, stored, time}.
    static void
    writeRecords(const std::vector<std::tuple<juce::String, juce::String, juce::String, juce::String, int64_t>>& list)
    {
        juce::var records = juce::Array<juce::var>();
        for (const auto& [name, kind, original, stored, time] : list) {
            // The var made from this pointer below takes shared ownership, so there is no delete.
            auto* o = new juce::DynamicObject();
            o->setProperty("name", name);
            o->setProperty("kind", kind);
            o->setProperty("original", original);
            o->setProperty("stored", stored);
            // The cast picks one var constructor: int64_t and juce::int64 can be different types
            // of the same size, and the call would then be ambiguous.
            o->setProperty("time", juce::int64(time));
            records.append(juce::var(o));
        }
        ASSERT_TRUE(PresetLibrary::writeIndex(records));
    }

    // Stores a preset file in a new folder of the area; its path.
    static juce::File storeInTrash(const juce::String& folder, const juce::String& name)
    {
        // The same layout a delete leaves behind, one folder per item with the file inside. No
        // record is written, so the sheet does not list it until writeRecords does.
        const auto file = PresetLibrary::trashFolder().getChildFile(folder).getChildFile(name + ".vantile");
        writeBytes(file, presetText(name.toStdString()));
        return file;
    }

    // Null when no sheet is open and also when the open one is of another type, such as a prompt.
    ui::presetui::DeletedSheet* deletedSheet() { return dynamic_cast<ui::presetui::DeletedSheet*>(browser().sheet()); }
    ui::presetui::DeletedSheet& openDeletedSheet()
    {
        // Opens the sheet through the editor's save menu handler. The returned reference is good
        // until the sheet is closed and drain() has run.
        editor_->handleSaveMenu(6);
        auto* sheet = deletedSheet();
        EXPECT_NE(sheet, nullptr);
        return *sheet;
    }
};

// Menus ------------------------------------------------------------------------

TEST_F(PresetRowMenu, RightClicksOpenThePresetOrTheSelectionMenu)
{
    openMenus();
    auto& b = browser();
    // Looked up once, which is enough here: nothing in this test adds, moves or deletes a preset.
    const int notes = at("Notes.vantile"), warmth = at("Deep/Sub/Warmth.vantile"), pluck = factory("Pluck");
    const int ember = factory("Ember");
    // In these lists an entry ending in "/" is a submenu and its items follow with the path in
    // front. Deep has a folder, so it becomes a submenu that starts with the pack itself; User has
    // none and stays a plain item.
    const juce::StringArray moveTree{"Move to/User",     "Move to/Deep/", "Move to/Deep/Deep",  "Move to/Deep/-",
                                     "Move to/Deep/Sub", "Move to/-",     "Move to/New pack..."};
    juce::StringArray userMenu{"Load", "Favourite", "-", "Rename...", "Restore previous version (0)~/", "Move to/"};
    userMenu.addArray(moveTree);
    userMenu.addArray({"Export...", "-", "Delete..."});

    EXPECT_EQ(tree(rowMenu(notes)), userMenu);
    // The row was not selected before: the right click selects it and then opens its menu.
    EXPECT_EQ(selected(), std::vector<int>{notes});
    EXPECT_EQ(tree(rowMenu(pluck)), juce::StringArray({"Load", "Favourite"}));

    // Inside a multiple selection the menu is the selection's; outside it the row's.
    selectIndices({notes, warmth, pluck});
    // Three presets are selected but the counts say 2, because Pluck is a factory preset and can
    // be neither exported nor deleted here.
    juce::StringArray selectionMenu{"Export (2)", "Move to/"};
    selectionMenu.addArray(moveTree);
    selectionMenu.addArray({"Delete (2)...", "-", "Clear selection"});
    EXPECT_EQ(tree(rowMenu(warmth)), selectionMenu);
    EXPECT_EQ(selected().size(), 3u);
    shootMenu(
        [&] {
            ui.click(*b.table, cell(rowOfIndex(warmth), ui::presetui::kColumnName), {},
                     juce::ModifierKeys::rightButtonModifier);
        },
        "selection-menu", "library");
    // Ember is outside the selection, so the click replaces the three selected rows with this one
    // and the menu is a single preset's.
    EXPECT_EQ(tree(rowMenu(ember)), juce::StringArray({"Load", "Favourite"}));
    EXPECT_EQ(selected(), std::vector<int>{ember});

    // Factory presets alone: nothing of the user's to act on.
    selectIndices({pluck, ember});
    // With nothing to act on, the items stay in the menu with a count of 0 and the "~" mark, and
    // "Clear selection" still works.
    juce::StringArray factoryMenu{"Export (0)~", "Move to~/"};
    factoryMenu.addArray(moveTree);
    factoryMenu.addArray({"Delete (0)...~", "-", "Clear selection"});
    const auto menu = rowMenu(pluck);
    EXPECT_EQ(tree(menu), factoryMenu);
    ASSERT_TRUE(choose(menu, {"Clear selection"}));
    EXPECT_TRUE(selected().empty());

    // Favourite from the menu, and its label afterwards.
    ASSERT_TRUE(choose(rowMenu(notes), {"Favourite"}));
    // The key of a preset directly in the user folder still carries a pack name, "User". The
    // choice is in the settings file right after the click.
    EXPECT_EQ(favouritesOnDisk(), juce::StringArray({"user:User/Notes"}));
    EXPECT_EQ(texts(rowMenu(notes))[1], "Remove favourite");
    shootMenu(
        [&] {
            ui.click(*b.table, cell(rowOfIndex(notes), ui::presetui::kColumnName), {},
                     juce::ModifierKeys::rightButtonModifier);
        },
        "row-menu", "library");

    // Load closes the overlay; a Ctrl-click (the command key here) opens nothing.
    menus.clear();
    clickIndex(pluck, juce::ModifierKeys::ctrlModifier);
    drain();
    EXPECT_TRUE(menus.empty());
    ASSERT_TRUE(choose(rowMenu(pluck), {"Load"}));
    EXPECT_EQ(editor_->processor().model().name(), "Pluck");
    EXPECT_FALSE(overlayOpen());
}

TEST_F(PresetRowMenu, BackupItemsReadAsTheirTimeAndRestoreThroughACopy)
{
    openMenus();
    const int notes = at("Notes.vantile");
    const auto backups = PresetLibrary::backupDirFor(library().entries[size_t(notes)]);
    const auto backup = backups.getChildFile("2024-05-01 142233 2.vantile");
    writeBytes(backups.getChildFile("2024-05-01 142233.vantile"), presetText("Notes"));
    // Both name and comment differ from the preset's. After restoring, the comment proves that the
    // backup's content arrived, and the name that the preset kept its own.
    writeBytes(backup, presetText("Old Notes", -1, R"("comment": "from May")"));
    writeBytes(backups.getChildFile("2023-01-02 030405.vantile"), presetText("Notes"));
    writeBytes(backups.getChildFile("short.vantile"), presetText("Notes"));

    const auto menu = rowMenu(notes);
    // The label comes from the file name: "2024-05-01 142233" reads as 14:22, without the seconds,
    // and an added " 2" is not shown. A name that is no time, like "short", appears as it is. The
    // entries run from the highest file name to the lowest.
    const juce::StringArray labels{"Restore previous version (4)/", "Restore previous version (4)/Saved short",
                                   "Restore previous version (4)/Saved 2024-05-01  14:22",
                                   "Restore previous version (4)/Saved 2024-05-01  14:22",
                                   "Restore previous version (4)/Saved 2023-01-02  03:04"};
    auto all = tree(menu);
    // Cuts the submenu out of the whole tree: first what stands before it goes, then what follows
    // its five lines.
    const int first = all.indexOf(labels[0]);
    ASSERT_GE(first, 0) << all.joinIntoString("|");
    all.removeRange(0, first);
    all.removeRange(labels.size(), all.size());
    EXPECT_EQ(all, labels) << all.joinIntoString("|");

    // Of two equal labels the path finds the second: the backup with " 2".
    const auto current = readBytes(userFile("Notes.vantile"));
    ASSERT_TRUE(choose(menu, {"Restore previous version (4)", "Saved 2024-05-01  14:22"}));
    EXPECT_EQ(note(), "Restored an earlier version (the one it replaced is kept too)");
    const auto restored = userFile("Notes.vantile");
    EXPECT_EQ(metaName(restored), "Notes"); // the preset keeps its name
    EXPECT_EQ(readPreset(restored)["meta"]["comment"].toString(), "from May");
    // The chosen backup is copied and stays in place, and the temporary copy used on the way is
    // gone.
    EXPECT_TRUE(backup.existsAsFile());
    EXPECT_FALSE(backups.getChildFile("restoring.tmp").exists());
    // The replaced version is a fifth backup, byte for byte.
    const auto now = library().backupsOf(at("Notes.vantile"));
    ASSERT_EQ(now.size(), 5u);
    // Counted over the five backups: exactly one may equal the replaced version, so it was neither
    // lost nor stored twice.
    int same = 0;
    for (const auto& f : now)
        same += readBytes(f) == current ? 1 : 0;
    EXPECT_EQ(same, 1);
}

// Moving -----------------------------------------------------------------------

TEST_F(PresetRowMenu, MovesKeepFilesWholeAndNamesFree)
{
    // The first favourite belongs to a preset moved below and has to change with it. The second
    // has nothing to do with the moves and has to come through as it is.
    openMenus({"user:Deep/Sub/Warmth", "factory:Core/Pluck"});
    auto& b = browser();
    writeUserPreset("Deep/Notes.vantile", "Notes", "");
    ASSERT_TRUE(userFile("@").createDirectory().wasOk());
    // The new file and folder were made behind the editor's back. The library has to scan again
    // before the table can list them and the menu can offer "@".
    library().rescan();
    b.refresh(false);

    // The cases run in this order and build on each other: "Deep/Notes 2.vantile", made by the
    // second, is what the third moves.
    const struct {
        const char* label;
        juce::String from;     // the preset selected
        juce::StringArray how; // a menu path of its row menu, or {pack, folder} for a direct call
        bool direct;
        juce::String to;   // where its file is afterwards
        juce::String name; // its name in the file afterwards
        juce::String notice;
    } cases[] = {
        {"its own place",
         "Notes.vantile",
         {"Move to", "User"},
         false,
         "Notes.vantile",
         "Notes",
         "Moved 1 preset to User"},
        {"a pack holding the name",
         "Notes.vantile",
         {"Move to", "Deep", "Deep"},
         false,
         "Deep/Notes 2.vantile",
         "Notes 2",
         "Moved 1 preset to Deep"},
        {"a pack folder @",
         "Deep/Notes 2.vantile",
         {"Move to", "@"},
         false,
         "@/Notes 2.vantile",
         "Notes 2",
         "Moved 1 preset to @"},
        {"a folder",
         "Deep/Bass.vantile",
         {"Move to", "Deep", "Sub"},
         false,
         "Deep/Sub/Bass.vantile",
         "Bass",
         "Moved 1 preset to Deep / Sub"},
        {"an empty pack name",
         "Deep/Sub/Warmth.vantile",
         {"", ""},
         true,
         "Warmth.vantile",
         "Warmth",
         "Moved 1 preset to User"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Looked up anew for each case, because the move before it may have renumbered the
        // entries.
        const int index = at(c.from);
        ASSERT_GE(index, 0);
        const auto bytes = readBytes(userFile(c.from));
        const auto time = userFile(c.from).getLastModificationTime();
        // The menu has no item with an empty pack name, so this case selects the row and calls the
        // move itself. An empty pack means the user folder.
        if (c.direct) {
            b.selectRow(rowOfIndex(index));
            b.moveSelectedTo(c.how[0], c.how[1]);
        } else {
            ASSERT_TRUE(choose(rowMenu(index), c.how));
        }
        EXPECT_EQ(note(), c.notice);
        const int moved = at(c.to);
        ASSERT_GE(moved, 0);
        // The name is checked in the library and in the file. Moving Notes into Deep, where a
        // Notes exists, has to give "Notes 2" in both.
        EXPECT_EQ(nameOf(moved), c.name);
        EXPECT_EQ(metaName(userFile(c.to)), c.name);
        if (c.to != c.from) {
            EXPECT_FALSE(userFile(c.from).exists());
        } else {
            // A move to where the file already is reports success but does not write it: the time
            // of change is the same.
            EXPECT_EQ(userFile(c.to).getLastModificationTime(), time);
        }
        // The file moved whole; only a name that had to change was rewritten.
        if (c.name == userFile(c.from).getFileNameWithoutExtension()) {
            EXPECT_EQ(readBytes(userFile(c.to)), bytes);
        }
    }
    EXPECT_EQ(userTree(),
              juce::StringArray({"@/Notes 2.vantile", "Deep/Glass Pad 2.vantile", "Deep/Notes.vantile",
                                 "Deep/Sub/Bass.vantile", "Warmth.vantile"}))
        << userTree().joinIntoString("|");
    // The preset left the pack Deep, so the rescanned entry has to name its new pack as well.
    EXPECT_EQ(library().entries[size_t(at("Warmth.vantile"))].pack, "User");
    // The favourite followed the moved preset into settings.json.
    EXPECT_EQ(favouritesOnDisk(), juce::StringArray({"user:User/Warmth", "factory:Core/Pluck"}));

    // Factory presets stay.
    const auto before = homeTree();
    b.selectRow(rowOfIndex(factory("Pluck")));
    b.moveSelectedTo("Deep", "");
    EXPECT_EQ(note(), "Factory presets stay in their pack: use Save as to make your own copy");
    EXPECT_EQ(homeTree(), before);
}

TEST_F(PresetRowMenu, SelectionsMoveByKeyAndTheInspectorAndRailMoveToo)
{
    openMenus();
    auto& b = browser();
    // Several at once: each is found again by key after the rescans of the others.
    selectIndices({at("Notes.vantile"), at("Deep/Bass.vantile"), factory("Pluck"), at("Deep/Sub/Warmth.vantile")});
    ASSERT_TRUE(choose(rowMenu(at("Notes.vantile")), {"Move to", "Deep", "Sub"}));
    // Four are selected and three move: Pluck is a factory preset and is passed over without an
    // error.
    EXPECT_EQ(note(), "Moved 3 presets to Deep / Sub");
    EXPECT_EQ(userTree(),
              juce::StringArray({"Deep/Glass Pad 2.vantile", "Deep/Sub/Bass.vantile", "Deep/Sub/Notes.vantile",
                                 "Deep/Sub/Warmth.vantile"}));

    // A notes edit still waiting for its timer goes with the preset it was typed for.
    clickIndex(at("Deep/Sub/Notes.vantile"));
    // The second argument sends the change notification, as typing would. The text is not on disk
    // yet when the move starts, so it has to be written before the file gets its new path.
    b.inspector->notes.setText("Typed just now", true);
    ASSERT_TRUE(choose(rowMenu(at("Deep/Sub/Notes.vantile")), {"Move to", "Deep", "Deep"}));
    EXPECT_EQ(readPreset(userFile("Deep/Notes.vantile"))["meta"]["comment"].toString(), "Typed just now");
    // Moves it back, because the selection below expects Notes in Deep/Sub again.
    ASSERT_TRUE(choose(rowMenu(at("Deep/Notes.vantile")), {"Move to", "Deep", "Sub"}));

    // The inspector's Move button and pack link open the move menu alone.
    selectIndices({at("Deep/Sub/Notes.vantile"), at("Deep/Sub/Bass.vantile")});
    menus.clear();
    clickButton(b.inspector->moveButton);
    drain();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus.back().target, b.inspector.get());
    // This menu is the move menu itself and not a submenu, so the path starts at the pack.
    ASSERT_TRUE(choose(menus.back().menu, {"User"}));
    EXPECT_EQ(note(), "Moved 2 presets to User");
    EXPECT_EQ(
        userTree(),
        juce::StringArray({"Bass.vantile", "Deep/Glass Pad 2.vantile", "Deep/Sub/Warmth.vantile", "Notes.vantile"}));

    clickIndex(at("Notes.vantile"));
    menus.clear();
    clickButton(b.inspector->link);
    drain();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(tree(menus.back().menu),
              juce::StringArray({"User", "Deep/", "Deep/Deep", "Deep/-", "Deep/Sub", "-", "New pack..."}));
    // "New pack..." makes the pack, then moves the selection into it.
    ASSERT_TRUE(choose(menus.back().menu, {"New pack..."}));
    submitPrompt("Travel");
    EXPECT_EQ(note(), "Moved 1 preset to Travel");
    EXPECT_TRUE(userFile("Travel/Notes.vantile").existsAsFile());

    // Rows dragged from the table and dropped on a rail folder.
    clickIndex(at("Bass.vantile"));
    auto& r = rail();
    // The folder row exists only while its parents are open, so they are opened and the rows
    // rebuilt before the search.
    r.reveal("upack:Deep/folder:Sub");
    r.rebuild();
    int railRow = -1;
    for (size_t i = 0; i < r.railRows.size(); ++i)
        if (r.railRows[i].key == "upack:Deep/folder:Sub")
            railRow = int(i);
    ASSERT_GE(railRow, 0);
    r.viewport.setViewPosition(0, 0);
    // The gesture takes points of the table, so the middle of the rail row is converted into the
    // table's coordinates. It lies outside the table's own area.
    const auto target = b.table->getLocalPoint(
        &r.body, juce::Point<float>(60.0f, float(ui::presetui::Rail::kRowHeight * railRow + 16)));
    // A row scrolled out of view could not receive the drop. This reports it here instead of as a
    // missing file further down.
    ASSERT_TRUE(r.viewport.getScreenBounds().contains(b.table->localPointToGlobal(target.toInt())));
    const auto from = cell(rowOfIndex(at("Bass.vantile")), ui::presetui::kColumnName);
    std::vector<juce::Point<float>> path;
    // Thirteen points in equal steps, from the name cell at k = 0 to the rail row at k = 12. The
    // points between let the drag start and pass over the window as a hand would.
    for (int k = 0; k <= 12; ++k)
        path.push_back(from + (target - from) * (float(k) / 12.0f));
    ui.gesture(*b.table, path, 240);
    drain();
    EXPECT_EQ(note(), "Moved 1 preset to Deep / Sub");
    EXPECT_TRUE(userFile("Deep/Sub/Bass.vantile").existsAsFile());
    EXPECT_FALSE(userFile("Bass.vantile").exists());
}

// Renaming ---------------------------------------------------------------------

TEST_F(PresetRowMenu, RenamesCheckNamesAndWriteThemIntoTheFile)
{
    openMenus({"user:Deep/Glass Pad 2"});
    auto& b = browser();
    auto& processor = editor_->processor();
    // Makes Notes the current preset, so the renames further down also have to change the name the
    // processor holds.
    ASSERT_TRUE(processor.loadPreset(at("Notes.vantile")));

    // The cases run in order: Notes becomes NOTES, which then becomes Night Notes. "Bass" is taken
    // because Deep already holds one. "  Glass: Pad  " loses its outer spaces, and its colon is
    // left out of the file name but kept in the name inside the file.
    const struct {
        const char* label;
        juce::String file; // the preset renamed
        juce::String typed;
        juce::String error; // empty: renamed
        juce::String to;    // its file afterwards
        juce::String name;  // its name in the file
    } cases[] = {
        {"taken", "Deep/Glass Pad 2.vantile", "Bass", "There is already a preset called Bass here", "", ""},
        {"illegal only", "Deep/Glass Pad 2.vantile", "<>?*", "A preset needs a name", "", ""},
        {"blank", "Deep/Glass Pad 2.vantile", "   ", "A preset needs a name", "", ""},
        {"new name", "Deep/Glass Pad 2.vantile", "  Glass: Pad  ", "", "Deep/Glass Pad.vantile", "Glass: Pad"},
        {"letter case only", "Notes.vantile", "NOTES", "", "NOTES.vantile", "NOTES"},
        {"the current preset", "NOTES.vantile", "Night Notes", "", "Night Notes.vantile", "Night Notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = homeTree();
        const int index = at(c.file);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(choose(rowMenu(index), {"Rename..."}));
        auto* sheet = prompt();
        ASSERT_NE(sheet, nullptr);
        // The menu was opened on this preset, and the prompt starts with its present name.
        EXPECT_EQ(b.focusIndex, index);
        EXPECT_EQ(sheet->field.getText(), nameOf(index));
        submitPrompt(c.typed);
        if (c.error.isNotEmpty()) {
            // After a refused name the very same sheet is still open with the error in it. It has
            // to be closed here, or the next case would start with it in the way.
            ASSERT_EQ(prompt(), sheet);
            EXPECT_EQ(sheet->error, c.error);
            EXPECT_EQ(homeTree(), before);
            if (juce::String(c.label) == "taken") {
                EXPECT_TRUE(saveShot(editor_->canvas(), "library", "rename-error").existsAsFile());
            }
            sheet->close();
            drain();
            continue;
        }
        EXPECT_EQ(prompt(), nullptr); // closed and destroyed
        EXPECT_FALSE(userFile(c.file).exists());
        ASSERT_GE(at(c.to), 0);
        EXPECT_EQ(metaName(userFile(c.to)), c.name);
        EXPECT_EQ(nameOf(at(c.to)), c.name);
    }
    EXPECT_EQ(userTree(),
              juce::StringArray(
                  {"Deep/Bass.vantile", "Deep/Glass Pad.vantile", "Deep/Sub/Warmth.vantile", "Night Notes.vantile"}));
    // On Linux the letter case is part of the name: NOTES was a new file name.
    EXPECT_EQ(processor.model().name(), "Night Notes");
    // The favourite follows the rename. Its key is built from the file name, so the colon of
    // "Glass: Pad" is missing here too.
    EXPECT_EQ(favouritesOnDisk(), juce::StringArray({"user:Deep/Glass Pad"}));

    // The inspector's title opens the same sheet for the focused preset.
    clickIndex(at("Deep/Bass.vantile"));
    auto& insp = *b.inspector;
    ui.click(insp.body, insp.titleArea.getCentre().toFloat());
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->field.getText(), "Bass");
    submitPrompt("Sub Bass");
    EXPECT_TRUE(userFile("Deep/Sub Bass.vantile").existsAsFile());
    EXPECT_EQ(metaName(userFile("Deep/Sub Bass.vantile")), "Sub Bass");
}

// Deleting and restoring -------------------------------------------------------

TEST_F(PresetRowMenu, DeletesGoToTheAreaAndComeBackBesideTheirNames)
{
    openMenus();
    auto& b = browser();
    const auto trash = PresetLibrary::trashFolder();
    const auto notesFile = userFile("Notes.vantile");
    const auto notesBytes = readBytes(notesFile);

    ASSERT_TRUE(choose(rowMenu(at("Notes.vantile")), {"Delete..."}));
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->message, "It goes to Recently deleted in the + menu.");
    // Confirms without a text. Up to here the prompt is open and nothing has been asked of the
    // files yet.
    submitPrompt({});
    EXPECT_EQ(note(), "Deleted Notes (Recently deleted brings it back)");
    EXPECT_FALSE(notesFile.exists());
    const auto stored = trashTree();
    ASSERT_EQ(stored.size(), 2) << stored.joinIntoString("|");
    // The folder's name consists of hex digits, all of which sort before the "i" of index.json, so
    // the stored preset comes first.
    EXPECT_EQ(stored[1], "index.json");
    const auto holder = stored[0].upToFirstOccurrenceOf("/", false, false);
    EXPECT_EQ(holder.length(), 32);
    EXPECT_TRUE(holder.containsOnly("0123456789abcdef"));
    EXPECT_EQ(stored[0], holder + "/Notes.vantile");
    EXPECT_EQ(readBytes(trash.getChildFile(stored[0])), notesBytes);
    const auto records = indexRecords();
    ASSERT_EQ(records.size(), 1u);
    // A record holds the name, the kind, the full path the file came from and the full path it is
    // stored at. Restoring relies on both paths.
    juce::StringArray record{"Notes", "preset"};
    record.add(notesFile.getFullPathName());
    record.add(trash.getChildFile(stored[0]).getFullPathName());
    EXPECT_EQ(records[0], record);

    // Restored while the name is taken: beside it, under the next free name.
    writeUserPreset("Notes.vantile", "Notes", R"("comment": "new")");
    auto& sheet = openDeletedSheet();
    ASSERT_EQ(sheet.rows.size(), 1u);
    EXPECT_EQ(sheet.rows[0].name, "Notes");
    EXPECT_EQ(sheet.rows[0].kind, "Preset");
    EXPECT_EQ(sheet.rows[0].when, "just now");
    ui.click(*sheet.restoreButtons[0], sheet.restoreButtons[0]->getLocalBounds().toFloat().getCentre());
    drain();
    EXPECT_EQ(note(), "Put Notes back");
    // The free name goes into the file as well, so the list and the file name agree. The newer
    // Notes keeps its place and its content.
    EXPECT_EQ(metaName(userFile("Notes 2.vantile")), "Notes 2");
    EXPECT_EQ(readPreset(userFile("Notes 2.vantile"))["params"].size(), 0);
    EXPECT_EQ(readPreset(userFile("Notes.vantile"))["meta"]["comment"].toString(), "new");
    // The stored file has left the area and its record is gone; the index itself stays, now empty.
    EXPECT_EQ(trashTree(), juce::StringArray({"index.json"}));
    EXPECT_TRUE(indexRecords().empty());
    EXPECT_EQ(deletedSheet(), &sheet); // still open, now empty
    EXPECT_TRUE(sheet.rows.empty());
    EXPECT_EQ(sheet.cardHeight(), 200);
    EXPECT_GE(at("Notes 2.vantile"), 0);
    EXPECT_GE(rowOfIndex(at("Notes 2.vantile")), 0); // the browser shows it
    // After this the reference is dead, which is why the next deletes do not touch the sheet.
    sheet.close();
    drain();

    // Several at once: only those that went count.
    selectIndices(
        {at("Deep/Glass Pad 2.vantile"), at("Deep/Sub/Warmth.vantile"), at("Deep/Bass.vantile"), factory("Pluck")});
    // Counts three of the four selected, since a factory preset cannot be deleted.
    ASSERT_TRUE(choose(rowMenu(at("Deep/Bass.vantile")), {"Delete (3)..."}));
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->message, "They go to Recently deleted in the + menu.");
    // Removed after the prompt counted it. The delete of this one fails, so the notice says 2 and
    // the index gains two records, not three.
    ASSERT_TRUE(userFile("Deep/Sub/Warmth.vantile").deleteFile()); // gone meanwhile
    submitPrompt({});
    EXPECT_EQ(note(), "Deleted 2 presets (Recently deleted brings them back)");
    EXPECT_EQ(userTree(), juce::StringArray({"Notes 2.vantile", "Notes.vantile"}));
    EXPECT_EQ(indexRecords().size(), 2u);
    // Notes and Notes 2 are left beside the factory presets. Warmth is gone from the table too,
    // although it did not go through the delete.
    EXPECT_EQ(b.getNumRows(), library().factoryCount + 2);
}

TEST_F(PresetRowMenu, ARemovedPackComesBackBesideANewOneOfItsName)
{
    openMenus();
    browser().removePackPrompt("Deep");
    submitPrompt({});
    ASSERT_EQ(userTree(), juce::StringArray({"Notes.vantile"}));
    // An empty folder is enough to take the name, so the restored pack has to become "Deep 2".
    ASSERT_TRUE(userFile("Deep").createDirectory().wasOk());

    auto& sheet = openDeletedSheet();
    // A removed pack is one record, however many presets it holds.
    ASSERT_EQ(sheet.rows.size(), 1u);
    EXPECT_EQ(sheet.rows[0].kind, "Pack");
    ui.click(*sheet.restoreButtons[0], sheet.restoreButtons[0]->getLocalBounds().toFloat().getCentre());
    drain();
    EXPECT_EQ(note(), "Put Deep back");
    EXPECT_EQ(userTree(),
              juce::StringArray(
                  {"Deep 2/Bass.vantile", "Deep 2/Glass Pad 2.vantile", "Deep 2/Sub/Warmth.vantile", "Notes.vantile"}));
    // Just the pack's folder got a new name; the presets inside keep theirs.
    EXPECT_EQ(metaName(userFile("Deep 2/Bass.vantile")), "Bass");
    EXPECT_EQ(trashTree(), juce::StringArray({"index.json"}));
    EXPECT_EQ(library().userPacks(), juce::StringArray({"User", "Deep", "Deep 2"}));
}

TEST_F(PresetRowMenu, ADeleteSheetDeletesThePresetItNamedAfterARescan)
{
    openMenus();
    auto& processor = editor_->processor();
    ASSERT_TRUE(choose(rowMenu(at("Notes.vantile")), {"Delete..."}));
    ASSERT_NE(prompt(), nullptr);
    // A save meanwhile adds a file before it and renumbers the library.
    const int before = at("Notes.vantile");
    ASSERT_TRUE(processor.savePreset("Aaa").isEmpty());
    // Without this shift the test would prove nothing, because the old index would still point at
    // Notes.
    ASSERT_NE(at("Notes.vantile"), before);
    submitPrompt({});
    EXPECT_EQ(
        userTree(),
        juce::StringArray({"Aaa.vantile", "Deep/Bass.vantile", "Deep/Glass Pad 2.vantile", "Deep/Sub/Warmth.vantile"}));
    ASSERT_EQ(indexRecords().size(), 1u);
    // The record names the preset the prompt asked about, and Aaa, which had shifted the numbers,
    // is still there.
    EXPECT_EQ(indexRecords()[0][0], "Notes");
}

TEST_F(PresetRowMenu, AHostileIndexMovesAndDeletesNothing)
{
    openMenus();
    const auto trash = PresetLibrary::trashFolder();
    const auto user = PresetLibrary::userFolder(false);
    const auto root = home_.root();
    const auto outside = root.getChildFile("outside");
    // Two files outside both the user folder and the trash folder, which the paths and links below
    // lead to. None of them may move.
    writeBytes(outside.getChildFile("Secret.vantile"), presetText("Secret"));
    writeBytes(outside.getChildFile("x/Secret.vantile"), presetText("Secret"));
    writeBytes(trash.getChildFile("Loose.vantile"), presetText("Loose"));
    // A properly stored preset. The cases that use it can fail for one reason, the place it is to
    // be put back to.
    const auto good = storeInTrash("0123456789abcdef0123456789abcdef", "Kept");
    ASSERT_TRUE(trash.getChildFile("ffffffffffffffffffffffffffffffff").createDirectory().wasOk());
    // The link is created at the path given as the argument and points to the file the call is
    // made on.
    ASSERT_TRUE(outside.getChildFile("Secret.vantile")
                    .createSymbolicLink(trash.getChildFile("ffffffffffffffffffffffffffffffff/Link.vantile"), true));
    // Here the holder folder itself is the link. The path of a file in it reads as if it lay in
    // the area, while the file is in "outside/x".
    ASSERT_TRUE(
        outside.getChildFile("x").createSymbolicLink(trash.getChildFile("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"), true));
    // The same on the way back: "Away" looks like a folder of the user's, but what is written into
    // it would land outside.
    ASSERT_TRUE(outside.createSymbolicLink(user.getChildFile("Away"), true));
    const auto storedGood = good.getFullPathName();

    // The paths in each case decide the outcome: the stored place, the former place or a link on
    // the way to one of them is not acceptable. A relative path is refused because it names no
    // definite folder.
    const struct {
        const char* label;
        juce::String kind, original, stored;
    } cases[] = {
        {"stored outside the area", "preset", user.getChildFile("Secret.vantile").getFullPathName(),
         outside.getChildFile("Secret.vantile").getFullPathName()},
        {"stored directly in the area", "preset", user.getChildFile("Loose.vantile").getFullPathName(),
         trash.getChildFile("Loose.vantile").getFullPathName()},
        {"the area itself as a pack", "pack", user.getChildFile("All").getFullPathName(), trash.getFullPathName()},
        {"former place outside the user folder", "preset", outside.getChildFile("Kept.vantile").getFullPathName(),
         storedGood},
        {"former place the user folder itself", "pack", user.getFullPathName(), storedGood},
        {"former place through a link out", "preset", user.getChildFile("Away/Kept.vantile").getFullPathName(),
         storedGood},
        {"a stored link leading out", "preset", user.getChildFile("Link.vantile").getFullPathName(),
         trash.getChildFile("ffffffffffffffffffffffffffffffff/Link.vantile").getFullPathName()},
        {"a holder linked out", "preset", user.getChildFile("Secret.vantile").getFullPathName(),
         trash.getChildFile("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee/Secret.vantile").getFullPathName()},
        {"a relative path", "preset", "Kept.vantile", storedGood},
    };
    const int64_t now = juce::Time::currentTimeMillis();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The index holds the same record that is passed in below, so the refusal cannot come from
        // a record that is missing.
        writeRecords({{"Victim", c.kind, c.original, c.stored, now}});
        // Taken after the index is written. Both the list of files and the bytes of the index have
        // to be the same after each attempt.
        const auto tree = filesBelow(root);
        const auto index = readBytes(PresetLibrary::indexFile());
        PresetLibrary::Deleted record{"Victim", c.kind, c.original, c.stored, now};
        EXPECT_EQ(ui::presetui::restoreDeleted(library(), record), "Could not restore Victim");
        EXPECT_EQ(filesBelow(root), tree);
        EXPECT_EQ(readBytes(PresetLibrary::indexFile()), index);

        // Through the sheet, where the library lists the record at all.
        auto& sheet = openDeletedSheet();
        // The library may leave such a record out of its list. Then there is no row to click, and
        // that is fine too.
        if (!sheet.rows.empty()) {
            ui.click(*sheet.restoreButtons[0], sheet.restoreButtons[0]->getLocalBounds().toFloat().getCentre());
            drain();
            EXPECT_EQ(note(), "Could not restore Victim");
            EXPECT_EQ(filesBelow(root), tree);
            EXPECT_EQ(readBytes(PresetLibrary::indexFile()), index);
        }
        sheet.close();
        drain();
    }
}

// The sheet ----------------------------------------------------------------------

TEST_F(PresetRowMenu, TheSheetListsTheNewestFortyWithTheirAges)
{
    openMenus();
    const auto user = PresetLibrary::userFolder(false);
    int64_t now = 0;
    // Stores a file and returns its record with the negative age as its time. timed() adds the
    // clock to it later: 20 s of age is -20000 here and becomes now - 20000.
    const auto record = [&](const juce::String& name, int64_t ageMs) {
        const auto stored = storeInTrash(juce::Uuid().toString(), name);
        return std::make_tuple(name, juce::String("preset"), user.getChildFile(name + ".vantile").getFullPathName(),
                               stored.getFullPathName(), -ageMs);
    };
    // Timed from just before the sheet reads them.
    const auto timed = [&](auto list) {
        // Read once for the whole list and kept in now, so storing many files first does not make
        // the entries older, and the checks below can use the same moment.
        now = juce::Time::currentTimeMillis();
        for (auto& r : list)
            std::get<4>(r) += now;
        writeRecords(list);
    };
    const int64_t s = 1000, min = 60 * s, h = 60 * min, d = 24 * h;
    // Given out of order, so the order in the sheet has to come from the times.
    timed(std::vector{record("Eight days", 8 * d), record("Seconds", 20 * s), record("Three days", 3 * d),
                      record("Ninety minutes", 90 * min), record("Day and a half", 36 * h)});
    {
        auto& sheet = openDeletedSheet();
        juce::StringArray names, whens;
        for (const auto& r : sheet.rows) {
            names.add(r.name);
            whens.add(r.when);
        }
        EXPECT_EQ(names,
                  juce::StringArray({"Seconds", "Ninety minutes", "Day and a half", "Three days", "Eight days"}));
        // Ages are rounded down: 90 minutes read as "1 h ago" and 36 hours as "1 day ago". After
        // eight days the date is shown instead.
        juce::StringArray ages{"just now", "1 h ago", "1 day ago", "3 days ago"};
        ages.add(juce::Time(now - 8 * d).formatted("%Y-%m-%d"));
        EXPECT_EQ(whens, ages);
        // 52 for each of the five rows and 128 for the rest of the card, 388 in total.
        EXPECT_EQ(sheet.cardHeight(), 52 * 5 + 128);
        EXPECT_EQ(sheet.card().getHeight(), 52 * 5 + 128);
        EXPECT_TRUE(saveShot(editor_->canvas(), "library", "recently-deleted").existsAsFile());
        // Each row ends in a hairline over the card, and nothing is drawn just above it.
        const auto image = render(sheet);
        const auto& t = ui::theme();
        // The card's own colour, worked out from the theme: 30 percent of the way from shade to
        // base.
        const auto card = t.shade.interpolatedWith(t.base, 0.3f);
        const auto c = sheet.content();
        const int x = c.getCentreX();
        for (int k = 0; k < 5; ++k) {
            // The last pixel line of row k: the rows start 36 below the content's top and are 52
            // high, so the lines are at 87, 139, 191, 243 and 295 from there.
            const int line = c.getY() + 36 + 52 * k + 51;
            EXPECT_TRUE(near(image.getPixelAt(x, line), card.overlaidWith(t.inkAlt.withAlpha(juce::uint8(0x2e))))) << k;
            // The pixel above has the bare card colour, so the line is one pixel thick and the row
            // has no background of its own.
            EXPECT_TRUE(near(image.getPixelAt(x, line - 1), card)) << k;
        }
        sheet.close();
        drain();
    }
    // The step from "just now" to minutes lies between 59 and 60 seconds. A time in the future, as
    // after a change of the clock, also reads as "just now".
    EXPECT_EQ(ui::presetui::ageText(now, now - 59 * s), "just now");
    EXPECT_EQ(ui::presetui::ageText(now, now - 60 * s), "1 min ago");
    EXPECT_EQ(ui::presetui::ageText(now, now + 5 * s), "just now");

    // Heights by row count, and at most forty rows.
    const struct {
        // The height is 52 per row plus 128, kept between 200 and 820: one row would give 180 and
        // fourteen 856. At 820 there is room for 13 whole rows, since 692 / 52 is 13.3. Of 41
        // records, 40 are listed.
        int records, rows, height, buttonsShown;
    } cases[] = {{0, 0, 200, 0}, {1, 1, 200, 1}, {14, 14, 820, 13}, {41, 40, 820, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        // Clears the files and the index of the case before, or they would pile up from case to
        // case.
        PresetLibrary::trashFolder().deleteRecursively();
        std::vector<std::tuple<juce::String, juce::String, juce::String, juce::String, int64_t>> list;
        // Each record is a minute older than the one before it, so P0 is the newest, and P40 is
        // the one that drops out of 41.
        for (int k = 0; k < c.records; ++k)
            list.push_back(record("P" + juce::String(k), int64_t(k) * min));
        timed(list);
        auto& sheet = openDeletedSheet();
        EXPECT_EQ(int(sheet.rows.size()), c.rows);
        EXPECT_EQ(int(sheet.restoreButtons.size()), c.rows);
        EXPECT_EQ(sheet.cardHeight(), c.height);
        int shown = 0;
        // There is a button for each listed row, but those of rows that do not fit into the view
        // are hidden.
        for (const auto& button : sheet.restoreButtons)
            shown += button->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, c.buttonsShown);
        if (c.rows > 0) {
            EXPECT_EQ(sheet.rows.front().name, "P0"); // newest first
        }
        sheet.close();
        drain();
    }
}

} // namespace
} // namespace vtl::test
