/*
 * Runs the preset list: its keys, its header drawing, and the part of PresetBrowser that serves as
 * the table's model. Two kinds of number are in play: a row is a position in the table, while
 * rows[row] and focusIndex are library indices, with indexAt and rowOf converting between them.
 * Changes of filter, sort or library go through rebuild, which refills rows, restores the
 * selection and focus, and then updates the inspector. Clicks and keys reach selectedRowsChanged,
 * which moves the focus, or loadRow, which loads a preset.
 */
#include "ui/presets/PresetTable.h"

#include "plugin/AppSettings.h"
#include "plugin/PresetLibrary.h"
#include "plugin/VantileProcessor.h"
#include "ui/Theme.h"
#include "ui/VantileEditor.h"
#include "ui/kit/Glyphs.h"
#include "ui/presets/PresetBrowser.h"
#include "ui/presets/PresetRows.h"
#include "ui/presets/QuickMenu.h"

#include <algorithm>

namespace vtl::ui::presetui {
namespace {

constexpr const char* kHouseAuthor = "Quenby Audio";

juce::Font headerFont()
{
    return uiFont(13.0f, true).withExtraKerningFactor(0.06f);
}

} // namespace

// Table ----------------------------------------------------------------------

Table::Table(PresetBrowser& browser) : juce::TableListBox("Presets", &browser), browser_(browser)
{
}

bool Table::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (mods.isCommandDown() && (code == 'a' || code == 'A')) {
        // Selecting the range reports its last row to selectedRowsChanged, which would move the
        // focus there. The old focus is therefore saved first and put back afterwards, with the
        // top row standing in when there was none.
        const int focus = browser_.focusIndex;
        if (getNumRows() > 0)
            selectRangeOfRows(0, getNumRows() - 1);
        browser_.focusIndex = focus >= 0 ? focus : (browser_.rows.empty() ? -1 : browser_.rows.front());
        browser_.retargetInspector(browser_.focusIndex, getNumSelectedRows());
        return true;
    }
    if (code == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown()
        && !mods.isCommandDown()) {
        if (getNumSelectedRows() <= 1) {
            if (auto* editor = browser_.context().editor)
                editor->showOverlay(plugin::kOverlayNone);
            return true;
        }
        // focusIndex is a library index and must be turned into a row first: with rows {7, 3, 9}
        // and focus 3, row 1 stays selected. If the focused preset is not listed, the last
        // selected row is used instead.
        const auto focused = std::find(browser_.rows.begin(), browser_.rows.end(), browser_.focusIndex);
        if (focused != browser_.rows.end())
            browser_.selectRow(int(focused - browser_.rows.begin()));
        else if (isRowSelected(getLastRowSelected()))
            browser_.selectRow(getLastRowSelected());
        return true;
    }
    return juce::TableListBox::keyPressed(key);
}

// HeaderLook -----------------------------------------------------------------

void HeaderLook::drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.setColour(theme().inkAlt.withAlpha(juce::uint8(0x2e)));
    g.fillRect(0, header.getHeight() - 1, header.getWidth(), 1);
}

void HeaderLook::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& title,
                                       int columnId, int width, int height, bool mouseOver, bool, int flags)
{
    const auto& t = theme();
    const bool sorted =
        (flags & (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards)) != 0;
    const auto colour = sorted ? t.accentStrong : mouseOver ? t.ink : t.ink.withAlpha(juce::uint8(0x8c));
    // Leaves 12 pixels on either side, the same inset as the cells in paintCell, so titles line up
    // with their columns.
    const int w = std::max(0, width - 24);
    const int h = std::max(0, height);
    // Returns before the triangle is drawn, so on this column only the colour shows that it is
    // sorted.
    if (columnId == kColumnHeart) {
        kit::drawGlyph(g, kit::Glyph::Heart, {float(w - 15) / 2.0f + 12.0f, float(h - 15) / 2.0f, 15.0f, 15.0f}, colour,
                       1.5f);
        return;
    }
    const auto text = title.toUpperCase();
    const auto font = headerFont();
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, 12, 0, w, h, juce::Justification::centredLeft, true);
    if (!sorted)
        return;
    // The title starts at 12, so the triangle begins 6 pixels after its end.
    const float x0 = font.getStringWidthFloat(text) + 18.0f;
    const float c = float(height) / 2.0f - 5.0f;
    const bool ascending = (flags & juce::TableHeaderComponent::sortedForwards) != 0;
    // Ascending points down and descending points up. At height 30, c is 10: ascending has its
    // base at 13 and its tip at 19, descending its base at 17 and its tip at 11.
    const float y = ascending ? c + 3.0f : c + 7.0f;
    const float tip = ascending ? c + 9.0f : c + 1.0f;
    juce::Path triangle;
    triangle.addTriangle(x0, y, x0 + 10.0f, y, x0 + 5.0f, tip);
    g.setColour(t.accent);
    g.fillPath(triangle);
}

// The browser's list --------------------------------------------------------

int PresetBrowser::indexAt(int row) const
{
    return row >= 0 && row < int(rows.size()) ? rows[size_t(row)] : -1;
}

int PresetBrowser::rowOf(int index) const
{
    const auto at = std::find(rows.begin(), rows.end(), index);
    return at != rows.end() ? int(at - rows.begin()) : -1;
}

int PresetBrowser::currentPreset() const
{
    return currentPresetOf(ctx);
}

// Carries the selection over by library index, so it suits changes of filter or order. When the
// entries themselves may be renumbered, use refreshAround. The focus is kept even if keepSelection
// is false, provided its preset is still listed.
void PresetBrowser::refresh(bool keepSelection)
{
    rebuild(keepSelection ? selectedLibraryIndices() : std::vector<int>(), focusIndex);
}

// Remembers the selection and focus by key across a change that may renumber the entries. If the
// selected preset is at index 5 and the change removes index 2, its key is found again at 4. A
// preset whose key is gone or altered loses its selection.
void PresetBrowser::refreshAround(const std::function<void()>& change)
{
    flushPendingEdit();
    // A reference, so keyAt reads the old entries before change() and the new ones after it.
    const auto& entries = ctx.processor->library().entries;
    const auto keyAt = [&](int i) {
        return i >= 0 && i < int(entries.size()) ? plugin::PresetLibrary::keyOf(entries[size_t(i)]) : juce::String();
    };
    juce::StringArray keys;
    for (const int i : selectedLibraryIndices())
        keys.add(keyAt(i));
    const auto focusKey = keyAt(focusIndex);
    change();
    std::vector<int> kept;
    int focus = -1;
    for (int i = 0; i < int(entries.size()); ++i) {
        const auto key = keyAt(i);
        if (keys.contains(key))
            kept.push_back(i);
        // An empty key means there was no valid focus and must not match an entry. If several
        // entries share the key, the last one gets the focus.
        if (focusKey.isNotEmpty() && key == focusKey)
            focus = i;
    }
    rebuild(kept, focus);
}

// Takes the focus by value because updateContent can call selectedRowsChanged when the list
// shrinks, and that overwrites focusIndex.
void PresetBrowser::rebuild(const std::vector<int>& kept, int focus)
{
    const auto& library = ctx.processor->library();

    houseAuthors.clear();
    houseAuthors.add(kHouseAuthor);
    for (const auto& pack : library.packs())
        if (pack.factory && !pack.artist && pack.author.isNotEmpty())
            houseAuthors.addIfNotAlreadyThere(pack.author);

    auto& header = table->getHeader();
    const int sortColumn = header.getSortColumnId();
    // Without a sorted column the id is 0, which gives names in ascending order.
    rows = listRows(library, query, favouritesOnly, sortColumn, sortColumn == 0 || header.isSortedForwards());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int i) { return !matchesRail(railKey, i); }),
               rows.end());

    // Must follow the refill of rows and precede setSelectedRows, because the list box discards
    // selected rows beyond the row count it last read.
    table->updateContent();
    // The inverse of rows, built once so that each kept index needs no search: rows {7, 3} sets
    // rowAt[7] = 0 and rowAt[3] = 1, and entries not listed stay at -1.
    std::vector<int> rowAt(library.entries.size(), -1);
    for (size_t r = 0; r < rows.size(); ++r)
        rowAt[size_t(rows[r])] = int(r);
    const auto listed = [&](int index) { return index >= 0 && index < int(rowAt.size()) ? rowAt[size_t(index)] : -1; };
    juce::SparseSet<int> selection;
    for (const int index : kept)
        if (const int row = listed(index); row >= 0)
            selection.addRange({row, row + 1});
    // Sent without notification so that selectedRowsChanged does not pick another focus; the
    // inspector is therefore updated by hand below.
    table->setSelectedRows(selection, juce::dontSendNotification);
    focusIndex = listed(focus) >= 0 ? focus : -1;
    retargetInspector(focusIndex, table->getNumSelectedRows());

    table->repaint();
    favouritesButton.glyph = favouritesOnly ? kit::Glyph::HeartFilled : kit::Glyph::Heart;
    favouritesButton.on = favouritesOnly;
    favouritesButton.repaint();
    if (rail != nullptr)
        rail->rebuild();
    repaint();
}

// Translates through the current rows, so it has to be called before rows is refilled. The result
// is in table order.
std::vector<int> PresetBrowser::selectedLibraryIndices() const
{
    std::vector<int> out;
    const auto selection = table->getSelectedRows();
    for (int k = 0; k < selection.size(); ++k)
        if (const int index = indexAt(selection[k]); index >= 0)
            out.push_back(index);
    return out;
}

void PresetBrowser::selectRow(int row)
{
    if (row < 0 || row >= int(rows.size()))
        return;
    // The list box's own scrolling is turned off because the code below centres the row instead.
    table->selectRow(row, true, true);
    auto* viewport = table->getViewport();
    const int visible = viewport->getViewHeight();
    if (visible > 0) {
        const int top = viewport->getViewPositionY();
        const int y = Table::kRowHeight * row;
        // Scrolls only when the row is not fully visible. With 100 rows and 340 pixels in view at
        // the top, row 20 starts at 680, so the view moves to 680 - (340 - 34) / 2 = 527, within
        // the limit of 3400 - 340 = 3060.
        if (y < top || y + Table::kRowHeight > top + visible) {
            const int most = std::max(0, Table::kRowHeight * int(rows.size()) - visible);
            viewport->setViewPosition(viewport->getViewPositionX(),
                                      std::clamp(y - (visible - Table::kRowHeight) / 2, 0, most));
        }
    }
    // Called directly because the list box reports nothing when the row was already the sole
    // selection, yet the focus and inspector must still follow.
    selectedRowsChanged(row);
}

// The index must be valid, as it is not checked here. The preset is stored by name, not by index.
void PresetBrowser::rememberLastPreset(int index)
{
    auto& settings = plugin::AppSettings::get();
    settings.lastPreset = ctx.processor->library().entries[size_t(index)].name;
    settings.save();
}

void PresetBrowser::loadRow(int row)
{
    const int index = indexAt(row);
    if (index < 0)
        return;
    // The step list is set even if the load fails, whereas the preset is remembered only after a
    // successful load.
    setStepRows(rows);
    if (ctx.processor->loadPreset(index))
        rememberLastPreset(index);
    table->repaint();
}

void PresetBrowser::toggleFavouriteRow(int row)
{
    const int index = indexAt(row);
    if (index < 0)
        return;
    auto& library = ctx.processor->library();
    library.setFavourite(index, !library.isFavourite(index));
    // With the filter on, a preset that is no longer a favourite has to leave the list, so it is
    // rebuilt. Otherwise one row is repainted and keeps its place, even when sorted by the heart
    // column.
    if (favouritesOnly)
        refresh(true);
    else
        table->repaintRow(row);
}

// The table's model -----------------------------------------------------------

int PresetBrowser::getNumRows()
{
    return int(rows.size());
}

void PresetBrowser::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    const auto& t = theme();
    if (selected) {
        g.setColour(t.accentWash);
        g.fillRoundedRectangle(2.0f, 1.0f, float(std::max(0, width - 4)), float(std::max(0, height - 2)), 8.0f);
        // The first test matters when nothing has the focus: focusIndex is then -1, which is also
        // what indexAt gives for a row out of range.
        if (indexAt(row) >= 0 && indexAt(row) == focusIndex) {
            g.setColour(t.accent.withAlpha(juce::uint8(0x8c)));
            g.drawRoundedRectangle(2.5f, 1.5f, float(std::max(0, width - 5)), float(std::max(0, height - 3)), 8.0f,
                                   1.0f);
        }
        return;
    }
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x1c)));
    g.fillRect(12, height - 1, width - 24, 1);
}

void PresetBrowser::paintCell(juce::Graphics& g, int row, int column, int width, int height, bool selected)
{
    const int index = indexAt(row);
    if (index < 0)
        return;
    const auto& e = ctx.processor->library().entries[size_t(index)];
    const auto& t = theme();
    const int w = std::max(0, width - 24);
    const auto draw = [&](const juce::String& text, int x, int textWidth) {
        g.drawText(text, x, 0, textWidth, height, juce::Justification::centredLeft, true);
    };
    switch (column) {
    case kColumnName:
        g.setFont(uiFont(15.5f, false));
        if (index == currentPreset()) {
            g.setColour(t.accent);
            g.fillEllipse(6.0f, float(height) / 2.0f - 3.0f, 6.0f, 6.0f);
            // The dot fills x = 6 to 12 and pushes the name right by 6. Capping the shift at w
            // keeps the text width from going negative in a very narrow column.
            const int dot = std::min(w, 6);
            g.setColour(t.accentStrong);
            draw(e.name, 12 + dot, w - dot);
        } else {
            g.setColour(t.ink);
            draw(e.name, 12, w);
        }
        return;
    case kColumnAuthor:
    case kColumnType:
    case kColumnStyle:
        g.setFont(uiFont(14.5f, false));
        g.setColour(selected ? t.ink : t.ink.withAlpha(juce::uint8(0x8c)));
        draw(column == kColumnAuthor ? e.author : column == kColumnType ? e.type : e.tags.joinIntoString(", "), 12, w);
        return;
    case kColumnHeart: {
        const bool favourite = ctx.processor->library().isFavourite(index);
        kit::drawGlyph(g, favourite ? kit::Glyph::HeartFilled : kit::Glyph::Heart,
                       {float(width - 16) / 2.0f, float(height - 16) / 2.0f, 16.0f, 16.0f},
                       favourite ? t.accent : t.ink.withAlpha(juce::uint8(0x4c)), 1.4f);
        return;
    }
    default: return;
    }
}

void PresetBrowser::cellClicked(int row, int column, const juce::MouseEvent& e)
{
    // The right button is the row menu's; Ctrl is the command key here, whose
    // click flips the row's selection and does nothing more.
    if (e.mods.isRightButtonDown()) {
        showRowMenu(row);
        return;
    }
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        return;
    if (column == kColumnHeart)
        toggleFavouriteRow(row);
}

void PresetBrowser::cellDoubleClicked(int row, int column, const juce::MouseEvent&)
{
    // Clicks on the heart already toggle the favourite through cellClicked, so a double click
    // there must not load the preset as well.
    if (column == kColumnHeart || indexAt(row) < 0)
        return;
    loadRow(row);
    closeOverlay();
}

void PresetBrowser::backgroundClicked(const juce::MouseEvent&)
{
    table->deselectAllRows();
    // Cleared by hand because deselectAllRows reports nothing when no row was selected, and a
    // focus can exist without a selection.
    focusIndex = -1;
    retargetInspector(-1, 0);
}

void PresetBrowser::sortOrderChanged(int, bool)
{
    // The arguments are not needed, since rebuild reads the column and direction from the header.
    refresh(true);
}

juce::String PresetBrowser::getCellTooltip(int row, int)
{
    const int index = indexAt(row);
    return index >= 0 ? ctx.processor->library().entries[size_t(index)].name : juce::String();
}

void PresetBrowser::selectedRowsChanged(int lastRow)
{
    if (const int index = indexAt(lastRow); index >= 0)
        focusIndex = index;
    else if (table->getNumSelectedRows() == 0)
        focusIndex = -1;
    retargetInspector(focusIndex, table->getNumSelectedRows());
    table->repaint();
}

void PresetBrowser::returnKeyPressed(int lastRow)
{
    if (indexAt(lastRow) < 0)
        return;
    loadRow(lastRow);
    closeOverlay();
}

juce::var PresetBrowser::getDragSourceDescription(const juce::SparseSet<int>&)
{
    // JUCE starts a row drag only for a non-empty description. This one names no rows, so a drop
    // target has to get the selection elsewhere.
    return "vantile-presets";
}

} // namespace vtl::ui::presetui
