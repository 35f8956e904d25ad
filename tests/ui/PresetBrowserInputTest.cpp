/*
 * Drives the preset browser with mouse and key events through the whole editor and checks
 * selection, favourites, loading, search, sorting, file drops and painting. A test starts from
 * shown(), which opens the editor and the overlay and gives the table the keyboard focus. Two
 * kinds of number are in play: a row is a position in the table, and b.rows maps it to a library
 * index, which stays the same when the table is sorted or filtered. Search and header clicks take
 * effect through the message queue, which is why those checks wait with pumpUntil.
 */
#include "ui/PresetBrowserFixture.h"
#include "ui/Theme.h"
#include "ui/presets/PresetRows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vtl::test {
namespace {

using ui::presetui::kColumnAuthor;
using ui::presetui::kColumnHeart;
using ui::presetui::kColumnName;
using ui::presetui::kColumnType;

// True when two colours differ by at most `tolerance` in every channel.
bool near(juce::Colour a, juce::Colour b, int tolerance = 6)
{
    // Alpha plays no part, so two colours with the same red, green and blue count as near however
    // transparent they are.
    return std::abs(int(a.getRed()) - int(b.getRed())) <= tolerance
        && std::abs(int(a.getGreen()) - int(b.getGreen())) <= tolerance
        && std::abs(int(a.getBlue()) - int(b.getBlue())) <= tolerance;
}

class PresetInput : public PresetBrowserFixture {
protected:
    // Opens the overlay with the table holding the keyboard focus.
    ui::presetui::PresetBrowser& shown()
    {
        // The order matters: browser() needs the editor that openBrowser() creates, and a
        // component must be showing before it can take the keyboard focus.
        openBrowser();
        showOverlay();
        auto& b = browser();
        b.table->grabKeyboardFocus();
        EXPECT_TRUE(pumpUntil([&] { return b.table->hasKeyboardFocus(true); }));
        return b;
    }

    // The inverse of b.rows. A preset that the current filter hides gives rows.size(), one past
    // the last row, so callers must ask for listed presets.
    int rowOf(int index)
    {
        const auto& rows = browser().rows;
        return int(std::find(rows.begin(), rows.end(), index) - rows.begin());
    }

    void clickCell(int row, int column, juce::ModifierKeys mods = {},
                   int button = juce::ModifierKeys::leftButtonModifier)
    {
        ui.click(*browser().table, cell(row, column), mods, button);
    }

    static const juce::KeyPress escape;
};

const juce::KeyPress PresetInput::escape(juce::KeyPress::escapeKey);

TEST_F(PresetInput, EscapeNarrowsASelectionThenCloses)
{
    auto& b = shown();
    clickCell(1, kColumnName);
    // Selects rows 1 to 4. Taking row 2 out and putting it back makes it the focus, which the
    // later Ctrl-click, removing row 3, leaves in place.
    clickCell(4, kColumnName, juce::ModifierKeys::shiftModifier);
    clickCell(2, kColumnName, juce::ModifierKeys::ctrlModifier); // flips row 2 off
    clickCell(2, kColumnName, juce::ModifierKeys::ctrlModifier); // and on again: the focus
    ASSERT_EQ(b.table->getNumSelectedRows(), 4);
    clickCell(3, kColumnName, juce::ModifierKeys::ctrlModifier); // off: three left, focus stays
    ASSERT_EQ(b.table->getNumSelectedRows(), 3);
    const int focus = b.rows[2];
    EXPECT_EQ(b.focusIndex, focus);

    EXPECT_TRUE(key(escape));
    // Rows 1, 2 and 4 shrink to the focused row 2; with a single row left, the next Escape closes
    // the overlay.
    EXPECT_EQ(selected(), std::vector<int>({focus}));
    EXPECT_TRUE(overlayOpen());
    EXPECT_TRUE(key(escape));
    EXPECT_FALSE(overlayOpen());
}

TEST_F(PresetInput, CtrlAKeepsTheFocusAndCtrlClickOpensNothing)
{
    auto& b = shown();
    const int n = int(b.rows.size());
    clickCell(3, kColumnName);
    const int focus = b.rows[3];
    EXPECT_TRUE(key(juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 'a')));
    EXPECT_EQ(b.table->getNumSelectedRows(), n);
    EXPECT_EQ(b.focusIndex, focus);

    // Without a focus, the first listed preset takes it.
    b.table->deselectAllRows();
    ASSERT_EQ(b.focusIndex, -1);
    EXPECT_TRUE(key(juce::KeyPress('A', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 'A')));
    EXPECT_EQ(b.table->getNumSelectedRows(), n);
    EXPECT_EQ(b.focusIndex, b.rows.front());

    // A Ctrl-click on the heart flips the row's selection only: no heart,
    // no menu.
    clickCell(5, kColumnHeart, juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE(b.table->isRowSelected(5));
    EXPECT_FALSE(library().isFavourite(b.rows[5]));
    // dismissAllActiveMenus() returns true if it found a menu to close, so false means none was
    // open.
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F(PresetInput, ClicksOnHeartsRowsAndBackground)
{
    auto& b = shown();
    auto& processor = editor_->processor();
    // Starts from no current preset, so that currentProgram still being -1 below shows that
    // nothing was loaded.
    processor.forgetPreset();

    clickCell(2, kColumnHeart);
    const int hearted = b.rows[2];
    EXPECT_TRUE(library().isFavourite(hearted));
    // The heart must reach the settings too, where favourites are stored by key and not by library
    // index.
    EXPECT_TRUE(settings().favourites.contains(plugin::PresetLibrary::keyOf(library().entries[size_t(hearted)])));
    EXPECT_EQ(selected(), std::vector<int>({hearted}));

    // A double click on a heart never loads (its two clicks flip the heart twice).
    ui.doubleClick(*b.table, cell(4, kColumnHeart));
    EXPECT_EQ(processor.currentProgram.load(), -1);
    EXPECT_FALSE(library().isFavourite(b.rows[4]));
    EXPECT_TRUE(overlayOpen());

    // A click below the last row clears the selection and the focus.
    clickCell(1, kColumnType);
    ASSERT_EQ(b.focusIndex, b.rows[1]);
    // Four pixels above the table's bottom edge; the nine rows end before that, so the click hits
    // empty background.
    ui.click(*b.table, {cell(0, kColumnName).x, float(b.table->getHeight() - 4)});
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(b.focusIndex, -1);

    // A right click selects the row and opens nothing yet.
    clickCell(3, kColumnAuthor, {}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(selected(), std::vector<int>({b.rows[3]}));
    EXPECT_FALSE(library().isFavourite(b.rows[3]));
}

TEST_F(PresetInput, DoubleClickAndReturnLoadAndClose)
{
    auto& b = shown();
    auto& processor = editor_->processor();
    const int index = b.rows[5];
    ui.doubleClick(*b.table, cell(5, kColumnAuthor));
    EXPECT_EQ(processor.currentProgram.load(), index);
    EXPECT_EQ(processor.model().undoName(), "Load " + nameOf(index));
    // Read through a new AppSettings, so the name must have been stored and not just kept by the
    // editor.
    EXPECT_EQ(plugin::AppSettings().lastPreset, nameOf(index));
    EXPECT_FALSE(overlayOpen());

    showOverlay();
    EXPECT_EQ(selected(), std::vector<int>({index})); // opened() selects the current preset
    b.table->grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return b.table->hasKeyboardFocus(true); }));
    EXPECT_TRUE(key(juce::KeyPress(juce::KeyPress::downKey)));
    // The row is looked up again with rowOf(), and the one after it is where the Down key should
    // have moved the selection.
    const int next = b.rows[size_t(rowOf(index) + 1)];
    EXPECT_TRUE(key(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(processor.currentProgram.load(), next);
    EXPECT_EQ(processor.model().name(), nameOf(next));
    EXPECT_EQ(plugin::AppSettings().lastPreset, nameOf(next));
    EXPECT_FALSE(overlayOpen());
}

TEST_F(PresetInput, TypingSearchesAndReturnFocusesTheTable)
{
    auto& b = shown();
    auto& field = b.searchBox.editor;
    const auto focusField = [&] {
        field.grabKeyboardFocus();
        return pumpUntil([&] { return field.hasKeyboardFocus(false); });
    };
    // The field reports through the message queue.
    const auto typeKey = [&](const juce::KeyPress& k, const std::function<bool()>& reported) {
        // typeKey answers whether the effect arrived in time, not whether the key was consumed.
        key(k);
        return pumpUntil(reported);
    };
    ASSERT_TRUE(focusField());
    for (const char c : std::string("glass"))
        key(juce::KeyPress(c, {}, juce::juce_wchar(c)));
    ASSERT_TRUE(pumpUntil([&] { return b.query == "glass"; }));
    // Glass Pad 10 and the factory and user presets that are both named Glass Pad 2.
    EXPECT_EQ(b.rows.size(), 3u);

    // Return with no focused preset listed selects row 0 and focuses the table.
    EXPECT_TRUE(typeKey(juce::KeyPress(juce::KeyPress::returnKey), [&] { return !selected().empty(); }));
    EXPECT_EQ(selected(), std::vector<int>({b.rows[0]}));
    EXPECT_TRUE(b.table->hasKeyboardFocus(true));

    // With the focused preset listed, Return keeps the selection.
    clickCell(2, kColumnName);
    ASSERT_TRUE(focusField());
    EXPECT_TRUE(typeKey(juce::KeyPress(juce::KeyPress::returnKey), [&] { return b.table->hasKeyboardFocus(true); }));
    EXPECT_EQ(selected(), std::vector<int>({b.rows[2]}));

    // Escape empties the field and the filter; a second Escape closes.
    const int focused = b.rows[2];
    ASSERT_TRUE(focusField());
    EXPECT_TRUE(typeKey(escape, [&] { return b.query.isEmpty(); }));
    EXPECT_EQ(b.rows.size(), 9u);
    // Compared with the index noted before the Escape, because b.rows[2] may name another preset
    // once all nine are listed again.
    EXPECT_EQ(selected(), std::vector<int>({focused}));
    EXPECT_TRUE(overlayOpen());
    EXPECT_TRUE(typeKey(escape, [&] { return !overlayOpen(); }));
}

TEST_F(PresetInput, HeaderClicksSortAndDrawTheTriangleOnTheSortedColumn)
{
    auto& b = shown();
    auto& header = b.table->getHeader();
    const auto& t = ui::theme();
    // Has to match the font the header draws its titles with, because the title's width decides
    // where the triangle is looked for.
    const auto font = ui::uiFont(13.0f, true).withExtraKerningFactor(0.06f);
    // The triangle's centre column, in browser coordinates, for a column.
    const auto triangleAt = [&](int column, const char* title) {
        const auto area = header.getColumnPosition(header.getIndexOfColumnId(column, true));
        const float x = float(area.getX()) + font.getStringWidthFloat(title) + 18.0f + 5.0f;
        return b.table->getBounds().getTopLeft().toFloat() + juce::Point<float>(x, 17.0f);
    };
    const auto pixel = [&](juce::Point<float> at) {
        return b.createComponentSnapshot(b.getLocalBounds()).getPixelAt(int(at.x), int(at.y));
    };
    EXPECT_TRUE(near(pixel(triangleAt(kColumnName, "NAME")), t.accent));
    EXPECT_FALSE(near(pixel(triangleAt(kColumnAuthor, "AUTHOR")), t.accent));

    const auto authorTitle = header.getColumnPosition(header.getIndexOfColumnId(kColumnAuthor, true));
    ui.click(header, authorTitle.getCentre().toFloat());
    // Warmth is the one preset without an author, and an empty author sorts before the others.
    ASSERT_TRUE(pumpUntil([&] { return b.rows.front() == library().indexOf("Warmth"); })); // no author first
    EXPECT_TRUE(near(pixel(triangleAt(kColumnAuthor, "AUTHOR")), t.accent));
    EXPECT_FALSE(near(pixel(triangleAt(kColumnName, "NAME")), t.accent));

    ui.click(header, authorTitle.getCentre().toFloat()); // reverses
    ASSERT_TRUE(pumpUntil([&] { return b.rows.back() == library().indexOf("Warmth"); }));
    EXPECT_TRUE(near(pixel(triangleAt(kColumnAuthor, "AUTHOR")), t.accent));
}

TEST_F(PresetInput, CurrentPresetDotFollowsEveryLoad)
{
    auto& b = shown();
    auto& processor = editor_->processor();
    const auto& t = ui::theme();
    const auto dot = [&](int row) {
        const auto at = b.table->getBounds().getTopLeft().toFloat() + cell(row, kColumnName);
        // Samples 9 pixels into the first column; the height comes from the middle of the row's
        // cell.
        const auto x = b.table->getX() + b.table->getHeader().getColumnPosition(0).getX() + 9;
        return b.createComponentSnapshot(b.getLocalBounds()).getPixelAt(x, int(at.y));
    };
    ASSERT_TRUE(processor.loadPreset(b.rows[2]));
    EXPECT_TRUE(near(dot(2), t.accent));
    EXPECT_FALSE(near(dot(3), t.accent));

    // A load started elsewhere repaints the table.
    PaintCounter counter;
    b.addAndMakeVisible(counter);
    // The counter lies over the table, so repainting the table's area paints it too.
    counter.setBounds(b.table->getBounds());
    // Gets the paints already due out of the way, so that a higher count later points to the load.
    // A snapshot would paint the counter as well, so none may be taken before the wait ends.
    flushPaints(*editor_, counter);
    const int before = counter.paints;
    ASSERT_TRUE(processor.loadPreset(b.rows[3]));
    EXPECT_TRUE(pumpUntil([&] {
        UiDriver::peer(*editor_).performAnyPendingRepaintsNow();
        return counter.paints > before;
    }));
    EXPECT_TRUE(near(dot(3), t.accent));
    EXPECT_FALSE(near(dot(2), t.accent));
    b.removeChildComponent(&counter);
}

TEST_F(PresetInput, FileDragInterestAndTheDropOverlay)
{
    auto& b = shown();
    const auto dir = home_.root().getChildFile("drops");
    // Just this folder is created. The sample and preset paths name no real files, so those rows
    // are decided by the extension, whatever its case, while a folder counts only if it exists.
    // One acceptable entry in the list is enough.
    ASSERT_TRUE(dir.getChildFile("folder").createDirectory().wasOk());
    const auto path = [&](const char* name) { return dir.getChildFile(name).getFullPathName(); };
    const struct {
        const char* label;
        juce::StringArray files;
        bool wanted;
    } cases[] = {
        {"nothing", {}, false},
        {"a preset in capitals", {path("a.VANTILE")}, true},
        {"a pack", {path("b.vantilepack")}, true},
        {"a zip after a sample", {path("c.wav"), path("d.zip")}, true},
        {"a folder", {path("folder")}, true},
        {"only samples", {path("e.wav"), path("f.WAV")}, false},
        {"a missing folder", {path("gone")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(b.isInterestedInFileDrag(c.files), c.wanted);
    }

    const auto& t = ui::theme();
    b.fileDragEnter({path("a.vantile")}, 100, 100);
    EXPECT_TRUE(b.dropHovered());
    const auto image = b.createComponentSnapshot(b.getLocalBounds());
    EXPECT_TRUE(near(image.getPixelAt(8, b.getHeight() / 2), t.accent)); // the outline
    saveShot(b, "presets", "drop-overlay");
    b.fileDragExit({path("a.vantile")});
    EXPECT_FALSE(b.dropHovered());
    EXPECT_FALSE(near(b.createComponentSnapshot(b.getLocalBounds()).getPixelAt(8, b.getHeight() / 2), t.accent));
}

TEST_F(PresetInput, ScreenshotsOfTheOverlay)
{
    auto& b = shown();
    auto& processor = editor_->processor();
    // Builds a state with a current preset, two hearts and a selected row, so that one picture
    // shows each mark. The row methods take table rows, hence rowOf() around the library index.
    ASSERT_TRUE(processor.loadPreset(library().indexOf("Warmth")));
    b.toggleFavouriteRow(rowOf(library().indexOf("Pluck")));
    b.toggleFavouriteRow(rowOf(library().indexOf("Ember")));
    b.selectRow(rowOf(library().indexOf("Low Drone")));
    EXPECT_TRUE(saveShot(b, "presets", "all-rows").existsAsFile());

    // Runs the button's handler directly. Pluck and Ember, hearted above, are the rows that stay.
    b.favouritesButton.onClick();
    EXPECT_EQ(b.rows.size(), 2u);
    EXPECT_TRUE(saveShot(b, "presets", "favourites-only").existsAsFile());
    b.favouritesButton.onClick();

    b.searchBox.editor.setText("pad zzz", true);
    ASSERT_TRUE(pumpUntil([&] { return b.query == "pad zzz"; }));
    // Several names contain "pad", but nothing contains "zzz", so the query as a whole finds no
    // preset.
    EXPECT_TRUE(b.rows.empty());
    EXPECT_EQ(b.emptyText(), "No preset matches \"pad zzz\"");
    EXPECT_TRUE(saveShot(b, "presets", "no-match").existsAsFile());
}

TEST_F(PresetInput, NarrowBrowserGivesTheTableNoWidth)
{
    auto& b = shown();
    b.setSize(700, 500);
    EXPECT_EQ(b.table->getWidth(), 0);
    // The height is the browser's less 104: 500 - 104 = 396. At a height of 90 that would be -14,
    // so it stops at 0, and the table's left edge of 318 then lies beyond the browser's own width
    // of 300.
    EXPECT_EQ(b.table->getHeight(), 396);
    b.setSize(300, 90);
    EXPECT_EQ(b.table->getBounds(), juce::Rectangle<int>(318, 80, 0, 0));
    b.createComponentSnapshot(b.getLocalBounds()); // paints no negative area
}

} // namespace
} // namespace vtl::test
