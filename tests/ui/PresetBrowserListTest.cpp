/*
 * Runs the preset browser's list against a small known library and checks which entries it shows,
 * in what order, and what happens to selection, focus, counts and loading. Most tests open the
 * browser through the fixture, set a filter field or the header's sort column, call refresh() and
 * read rows, which maps a row number to a library index. The indices are written out as numbers,
 * so these expectations depend on the fixture's nine entries and their order. What a load leaves
 * behind is read back from the settings file. The last test uses the factory catalogue instead.
 */
#include "plugin/AppSettings.h"
#include "ui/PresetBrowserFixture.h"
#include "ui/presets/PresetRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace vtl::test {
namespace {

using ui::presetui::kColumnAuthor;
using ui::presetui::kColumnHeart;
using ui::presetui::kColumnName;

class PresetList : public PresetBrowserFixture {
protected:
    // The settings file as it is on disk.
    static plugin::AppSettingsData onDisk()
    {
        // A new object for each call takes its values from the file, so a check through it shows
        // that the browser saved, not merely that the editor's own settings changed.
        plugin::AppSettings fresh;
        return fresh;
    }
};

// A query is split at spaces and matched without regard to case, and its words may lie apart in
// different fields. "pad 10" therefore finds Low Drone as well as Glass Pad 10, while the quoted
// form needs the words side by side and keeps only the latter.
TEST_F(PresetList, SearchMatchesEveryWordAnywhereInTheEntrysText)
{
    openBrowser();
    auto& b = browser();
    ASSERT_EQ(library().entries.size(), 9u);
    const struct {
        const char* query;
        juce::StringArray names; // sorted by name
    } cases[] = {
        {"",
         {"Ember", "Glass Pad 2", "Glass Pad 2", "Glass Pad 10", "Low Drone", "Notes", "Pluck", "Warm Keys", "Warmth"}},
        {"   ",
         {"Ember", "Glass Pad 2", "Glass Pad 2", "Glass Pad 10", "Low Drone", "Notes", "Pluck", "Warm Keys", "Warmth"}},
        // name (Glass Pad), type (Warmth), style (Ember), author (Notes),
        // pack (Pluck) and description (Low Drone); only Warm Keys has none.
        {"PAD", {"Ember", "Glass Pad 2", "Glass Pad 2", "Glass Pad 10", "Low Drone", "Notes", "Pluck", "Warmth"}},
        {"warm pad", {"Glass Pad 10", "Warmth"}},
        {"pad   warm ", {"Glass Pad 10", "Warmth"}},
        {"mira", {"Ember", "Warm Keys"}},
        {"deep", {"Glass Pad 2", "Warmth"}}, // the user pack
        {"pad 10", {"Glass Pad 10", "Low Drone"}},
        {"\"pad 10\"", {"Glass Pad 10"}},
        {"\"GLASS PAD\" 2", {"Glass Pad 2", "Glass Pad 2"}},
        {"sub", {}},     // the folder is not searched
        {"vantile", {}}, // nor the file
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        b.query = c.query;
        b.refresh(true);
        EXPECT_EQ(shownNames(), c.names);
        // Only a count of exactly one is singular; no match reads "0 presets".
        EXPECT_EQ(b.countText(), juce::String(c.names.size()) + (c.names.size() == 1 ? " preset" : " presets"));
    }
}

// The numbers are library indices: 4 is Ember, 1 and 6 are the two Glass Pad 2, 0 is Glass Pad 10,
// 2 Low Drone, 8 Notes, 3 Pluck, 5 Warm Keys and 7 Warmth. Descending by name reverses the list
// except for the tie 1, 6. Under author the name fallback turns round with the column: 4, 5 for
// one author becomes 5, 4.
TEST_F(PresetList, SortIsNaturalStableAndFallsBackToTheName)
{
    // Favourites: Pluck and Notes.
    openBrowser({"factory:Padlock Tones/Pluck", "user:User/Notes"});
    auto& b = browser();
    auto& header = b.table->getHeader();
    const struct {
        int column;
        bool forwards;
        std::vector<int> indices;
    } cases[] = {
        // "Glass Pad 2" before "Glass Pad 10"; the two "Glass Pad 2" keep library order either way.
        {kColumnName, true, {4, 1, 6, 0, 2, 8, 3, 5, 7}},
        {kColumnName, false, {7, 5, 3, 8, 2, 0, 1, 6, 4}},
        // No author first; the same author by name.
        {kColumnAuthor, true, {7, 6, 4, 5, 8, 1, 0, 2, 3}},
        {kColumnAuthor, false, {3, 2, 0, 1, 8, 5, 4, 6, 7}},
        // Favourites first, each group by name; descending puts them last.
        {kColumnHeart, true, {8, 3, 4, 1, 6, 0, 2, 5, 7}},
        {kColumnHeart, false, {7, 5, 2, 0, 1, 6, 4, 3, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << (c.forwards ? " up" : " down"));
        header.setSortColumnId(c.column, c.forwards);
        b.refresh(true);
        EXPECT_EQ(b.rows, c.indices);
    }
}

// refresh(true) carries the selection over by library index, not by row number, and drops the
// focus when its preset is filtered out. refresh(false) clears the selection.
TEST_F(PresetList, RefreshKeepsTheSelectionByPresetAndDropsHiddenFocus)
{
    openBrowser();
    auto& b = browser();
    auto& header = b.table->getHeader();
    // For a preset that is not listed this gives rows.size(), one past the last row.
    const auto rowOf = [&](int index) { return int(std::find(b.rows.begin(), b.rows.end(), index) - b.rows.begin()); };
    // Select Low Drone (2) and Notes (8), the focus on Notes.
    b.selectRow(rowOf(2));
    b.table->flipRowSelection(rowOf(8));
    ASSERT_EQ(b.focusIndex, 8);
    ASSERT_EQ(selected(), std::vector<int>({2, 8}));

    header.setSortColumnId(kColumnAuthor, true); // the rows move
    b.refresh(true);
    // By author the rows are 7, 6, 4, 5, 8, 1, 0, 2, 3, so Low Drone moves from row 4 to row 7 and
    // Notes from row 5 to row 4. selected() follows the row order, hence 8 before 2 now.
    ASSERT_EQ(rowOf(2), 7);
    EXPECT_EQ(selected(), std::vector<int>({8, 2}));
    EXPECT_EQ(b.table->getNumSelectedRows(), 2);
    EXPECT_EQ(b.focusIndex, 8);

    b.query = "drone"; // hides the focused Notes
    b.refresh(true);
    EXPECT_EQ(selected(), std::vector<int>({2}));
    EXPECT_EQ(b.focusIndex, -1);
    EXPECT_EQ(b.table->getLastRowSelected(), 0);

    b.query.clear();
    b.refresh(false);
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(b.focusIndex, -1);
}

// The query decides the empty text before the favourites filter does: with both active the query
// is quoted, even a blank one that matches everything. With neither active, the message is the one
// for an empty library.
TEST_F(PresetList, CountAndEmptyMessages)
{
    openBrowser();
    auto& b = browser();
    const struct {
        const char* query;
        bool favouritesOnly;
        const char* count;
        const char* empty;
    } cases[] = {
        {"pluck", false, "1 preset", nullptr},
        {"pad", true, "0 presets", "No preset matches \"pad\""},
        {" ", true, "0 presets", "No preset matches \" \""}, // not trimmed for the message
        {"", true, "0 presets", "No favourites here yet. Heart a preset to keep it close."},
    };
    // openBrowser() was given no favourites, so favouritesOnly alone empties the list whatever the
    // query is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        b.query = c.query;
        b.favouritesOnly = c.favouritesOnly;
        b.refresh(true);
        EXPECT_EQ(b.countText(), c.count);
        if (c.empty != nullptr) {
            EXPECT_EQ(b.emptyText(), c.empty);
        }
        EXPECT_EQ(b.favouritesButton.on, c.favouritesOnly);
        EXPECT_EQ(b.favouritesButton.glyph, c.favouritesOnly ? ui::kit::Glyph::HeartFilled : ui::kit::Glyph::Heart);
    }
    // An empty library.
    library().entries.clear();
    b.favouritesOnly = false;
    b.query.clear();
    b.refresh(true);
    EXPECT_EQ(b.countText(), "0 presets");
    EXPECT_EQ(b.emptyText(), "Nothing here yet");
}

// Random picks a row other than the current preset if there is one, selects it and makes the
// listed rows the step list. Only a load that succeeds changes the current program and lastPreset.
TEST_F(PresetList, RandomNeverPicksTheCurrentRowAndRemembersOnlyWhatLoaded)
{
    openBrowser();
    auto& b = browser();
    auto& processor = editor_->processor();
    uint32_t seed = 0;
    // A counter as the source of seeds makes the draws repeatable; the unsigned product may wrap.
    // The lambda refers to the local variable, so the button may be used only while this test body
    // runs.
    b.nextSeed = [&seed] { return int(seed++ * 2654435761u); };

    // Two rows: every draw lands on the other one.
    b.query = "glass pad 2";
    b.refresh(true);
    ASSERT_EQ(b.rows.size(), 2u);
    ASSERT_TRUE(processor.loadPreset(b.rows[0]));
    for (int k = 0; k < 20; ++k) {
        const int before = processor.currentProgram.load();
        b.randomButton.onClick();
        EXPECT_NE(processor.currentProgram.load(), before);
        EXPECT_EQ(selected(), std::vector<int>({processor.currentProgram.load()}));
        EXPECT_EQ(b.stepRows, b.rows);
    }
    EXPECT_EQ(onDisk().lastPreset, "Glass Pad 2");

    // All rows: never the current one, and more than one row is reached.
    b.query.clear();
    b.refresh(true);
    std::vector<int> seen;
    for (int k = 0; k < 40; ++k) {
        const int before = processor.currentProgram.load();
        b.randomButton.onClick();
        const int now = processor.currentProgram.load();
        EXPECT_NE(now, before);
        EXPECT_EQ(onDisk().lastPreset, nameOf(now));
        if (std::find(seen.begin(), seen.end(), now) == seen.end())
            seen.push_back(now);
    }
    EXPECT_GE(seen.size(), 5u);

    // One row loads that row even when it is current.
    b.query = "pluck";
    b.refresh(true);
    ASSERT_EQ(b.rows, std::vector<int>({3}));
    processor.forgetPreset();
    b.randomButton.onClick();
    EXPECT_EQ(processor.currentProgram.load(), 3);
    b.randomButton.onClick();
    EXPECT_EQ(processor.currentProgram.load(), 3);
    EXPECT_EQ(processor.model().undoName(), "Load Pluck");

    // A user file removed after the scan cannot load: lastPreset stays.
    b.query = "notes";
    b.refresh(true);
    ASSERT_EQ(b.rows, std::vector<int>({8}));
    // The list is not scanned again, so the row stays and the load fails only when the button is
    // pressed. Selection and stepRows still move to 8, while the current program and the stored
    // name stay with Pluck.
    ASSERT_TRUE(userFile("Notes.vantile").deleteFile());
    b.randomButton.onClick();
    EXPECT_EQ(processor.currentProgram.load(), 3);
    EXPECT_EQ(onDisk().lastPreset, "Pluck");
    EXPECT_EQ(settings().lastPreset, "Pluck");
    EXPECT_EQ(b.stepRows, std::vector<int>({8}));
    EXPECT_EQ(selected(), std::vector<int>({8}));

    // Nothing listed: nothing happens.
    b.query = "zzz";
    b.refresh(true);
    b.randomButton.onClick();
    EXPECT_EQ(processor.currentProgram.load(), 3);
}

TEST_F(PresetList, LoadRowIsOneUndoStepRememberedForTheNextStart)
{
    openBrowser();
    auto& b = browser();
    auto& processor = editor_->processor();
    auto& model = processor.model();
    const int row = int(std::find(b.rows.begin(), b.rows.end(), 7) - b.rows.begin()); // Warmth
    processor.forgetPreset();
    model.setName("Before");
    b.loadRow(row);
    EXPECT_EQ(processor.currentProgram.load(), 7);
    EXPECT_EQ(model.name(), "Warmth");
    EXPECT_EQ(model.undoName(), "Load Warmth");
    EXPECT_EQ(onDisk().lastPreset, "Warmth");
    EXPECT_EQ(b.stepRows, b.rows);
    EXPECT_EQ(b.currentPreset(), 7);
    model.undo();
    EXPECT_NE(model.name(), "Warmth");
    EXPECT_EQ(b.currentPreset(), -1); // the name no longer matches

    // Rows outside the list do nothing.
    b.stepRows.clear();
    // -1 and rows.size() are the nearest values outside the list. A load fills stepRows, so
    // emptying it first shows whether either call got past the bounds check.
    for (const int bad : {-1, int(b.rows.size())})
        b.loadRow(bad);
    EXPECT_TRUE(b.stepRows.empty());
}

TEST_F(PresetList, FavouritesOnlyDropsAnUnheartedRowAtOnce)
{
    openBrowser({"factory:Core/Low Drone"});
    auto& b = browser();
    const auto rowOf = [&](int index) { return int(std::find(b.rows.begin(), b.rows.end(), index) - b.rows.begin()); };
    b.toggleFavouriteRow(rowOf(5)); // heart Warm Keys
    EXPECT_TRUE(onDisk().favourites.contains("factory:Mira Vale Sessions/Warm Keys"));
    EXPECT_EQ(b.rows.size(), 9u);

    b.favouritesButton.onClick();
    EXPECT_TRUE(b.favouritesOnly);
    EXPECT_EQ(b.rows, std::vector<int>({2, 5}));
    b.selectRow(1);
    b.toggleFavouriteRow(1); // unheart Warm Keys: it leaves the list, and the selection with it
    EXPECT_EQ(b.rows, std::vector<int>({2}));
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(b.focusIndex, -1);
    EXPECT_EQ(onDisk().favourites, juce::StringArray({"factory:Core/Low Drone"}));

    b.favouritesButton.onClick();
    EXPECT_EQ(b.rows.size(), 9u);
}

TEST_F(PresetList, OpeningSeesFavouritesOfAnotherInstanceAndSelectsTheCurrentPreset)
{
    openBrowser();
    auto& b = browser();
    auto& processor = editor_->processor();
    // The list is left filtered to favourites with none present, so rows can appear below only if
    // opening the overlay takes in the changed settings file.
    b.favouritesOnly = true;
    b.refresh(true);
    ASSERT_TRUE(b.rows.empty());
    {
        plugin::AppSettings other; // another instance writes the file
        other.favourites = {"user:Deep/Sub/Warmth", "factory:Core/Glass Pad 10"};
        ASSERT_TRUE(other.save());
    }
    ASSERT_TRUE(processor.loadPreset(7));
    showOverlay();
    EXPECT_EQ(b.rows, std::vector<int>({0, 7}));
    EXPECT_EQ(selected(), std::vector<int>({7}));
    EXPECT_EQ(b.focusIndex, 7);

    // With several rows selected the selection stays.
    editor_->showOverlay(plugin::kOverlayNone);
    b.favouritesOnly = false;
    b.refresh(true);
    b.table->deselectAllRows();
    // The range includes both ends, which gives three rows: 4, 1 and 6. The current preset 7 is
    // not among them, so an opening that jumped to it would show.
    b.table->selectRangeOfRows(0, 2);
    const auto before = selected();
    ASSERT_EQ(before.size(), 3u);
    showOverlay();
    EXPECT_EQ(selected(), before);
}

TEST_F(PresetList, SelectRowScrollsAHiddenRowToTheMiddle)
{
    // Enough user presets to scroll.
    for (int i = 0; i < 60; ++i)
        writeUserPreset("Many/Extra " + juce::String(i) + ".vantile", "Extra " + std::to_string(i), "");
    openBrowser();
    auto& b = browser();
    auto* viewport = b.table->getViewport();
    const int visible = viewport->getViewHeight();
    ASSERT_GT(visible, 0);
    const int n = int(b.rows.size());
    const int h = ui::presetui::Table::kRowHeight;
    ASSERT_GT(h * n, visible);

    b.selectRow(40);
    // The row's top minus half the free height centres it: with rows of 20 and a view of 200, row
    // 40 starts at 800 and the view at 800 - 90 = 710.
    EXPECT_EQ(viewport->getViewPositionY(), 40 * h - (visible - h) / 2);
    EXPECT_EQ(selected(), std::vector<int>({b.rows[40]}));
    EXPECT_EQ(b.focusIndex, b.rows[40]);
    const int top = viewport->getViewPositionY();
    b.selectRow(41); // already visible: no scrolling
    EXPECT_EQ(viewport->getViewPositionY(), top);
    // Centring the last row would run past the content: 69 rows of 20 in a view of 200 would ask
    // for 1360 - 90 = 1270, but the largest position is 1380 - 200 = 1180.
    b.selectRow(n - 1); // clamped to the end
    EXPECT_EQ(viewport->getViewPositionY(), h * n - visible);
    b.selectRow(0);
    EXPECT_EQ(viewport->getViewPositionY(), 0);
    b.selectRow(n); // outside: nothing
    EXPECT_EQ(selected(), std::vector<int>({b.rows[0]}));
}

TEST_F(PresetList, HeaderSaveOfANewFileKeepsEveryRowOnItsOwnPreset)
{
    openBrowser();
    auto& b = browser();
    auto& processor = editor_->processor();
    ASSERT_TRUE(processor.loadPreset(8)); // Notes, a user preset
    b.selectRow(int(std::find(b.rows.begin(), b.rows.end(), 8) - b.rows.begin()));
    processor.model().setName("Aardvark"); // saved as a new file, sorted before the others
    // The new entry shifts library indices, so rows and selection have to be mapped anew here
    // without a refresh() from the test.
    editor_->handleSaveMenu(1);
    ASSERT_EQ(library().entries.size(), 10u);

    juce::StringArray all;
    for (const auto& e : library().entries)
        all.add(e.name);
    auto shown = shownNames();
    shown.sort(true);
    all.sort(true);
    EXPECT_EQ(shown, all);
    const int notes = library().indexOf("Notes");
    EXPECT_EQ(selected(), std::vector<int>({notes}));
    for (int row = 0; row < int(b.rows.size()); ++row) {
        // The tooltip tells what the row shows, the loaded model what it stands for; a row left
        // with an old index would make them differ.
        const auto name = b.getCellTooltip(row, kColumnName);
        b.loadRow(row);
        EXPECT_EQ(processor.model().name(), name);
    }
}

TEST_F(PresetList, TheFactoryCatalogueListsAllItsPacksAndHouseAuthors)
{
    auto& editor = open(false);
    auto* b = dynamic_cast<ui::presetui::PresetBrowser*>(editor.overlayContent(plugin::kOverlayPresets));
    ASSERT_NE(b, nullptr);
    const auto& lib = editor.processor().library();
    ASSERT_GT(lib.factoryCount, 0);
    EXPECT_EQ(int(b->rows.size()), int(lib.entries.size()));

    // Every catalogue pack of the instrument build is found by its quoted name,
    // with all of its presets.
    std::set<std::string> instrumentPacks;
    for (const auto& e : lib.entries)
        instrumentPacks.insert(e.pack.toStdString());
    ASSERT_EQ(instrumentPacks.size(), 25u);
    juce::StringArray house{"Quenby Audio"};
    for (const auto& pack : factoryPacks()) {
        if (instrumentPacks.count(pack.name) == 0)
            continue;
        SCOPED_TRACE(pack.name);
        if (!pack.artist && !pack.author.empty())
            house.addIfNotAlreadyThere(pack.author);
        b->query = "\"" + juce::String(pack.name) + "\"";
        b->refresh(true);
        // The phrase may also occur in the text of another pack's presets, so only rows of this
        // very pack are counted.
        const auto listed = std::count_if(b->rows.begin(), b->rows.end(), [&](int i) {
            return lib.entries[size_t(i)].pack == juce::String(pack.name);
        });
        EXPECT_EQ(listed, pack.count);
    }
    // Sorting a copy leaves the browser's own order untouched for the last check, which looks at
    // the first entry.
    auto authors = b->houseAuthors;
    authors.sort(false);
    house.sort(false);
    EXPECT_EQ(authors, house);
    EXPECT_EQ(b->houseAuthors[0], "Quenby Audio");
}

} // namespace
} // namespace vtl::test
