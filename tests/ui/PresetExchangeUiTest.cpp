/*
 * Drives import and export of presets through the browser, from dropped files, buttons and menus
 * to the files on disk and the note shown afterwards. The fixture answers in place of the file
 * chooser: a test sets answer, triggers the action, calls drain() where work is still pending, and
 * then reads requests, menus, note() and the folders. Archives to import are written with JUCE,
 * while exported ones are listed by Python, so a second zip reader has to understand them. User
 * presets can be exported, factory presets cannot.
 */
#include "common/Python.h"
#include "plugin/SafeFiles.h"
#include "ui/ExchangeFixture.h"
#include "ui/presets/Inspector.h"
#include "ui/presets/PresetRows.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

using Flags = juce::FileBrowserComponent::FileChooserFlags;

// Writes a zip archive of (stored path, text) entries.
void writeZip(const juce::File& file, const std::vector<std::pair<juce::String, std::string>>& entries)
{
    // The builder takes ownership of the streams and reads them only in writeToStream(); the true
    // flag gives each stream its own copy of the text.
    juce::ZipFile::Builder builder;
    for (const auto& [path, text] : entries)
        builder.addEntry(new juce::MemoryInputStream(text.data(), text.size(), true), 6, path, juce::Time());
    // FileOutputStream appends to a file that exists, so an older archive has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    // A failed ASSERT returns from this helper alone; the calling test goes on, with a missing or
    // incomplete archive.
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(builder.writeToStream(out, nullptr));
}

// The entry names of an archive as Python's zipfile lists them.
juce::StringArray zipNames(const juce::File& zip)
{
    juce::ChildProcess child;
    const juce::StringArray command{pythonProgram(), "-c",
                                    "import sys, zipfile\n"
                                    "for n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)",
                                    zip.getFullPathName()};
    if (!child.start(command, juce::ChildProcess::wantStdOut))
        return {"python3 missing"};
    // Reading lasts until the child closes its output, so it comes before the wait. trim() removes
    // the final line break, which would add an empty name. Error output is not captured, so a
    // Python error shows up as missing names.
    auto lines = juce::StringArray::fromLines(child.readAllProcessOutput().trim());
    child.waitForProcessToFinish(60000);
    return lines;
}

class PresetExchangeUi : public ExchangeFixture {
protected:
    juce::File drops() { return home_.root().getChildFile("drops"); }

    // The names of the selected rows.
    juce::StringArray selectedNames()
    {
        juce::StringArray out;
        for (const int i : selected())
            out.add(nameOf(i));
        return out;
    }

    // Ctrl-clicks the rows of the library indices.
    void selectIndices(const std::vector<int>& indices)
    {
        auto& b = browser();
        // Ctrl-click toggles a row, so the selection starts empty and an index should be given
        // only once. An index without a row is passed over silently.
        b.table->deselectAllRows();
        for (const int index : indices)
            for (int row = 0; row < int(b.rows.size()); ++row)
                if (b.rows[size_t(row)] == index)
                    ui.click(*b.table, cell(row, ui::presetui::kColumnName), juce::ModifierKeys::ctrlModifier);
    }
};

// Only a preset file dropped on its own is loaded into the model; a zip of one preset, or one
// usable file among three, is imported and selected but not loaded. Loose files go straight into
// the user folder, archives and folders into a pack of their own name. After an import of two
// presets one row is selected.
TEST_F(PresetExchangeUi, DroppedFilesImportSelectAndLoadTheSingleFile)
{
    openExchange();
    showOverlay();
    auto& b = browser();
    auto& model = editor_->processor().model();
    const auto d = drops();
    writeBytes(d.getChildFile("Bright.vantile"), presetText("Bright", 0));
    // One.zip has no folder inside and gets One/ from its file name. Travel.vantilepack already
    // holds Travel/, which is not doubled to Travel/Travel/.
    writeZip(d.getChildFile("One.zip"), {{"Keys.vantile", presetText("Keys")}});
    writeZip(d.getChildFile("Travel.vantilepack"),
             {{"Travel/Lead.vantile", presetText("Lead")}, {"Travel/Soft/Pad A.vantile", presetText("Pad A")}});
    writeBytes(d.getChildFile("Choir/Air.vantile"), presetText("Air"));
    writeBytes(d.getChildFile("Choir/Low/Hum.vantile"), presetText("Hum"));
    writeBytes(d.getChildFile("Fx.vantile"), presetText("Fx", 1));
    writeBytes(d.getChildFile("Broken.vantile"), "not a preset");
    writeBytes(d.getChildFile("Good.vantile"), presetText("Good"));

    const auto path = [&](const char* name) { return d.getChildFile(name).getFullPathName(); };
    const struct {
        const char* label;
        juce::StringArray files;
        juce::StringArray written;
        const char* railKey;
        const char* selected;
        bool loads;
        const char* notice;
    } cases[] = {
        {"one preset",
         {path("Bright.vantile")},
         {"Bright.vantile"},
         "user",
         "Bright",
         true,
         "Imported 1 preset into User"},
        {"a zip of one preset",
         {path("One.zip")},
         {"One/Keys.vantile"},
         "upack:One",
         "Keys",
         false,
         "Imported 1 preset into One"},
        {"a pack file",
         {path("Travel.vantilepack")},
         {"Travel/Lead.vantile", "Travel/Soft/Pad A.vantile"},
         "upack:Travel",
         "Lead",
         false,
         "Imported 2 presets into Travel"},
        {"a folder",
         {path("Choir")},
         {"Choir/Air.vantile", "Choir/Low/Hum.vantile"},
         "upack:Choir",
         "Air",
         false,
         "Imported 2 presets into Choir"},
        {"other build and damaged",
         {path("Fx.vantile"), path("Broken.vantile"), path("Good.vantile")},
         {"Good.vantile"},
         "user",
         "Good",
         false,
         "Imported 1 preset into User, 1 for the other plug-in skipped, 1 damaged left out"},
        {"nothing usable",
         {path("Fx.vantile")},
         {},
         "user",
         "",
         false,
         "Imported 0 presets, 1 for the other plug-in skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one user folder and run in this order, so a case's files are found as
        // the difference to a snapshot.
        const auto before = userTree();
        const auto undo = model.undoName();
        b.table->deselectAllRows();
        b.railKey = "all";
        b.filesDropped(c.files, 400, 300);
        drain();
        juce::StringArray added;
        for (const auto& f : userTree())
            if (!before.contains(f))
                added.add(f);
        EXPECT_EQ(added, c.written);
        EXPECT_EQ(b.railKey, c.railKey);
        EXPECT_TRUE(b.rail->userOpen);
        // An empty name stands for no selected row; made into a StringArray it would be one empty
        // string, not an empty list.
        EXPECT_EQ(selectedNames(), c.selected[0] != 0 ? juce::StringArray(c.selected) : juce::StringArray());
        EXPECT_EQ(model.undoName(), c.loads ? "Load " + juce::String(c.selected) : undo);
        EXPECT_EQ(note(), c.notice);
        if (c.loads) {
            EXPECT_EQ(nameOf(b.currentPreset()), c.selected);
        }
    }
    EXPECT_TRUE(saveShot(b, "exchange", "after-import").existsAsFile());
}

// Entry names that reach out of the user folder, by "..", a root or "~":
// whatever the archive holds, nothing is written outside the user folder.
TEST_F(PresetExchangeUi, HostileArchiveWritesOnlyInsideTheUserFolder)
{
    openExchange();
    showOverlay();
    const auto outside = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile("vantile-" + juce::Uuid().toString() + ".vantile");
    const auto zip = home_.root().getChildFile("Hostile.zip");
    writeZip(zip,
             {{"../a.vantile", presetText("A")},
              {outside.getFullPathName(), presetText("B")},
              {"~/a.vantile", presetText("C")},
              {"../../../../../../../../a.vantile", presetText("D")}});
    const auto user = plugin::PresetLibrary::userFolder(false);
    const auto support = plugin::AppSettings::supportFolder();
    // Lists the files under the home root apart from those in the user folder, where imports
    // belong, and in the support folder of the settings.
    const auto elsewhere = [&] {
        juce::StringArray out;
        for (const auto& f :
             home_.root().findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            if (!f.isAChildOf(user) && !f.isAChildOf(support))
                out.add(f.getFullPathName());
        return out;
    };
    // Taken after the archive is written, so Hostile.zip is in both lists.
    const auto before = elsewhere();
    browser().filesDropped({zip.getFullPathName()}, 400, 300);
    drain();
    EXPECT_EQ(elsewhere(), before);
    EXPECT_FALSE(outside.exists());
    EXPECT_FALSE(home_.root().getChildFile("a.vantile").exists());
    EXPECT_FALSE(user.getParentDirectory().getChildFile("a.vantile").exists());
    // Only the start is compared: how many of the four entries end up inside the user folder is
    // left open.
    EXPECT_TRUE(note().startsWith("Imported "));
}

TEST_F(PresetExchangeUi, SelectionExportsOnlyUserPresetsIntoOnePackFile)
{
    openExchange();
    showOverlay();
    auto& b = browser();
    const auto out = home_.root().getChildFile("out");

    // Two user presets and a factory one: the factory preset stays out.
    selectIndices({6, 7, 2}); // Glass Pad 2 and Warmth of Deep, factory Low Drone
    // Shows that the factory row was selected too; otherwise its absence from the archive would
    // prove nothing.
    ASSERT_EQ(selected().size(), 3u);
    answer = {out.getChildFile("Mine.vantilepack")};
    // The inspector's Export button of a selection.
    ASSERT_TRUE(b.inspector->exportButton.isShowing());
    clickButton(b.inspector->exportButton);
    drain();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Export presets");
    EXPECT_EQ(requests[0].start, plugin::PresetLibrary::userFolder(false).getChildFile("Vantile Pack.vantilepack"));
    EXPECT_EQ(requests[0].patterns, "*.vantilepack");
    EXPECT_EQ(requests[0].flags & Flags::saveMode, int(Flags::saveMode));
    EXPECT_EQ(note(), "Exported 2 presets to Mine.vantilepack");
    // The top folder is named after the archive, not after the pack, and the subfolder is kept:
    // Deep/Sub/Warmth becomes Mine/Sub/Warmth.
    EXPECT_EQ(zipNames(out.getChildFile("Mine.vantilepack")),
              juce::StringArray({"Mine/Glass Pad 2.vantile", "Mine/Sub/Warmth.vantile"}));

    // One preset keeps the plural; the extension is added.
    selectIndices({8}); // Notes
    answer = {out.getChildFile("Single")};
    b.exportSelected();
    drain();
    EXPECT_EQ(note(), "Exported 1 presets to Single");
    EXPECT_EQ(zipNames(out.getChildFile("Single.vantilepack")), juce::StringArray({"Single/Notes.vantile"}));

    // Nothing selected and nothing focused: the library's error.
    b.table->deselectAllRows();
    b.focusIndex = -1;
    answer = {out.getChildFile("Empty.vantilepack")};
    b.exportSelected();
    drain();
    EXPECT_EQ(note(), "Nothing of yours to export");
    EXPECT_FALSE(out.getChildFile("Empty.vantilepack").exists());

    // A cancelled chooser shows nothing.
    editor_->strip().showNote("before", 3.0);
    selectIndices({8}); // Notes
    answer = {};
    b.exportSelected();
    drain();
    EXPECT_EQ(note(), "before");
}

TEST_F(PresetExchangeUi, OnePresetCopiesThroughATemporarySibling)
{
    openExchange();
    auto& b = browser();
    const auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    const auto target = home_.root().getChildFile("out/Copy.vantile");
    writeBytes(target, "old");
    const int notes = library().indexOf("Notes");
    const auto source = library().entries[size_t(notes)].file;

    answer = {target};
    b.exportPreset(notes);
    drain();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Export preset");
    EXPECT_EQ(requests[0].start, desktop.getChildFile("Notes.vantile"));
    EXPECT_EQ(requests[0].patterns, "*.vantile");
    EXPECT_EQ(note(), "Exported Copy.vantile");
    EXPECT_EQ(readBytes(target), readBytes(source));
    EXPECT_EQ(filesBelow(target.getParentDirectory()), juce::StringArray("Copy.vantile"));

    // A copy that fails leaves the file it would replace whole.
    writeBytes(target, "old");
    b.exportPreset(notes);
    // The copy has not run yet when exportPreset() returns; it happens in drain(). Deleting the
    // source in between makes it fail, and the old target must come through unchanged.
    ASSERT_TRUE(source.deleteFile());
    drain();
    EXPECT_EQ(note(), "Could not write " + target.getFullPathName());
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(filesBelow(target.getParentDirectory()), juce::StringArray("Copy.vantile"));

    answer = {home_.root().getChildFile("out/Factory")};
    b.exportPreset(library().indexOf("Pluck"));
    drain();
    // The chooser opens for a factory preset too; the refusal comes afterwards as a note, and no
    // file is written.
    EXPECT_EQ(requests.back().start, desktop.getChildFile("Pluck.vantile"));
    EXPECT_EQ(note(), "Factory presets cannot be exported");
    EXPECT_FALSE(home_.root().getChildFile("out/Factory.vantile").exists());
}

// While the rail stands on "all" there is no single pack to export, so the button opens a menu
// first, and the choice moves the rail to that pack. When the rail already stands on a pack or a
// folder in it, the chooser comes at once.
TEST_F(PresetExchangeUi, RailExportAsksWhichPackThenExportsIt)
{
    openExchange();
    showOverlay();
    auto& b = browser();
    const auto out = home_.root().getChildFile("out");
    ASSERT_EQ(b.railKey, "all");
    clickButton(rail().exportButton);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].target, &rail().exportButton);
    EXPECT_EQ(texts(menus[0].menu), juce::StringArray({"[Export which pack?]", "User", "Deep"}));
    EXPECT_TRUE(requests.empty());

    // The .zip ending is replaced, so the file becomes Deep pack.vantilepack. Inside, the top
    // folder stays Deep, unlike the export of a selection, where the file name supplies it.
    answer = {out.getChildFile("Deep pack.zip")};
    ASSERT_TRUE(choose(menus[0].menu, {"Deep"}));
    EXPECT_EQ(b.railKey, "upack:Deep");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Export pack");
    EXPECT_EQ(requests[0].start,
              juce::File::getSpecialLocation(juce::File::userDesktopDirectory).getChildFile("Deep.vantilepack"));
    EXPECT_EQ(note(), "Exported Deep (2 presets)");
    EXPECT_EQ(zipNames(out.getChildFile("Deep pack.vantilepack")),
              juce::StringArray({"Deep/Glass Pad 2.vantile", "Deep/Sub/Warmth.vantile"}));

    // A folder row of the pack still exports the whole pack.
    b.railKey = "upack:Deep/folder:Sub";
    answer = {out.getChildFile("Again.vantilepack")};
    clickButton(rail().exportButton);
    EXPECT_EQ(note(), "Exported Deep (2 presets)");

    b.railKey = "all";
    clickButton(rail().exportButton);
    // The answer may be set after the click because that only opened the menu; the chooser follows
    // the choice.
    answer = {out.getChildFile("Loose.vantilepack")};
    ASSERT_TRUE(choose(menus.back().menu, {"User"}));
    EXPECT_EQ(b.railKey, "user");
    EXPECT_EQ(note(), "Exported User (1 presets)");
    EXPECT_EQ(zipNames(out.getChildFile("Loose.vantilepack")), juce::StringArray({"User/Notes.vantile"}));

    // The rail menu of a row that holds user presets exports the rows it shows.
    railPopup("user");
    const auto& menu = menus.back().menu;
    EXPECT_EQ(menus.back().target, &rail());
    EXPECT_EQ(texts(menu), juce::StringArray({"Select all", "Export..."}));
    answer = {out.getChildFile("Rows.vantilepack")};
    ASSERT_TRUE(choose(menu, {"Export..."}));
    // The "user" row shows Notes and the two presets of Deep, so exporting the rows gives 3. The
    // User pack exported by the button above holds only presets outside a pack folder, which is
    // Notes alone, hence 1.
    EXPECT_EQ(note(), "Exported 3 presets to Rows.vantilepack");
    railPopup("pack:Core");
    // Core holds factory presets only, so its Export item differs from the user row's, which
    // texts() marks with the trailing ~.
    EXPECT_EQ(texts(menus.back().menu), juce::StringArray({"Select all", "Export...~"}));
}

} // namespace
} // namespace vtl::test
